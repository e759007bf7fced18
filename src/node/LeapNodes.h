#pragma once
// Exported entry points of the value node classes over hand-tracking values.
#include "leap/ZelLeapHand.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "platform/ZelExport.h"

// zel.list.get.first.ZelLeapHand
ZEL_EXPORT const char *zel_list_get_first_ZelLeapHand__moduleDetails;
ZEL_EXPORT void zel_list_get_first_ZelLeapHand__nodeEvent(ZelList_ZelLeapHand list, ZelLeapHand *firstItem);
