/*
 * Defines the ZelCursor list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelCursor.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelCursor, ZEL_LIST_NOT_HELD)
