#include "leap/ZelList_ZelLeapHand.h"

#include "type/list/ZelListTemplate.h"

// Uses ZEL_LIST_HELD, as each hand holds a reference to its fingers list.
ZEL_LIST_DEFINE(ZelLeapHand, ZEL_LIST_HELD)
