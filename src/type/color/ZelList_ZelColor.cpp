/*
 * Instantiates the ZelList_ZelColor functions declared in the matching header.
 */
#include "type/color/ZelList_ZelColor.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelColor, ZEL_LIST_NOT_HELD)
