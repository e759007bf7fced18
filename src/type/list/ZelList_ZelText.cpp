/*
 * Defines the ZelText list functions from the shared list template, marked ZEL_LIST_HELD, unlike
 * the enumeration and number lists.
 */
#include "type/list/ZelList_ZelText.h"

#include "type/list/ZelListTemplate.h"

ZEL_LIST_DEFINE(ZelText, ZEL_LIST_HELD)
