/*
 * Instantiates the ZelList_ZelTransform functions declared in the matching header.
 */
#include "type/geometry/ZelList_ZelTransform.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelTransform, ZEL_LIST_NOT_HELD)
