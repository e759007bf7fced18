#pragma once
// ZelList_ZelPoint3d: the list family (type/list/ZelListTemplate.h) for ZelPoint3d elements.
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelPoint3d)
