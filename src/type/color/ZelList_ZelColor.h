#pragma once
// ZelList_ZelColor: the list family (type/list/ZelListTemplate.h) for ZelColor elements.
#include "type/color/ZelColor.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelColor)
