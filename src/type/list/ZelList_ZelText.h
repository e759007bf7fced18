#pragma once
// ZelList_ZelText: the list family (ZelListTemplate.h) for ZelText elements.
#include "type/ZelText.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelText)
