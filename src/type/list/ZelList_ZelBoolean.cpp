/*
 * Defines the ZelBoolean list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelBoolean.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelBoolean, ZEL_LIST_NOT_HELD)
