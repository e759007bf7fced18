/*
 * Defines the ZelScreen list functions from the shared list template, marked ZEL_LIST_HELD.
 */
#include "type/window/ZelList_ZelScreen.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelScreen, ZEL_LIST_HELD)
