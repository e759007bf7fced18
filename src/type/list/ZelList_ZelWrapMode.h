#pragma once
// ZelList_ZelWrapMode: the list family (ZelListTemplate.h) for ZelWrapMode elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelWrapMode)
