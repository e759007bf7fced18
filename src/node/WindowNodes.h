/*
 * Exported entry points of two window node classes: a list maker with no item ports, and the node
 * that renders an image into a window. The render class keeps instance data and has trigger start
 * and stop calls around the events that bring it images and window properties.
 */
#pragma once
// Exported entry points of the value node classes over window properties.
#include "platform/ZelExport.h"
#include "type/window/ZelList_ZelWindowProperty.h"

// zel.list.make.0.ZelWindowProperty (generated)
ZEL_EXPORT const char *zel_list_make_0_ZelWindowProperty__moduleDetails;
// With zero items, the output list is the only parameter.
ZEL_EXPORT void zel_list_make_0_ZelWindowProperty__nodeEvent(ZelList_ZelWindowProperty *list);

// zel.image.render.window
#include "graphics/ZelImage.h"
#include "type/ZelReal.h"
#include "type/window/ZelWindowReference.h"

// Declared without a body, so callers only ever hold pointers to the record.
struct ZelRenderImageToWindowInstance;
ZEL_EXPORT const char *zel_image_render_window__moduleDetails;
ZEL_EXPORT ZelRenderImageToWindowInstance *zel_image_render_window__nodeInstanceInit(void);
// Takes two trigger callbacks: one carries a window reference, the other a real.
ZEL_EXPORT void zel_image_render_window__nodeInstanceTriggerStart(ZelRenderImageToWindowInstance **instance,
                                                                  void (*showedWindow)(ZelWindowReference),
                                                                  void (*requestedFrame)(ZelReal));
// setWindowPropertiesEvent tells whether setWindowProperties carried an event on this call.
ZEL_EXPORT void zel_image_render_window__nodeInstanceEvent(ZelRenderImageToWindowInstance **instance, ZelImage image,
                                                           ZelList_ZelWindowProperty setWindowProperties,
                                                           bool setWindowPropertiesEvent);
ZEL_EXPORT void zel_image_render_window__nodeInstanceTriggerStop(ZelRenderImageToWindowInstance **instance);
ZEL_EXPORT void zel_image_render_window__nodeInstanceFini(ZelRenderImageToWindowInstance **instance);
