/*
 * Defines the ZelWrapMode list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelWrapMode.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelWrapMode, ZEL_LIST_NOT_HELD)
