/*
 * Defines the ZelHorizontalAlignment list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelHorizontalAlignment.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelHorizontalAlignment, ZEL_LIST_NOT_HELD)
