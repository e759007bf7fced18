/*
 * Defines the ZelLeapTouchZone list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelLeapTouchZone.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelLeapTouchZone, ZEL_LIST_NOT_HELD)
