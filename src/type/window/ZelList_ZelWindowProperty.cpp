/*
 * Defines the ZelWindowProperty list functions from the shared list template, marked
 * ZEL_LIST_HELD.
 */
#include "type/window/ZelList_ZelWindowProperty.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelWindowProperty, ZEL_LIST_HELD)
