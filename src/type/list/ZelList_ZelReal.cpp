/*
 * Defines the ZelReal list functions from the shared list template, marked ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelReal.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelReal, ZEL_LIST_NOT_HELD)
