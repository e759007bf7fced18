/*
 * Defines the ZelImageWrapMode list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelImageWrapMode.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelImageWrapMode, ZEL_LIST_NOT_HELD)
