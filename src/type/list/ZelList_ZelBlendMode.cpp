/*
 * Defines the ZelBlendMode list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelBlendMode.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelBlendMode, ZEL_LIST_NOT_HELD)
