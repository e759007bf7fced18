#pragma once
// ZelList_ZelHorizontalAlignment: the list family (ZelListTemplate.h) for ZelHorizontalAlignment elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelHorizontalAlignment)
