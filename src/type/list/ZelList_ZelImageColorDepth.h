#pragma once
// ZelList_ZelImageColorDepth: the list family (ZelListTemplate.h) for ZelImageColorDepth elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelImageColorDepth)
