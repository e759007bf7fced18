#pragma once
// ZelList_ZelLeapPointableType: the list family (ZelListTemplate.h) for ZelLeapPointableType elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelLeapPointableType)
