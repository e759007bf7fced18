/*
 * Instantiates the list functions for held ZelLayer elements from the shared list template.
 */
#include "graphics/ZelList_ZelLayer.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelLayer, ZEL_LIST_HELD)
