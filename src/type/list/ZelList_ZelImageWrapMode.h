#pragma once
// ZelList_ZelImageWrapMode: the list family (ZelListTemplate.h) for ZelImageWrapMode elements.
#include "type/ZelEnumerations.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelImageWrapMode)
