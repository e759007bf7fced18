/*
 * Exported entry points of five layer node classes. Two of them make a layer from an image, one
 * renders a list of layers into an image on its own GL context, and two specialise generic value
 * classes for ZelLayer. Each class writes its results through pointer parameters. Only
 * zel.layer.render.image keeps instance data between events.
 */
#pragma once
// Exported entry points of the layer node classes and of the value classes
// specialised for layers.
#include "gl/ZelGl.h"
#include "graphics/ZelImage.h"
#include "graphics/ZelLayer.h"
#include "graphics/ZelList_ZelLayer.h"
#include "graphics/ZelRenderedLayers.h"
#include "graphics/ZelSceneRenderer.h"
#include "platform/ZelExport.h"
#include "type/ZelBoolean.h"
#include "type/ZelEnumerations.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/geometry/ZelPoint.h"

// zel.layer.make
ZEL_EXPORT const char *zel_layer_make__moduleDetails;
// Takes width and rotation, which the realSize variant below does not.
ZEL_EXPORT void zel_layer_make__nodeEvent(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation,
                                          ZelReal width, ZelReal opacity, ZelLayer *layer);

// zel.layer.make.realSize
ZEL_EXPORT const char *zel_layer_make_realSize__moduleDetails;
ZEL_EXPORT void zel_layer_make_realSize__nodeEvent(ZelText name, ZelImage image, ZelPoint2d center,
                                                   ZelReal opacity, ZelLayer *layer);

// zel.layer.render.image: the instance data holds a scene renderer on the
// node's own GL context.
struct zel_layer_render_image__Context {
    ZelSceneRenderer sceneRenderer;
    ZelGlContext glContext;
};
ZEL_EXPORT const char *zel_layer_render_image__moduleDetails;
// Init, event and fini all work on the address of the slot holding this record.
ZEL_EXPORT struct zel_layer_render_image__Context *zel_layer_render_image__nodeInstanceInit(void);
// A single event produces both image and renderedLayers.
ZEL_EXPORT void zel_layer_render_image__nodeInstanceEvent(struct zel_layer_render_image__Context **instance,
                                                          ZelList_ZelLayer layers, ZelInteger width,
                                                          ZelInteger height, ZelImageColorDepth colorDepth,
                                                          ZelImage *image, ZelRenderedLayers *renderedLayers);
ZEL_EXPORT void zel_layer_render_image__nodeInstanceFini(struct zel_layer_render_image__Context **instance);

// zel.select.in.boolean.ZelLayer
ZEL_EXPORT const char *zel_select_in_boolean_ZelLayer__moduleDetails;
// Same parameters as select::event specialised for ZelLayer: outEvent copies the event flag of
// whichever option which selects.
ZEL_EXPORT void zel_select_in_boolean_ZelLayer__nodeEvent(ZelBoolean which, ZelLayer falseOption,
                                                          bool falseOptionEvent, ZelLayer trueOption,
                                                          bool trueOptionEvent, ZelLayer *out, bool *outEvent);

// zel.list.make.2.ZelLayer (generated)
ZEL_EXPORT const char *zel_list_make_2_ZelLayer__moduleDetails;
// Matches makelist::make2 with ZelList_ZelLayer as the list type, so item1 is appended before
// item2.
ZEL_EXPORT void zel_list_make_2_ZelLayer__nodeEvent(ZelLayer item1, ZelLayer item2, ZelList_ZelLayer *list);
