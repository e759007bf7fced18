#pragma once
// ZelList_ZelThresholdType: the list family (ZelListTemplate.h) for ZelThresholdType elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelThresholdType)
