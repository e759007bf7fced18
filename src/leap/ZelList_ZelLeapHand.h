#pragma once
// ZelList_ZelLeapHand: the list family (type/list/ZelListTemplate.h) for ZelLeapHand elements.
#include "leap/ZelLeapHand.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelLeapHand)
