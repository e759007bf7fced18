/*
 * Defines the ZelLeapPointableType list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelLeapPointableType.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelLeapPointableType, ZEL_LIST_NOT_HELD)
