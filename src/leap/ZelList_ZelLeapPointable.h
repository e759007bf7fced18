#pragma once
// ZelList_ZelLeapPointable: the list family (type/list/ZelListTemplate.h) for ZelLeapPointable elements.
#include "leap/ZelLeapPointable.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelLeapPointable)
