#pragma once
// ZelList_ZelBlendMode: the list family (ZelListTemplate.h) for ZelBlendMode elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelBlendMode)
