#pragma once
// ZelList_ZelImage: the list family (type/list/ZelListTemplate.h) for ZelImage elements.
#include "graphics/ZelImage.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelImage)
