#pragma once
// Exported entry points of the value node classes over window properties.
#include "platform/ZelExport.h"
#include "type/window/ZelList_ZelWindowProperty.h"

// zel.list.make.0.ZelWindowProperty (generated)
ZEL_EXPORT const char *zel_list_make_0_ZelWindowProperty__moduleDetails;
ZEL_EXPORT void zel_list_make_0_ZelWindowProperty__nodeEvent(ZelList_ZelWindowProperty *list);
