/*
 * Exported entry points of five image node classes: Hold Value for images, Fetch Image, Make Color
 * Image, Apply Mask and Mask Image by Brightness. The stateful classes share one shape:
 * nodeInstanceInit returns a heap record, and nodeInstanceEvent and nodeInstanceFini receive the
 * address of the slot holding it, which each class's adapter casts from the engine's untyped slot.
 * Results go out through pointer parameters. The drawing records all use the field names
 * glContext, shader and imageRenderer, so the shared drawing helpers reach them by name whatever
 * order each struct declares them in.
 */
#pragma once
// Entry points of the node classes over images.
#include "graphics/ZelImage.h"
#include "platform/ZelExport.h"

// Hold Value (zel.data.hold.ZelImage).
ZEL_EXPORT const char *zel_data_hold_ZelImage__moduleDetails;
// Returns a flag set to false, or null if allocation fails.
ZEL_EXPORT bool *zel_data_hold_ZelImage__nodeInstanceInit(void);
// heldValue gets initialValue until newValue has carried an event, and newValue from then on;
// initialValueEvent is not read.
ZEL_EXPORT void zel_data_hold_ZelImage__nodeInstanceEvent(bool **instance, ZelImage initialValue,
                                                          bool initialValueEvent, ZelImage newValue,
                                                          bool newValueEvent, ZelImage *heldValue);
// Nothing is released here, because the flag was registered with free as its deallocator.
ZEL_EXPORT void zel_data_hold_ZelImage__nodeInstanceFini(bool **instance);


// ---- making and masking images --------------------------------------------
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"

// Fetch Image (zel.image.fetch): stateless.
ZEL_EXPORT const char *zel_image_fetch__moduleDetails;
ZEL_EXPORT void zel_image_fetch__nodeEvent(ZelText url, ZelImage *image);

// Make Color Image (zel.image.make.color).
struct ZelMakeColorImageInstance {
    ZelShader shader;
    ZelGlContext glContext;
    ZelImageRenderer imageRenderer;
};
ZEL_EXPORT const char *zel_image_make_color__moduleDetails;
ZEL_EXPORT ZelMakeColorImageInstance *zel_image_make_color__nodeInstanceInit(void);
ZEL_EXPORT void zel_image_make_color__nodeInstanceEvent(ZelMakeColorImageInstance **instance, ZelColor color,
                                                        ZelInteger width, ZelInteger height, ZelImage *image);
ZEL_EXPORT void zel_image_make_color__nodeInstanceFini(ZelMakeColorImageInstance **instance);

// Apply Mask (zel.image.apply.mask).
struct ZelApplyMaskInstance {
    ZelGlContext glContext;
    ZelShader shader;
    ZelImageRenderer imageRenderer;
};
ZEL_EXPORT const char *zel_image_apply_mask__moduleDetails;
// The shader is made here, so it is ready by the first event.
ZEL_EXPORT ZelApplyMaskInstance *zel_image_apply_mask__nodeInstanceInit(void);
// Returns without writing when the slot, the record, image or mask is null, so maskedImage keeps
// its previous value; otherwise the result takes the image's pixel size and color depth.
ZEL_EXPORT void zel_image_apply_mask__nodeInstanceEvent(ZelApplyMaskInstance **instance, ZelImage image,
                                                        ZelImage mask, ZelImage *maskedImage);
// Releases the shader and renderer and gives up the context; the record itself is not freed here.
ZEL_EXPORT void zel_image_apply_mask__nodeInstanceFini(ZelApplyMaskInstance **instance);

// Mask Image by Brightness (zel.image.color.mask.brightness).
struct ZelMaskImageByBrightnessInstance {
    ZelShader shader;  // null until the first event
    ZelGlContext glContext;
    ZelImageRenderer imageRenderer;
    unsigned int currentThresholdType;  // all ones at first: matches no type
};
ZEL_EXPORT const char *zel_image_color_mask_brightness__moduleDetails;
ZEL_EXPORT ZelMaskImageByBrightnessInstance *zel_image_color_mask_brightness__nodeInstanceInit(void);
ZEL_EXPORT void zel_image_color_mask_brightness__nodeInstanceEvent(ZelMaskImageByBrightnessInstance **instance,
                                                                   ZelImage image, ZelReal threshold,
                                                                   ZelThresholdType thresholdType,
                                                                   ZelReal sharpness, ZelImage *maskedImage);
ZEL_EXPORT void zel_image_color_mask_brightness__nodeInstanceFini(ZelMaskImageByBrightnessInstance **instance);
