#include "leap/ZelList_ZelLeapPointable.h"

#include "type/list/ZelListTemplate.h"

// Uses ZEL_LIST_NOT_HELD, as a pointable holds no reference.
ZEL_LIST_DEFINE(ZelLeapPointable, ZEL_LIST_NOT_HELD)
