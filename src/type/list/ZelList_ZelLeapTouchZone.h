#pragma once
// ZelList_ZelLeapTouchZone: the list family (ZelListTemplate.h) for ZelLeapTouchZone elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelLeapTouchZone)
