/*
 * Instantiates the list functions for held ZelSceneObject elements from the shared list template.
 */
#include "graphics/ZelList_ZelSceneObject.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelSceneObject, ZEL_LIST_HELD)
