#pragma once
// ZelList_ZelTransform: the list family (type/list/ZelListTemplate.h) for ZelTransform elements.
#include "type/geometry/ZelTransform.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelTransform)
