/*
 * Defines the ZelInteger list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelInteger.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelInteger, ZEL_LIST_NOT_HELD)
