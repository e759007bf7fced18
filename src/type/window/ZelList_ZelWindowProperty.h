#pragma once
// ZelList_ZelWindowProperty: the list family (type/list/ZelListTemplate.h) for ZelWindowProperty elements.
#include "type/list/ZelList.h"
#include "type/window/ZelWindowProperty.h"

ZEL_LIST_DECLARE(ZelWindowProperty)
