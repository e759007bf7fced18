#pragma once
// ZelList_ZelPoint2d: the list family (type/list/ZelListTemplate.h) for ZelPoint2d elements.
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelPoint2d)
