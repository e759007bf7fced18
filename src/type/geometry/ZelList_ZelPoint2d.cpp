/*
 * Instantiates the ZelList_ZelPoint2d functions declared in the matching header.
 */
#include "type/geometry/ZelList_ZelPoint2d.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelPoint2d, ZEL_LIST_NOT_HELD)
