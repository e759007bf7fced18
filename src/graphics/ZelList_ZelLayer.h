#pragma once
// ZelList_ZelLayer: the list family (type/list/ZelListTemplate.h) for ZelLayer elements.
#include "graphics/ZelLayer.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelLayer)
