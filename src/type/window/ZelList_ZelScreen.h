#pragma once
// ZelList_ZelScreen: the list family (type/list/ZelListTemplate.h) for ZelScreen elements.
#include "type/list/ZelList.h"
#include "type/window/ZelScreen.h"

ZEL_LIST_DECLARE(ZelScreen)
