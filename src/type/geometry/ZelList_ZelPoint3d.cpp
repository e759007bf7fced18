/*
 * Instantiates the ZelList_ZelPoint3d functions declared in the matching header.
 */
#include "type/geometry/ZelList_ZelPoint3d.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelPoint3d, ZEL_LIST_NOT_HELD)
