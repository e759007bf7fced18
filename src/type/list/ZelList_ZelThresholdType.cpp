/*
 * Defines the ZelThresholdType list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelThresholdType.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelThresholdType, ZEL_LIST_NOT_HELD)
