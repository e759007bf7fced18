#pragma once
// Entry points of the node classes over images.
#include "graphics/ZelImage.h"
#include "platform/ZelExport.h"

// Hold Value (zel.data.hold.ZelImage).
ZEL_EXPORT const char *zel_data_hold_ZelImage__moduleDetails;
ZEL_EXPORT bool *zel_data_hold_ZelImage__nodeInstanceInit(void);
ZEL_EXPORT void zel_data_hold_ZelImage__nodeInstanceEvent(bool **instance, ZelImage initialValue,
                                                          bool initialValueEvent, ZelImage newValue,
                                                          bool newValueEvent, ZelImage *heldValue);
ZEL_EXPORT void zel_data_hold_ZelImage__nodeInstanceFini(bool **instance);

