/*
 * Defines the ZelImageColorDepth list functions from the shared list template, marked
 * ZEL_LIST_NOT_HELD.
 */
#include "type/list/ZelList_ZelImageColorDepth.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelImageColorDepth, ZEL_LIST_NOT_HELD)
