#pragma once
// ZelList_ZelInteger: the list family (ZelListTemplate.h) for ZelInteger elements.
#include "type/ZelInteger.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelInteger)
