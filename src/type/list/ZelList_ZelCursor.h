#pragma once
// ZelList_ZelCursor: the list family (ZelListTemplate.h) for ZelCursor elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelCursor)
