#pragma once
// ZelList_ZelReal: the list family (ZelListTemplate.h) for ZelReal elements.
#include "type/ZelReal.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelReal)
