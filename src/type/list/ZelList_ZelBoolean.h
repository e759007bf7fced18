#pragma once
// ZelList_ZelBoolean: the list family (ZelListTemplate.h) for ZelBoolean elements.
#include "type/ZelBoolean.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelBoolean)
