#pragma once
// ZelList_ZelSceneObject: the list family (type/list/ZelListTemplate.h) for ZelSceneObject elements.
#include "graphics/ZelSceneObject.h"
#include "type/list/ZelList.h"

ZEL_LIST_DECLARE(ZelSceneObject)
