/*
 * Instantiates the list functions for held ZelImage elements from the shared list template.
 */
#include "graphics/ZelList_ZelImage.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelImage, ZEL_LIST_HELD)
