#pragma once
// ZelRenderedLayers: what a set of layers looked like when rendered: their
// scene tree with the output's pixel size, backing scale factor and window.
// It answers geometric questions about that rendering, above all whether a
// point of the output lies on a named layer. Coordinates are scene units: x
// from -1 to 1 across the output, y from -pixelsHigh/pixelsWide to
// +pixelsHigh/pixelsWide.
#include <cstdint>

#include <json-c/json.h>

#include "graphics/ZelLayer.h"
#include "graphics/ZelSceneObject.h"
#include "platform/ZelExport.h"
#include "type/ZelText.h"
#include "type/geometry/ZelPoint.h"
#include "type/window/ZelWindowReference.h"

typedef struct {
    ZelSceneObject rootSceneObject;
    uint64_t pixelsWide;
    uint64_t pixelsHigh;
    float backingScaleFactor;
    ZelWindowReference window;  // may be null
} ZelRenderedLayers;

ZEL_EXPORT ZelRenderedLayers ZelRenderedLayers_make(ZelSceneObject rootSceneObject, uint64_t pixelsWide,
                                                    uint64_t pixelsHigh, float backingScaleFactor);
ZEL_EXPORT ZelRenderedLayers ZelRenderedLayers_makeWithWindow(ZelSceneObject rootSceneObject, uint64_t pixelsWide,
                                                              uint64_t pixelsHigh, float backingScaleFactor,
                                                              ZelWindowReference window);
ZEL_EXPORT ZelRenderedLayers ZelRenderedLayers_makeEmpty(void);
ZEL_EXPORT bool ZelRenderedLayers_findLayer(ZelRenderedLayers renderedLayers, ZelText layerName,
                                            ZelList_ZelSceneObject ancestors, ZelSceneObject *foundObject);
ZEL_EXPORT void ZelRenderedLayers_getTransformedLayer(ZelRenderedLayers renderedLayers,
                                                      ZelList_ZelSceneObject ancestors, ZelSceneObject layer,
                                                      ZelPoint2d *layerCenter, ZelPoint2d layerCorners[4]);
ZEL_EXPORT ZelRectangle ZelRenderedLayers_getBoundingBox(const ZelPoint2d layerCorners[4]);
ZEL_EXPORT bool ZelRenderedLayers_isPointInQuad(const ZelPoint2d layerCorners[4], ZelPoint2d point);
ZEL_EXPORT bool ZelRenderedLayers_isPointInLayer(ZelRenderedLayers renderedLayers, ZelText layerName,
                                                 ZelPoint2d point);

ZEL_EXPORT ZelRenderedLayers ZelRenderedLayers_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelRenderedLayers_getJson(ZelRenderedLayers value);
ZEL_EXPORT char *ZelRenderedLayers_getSummary(ZelRenderedLayers value);
ZEL_EXPORT ZelRenderedLayers ZelRenderedLayers_makeFromString(const char *text);
ZEL_EXPORT char *ZelRenderedLayers_getString(ZelRenderedLayers value);
ZEL_EXPORT void ZelRenderedLayers_retain(ZelRenderedLayers value);
ZEL_EXPORT void ZelRenderedLayers_release(ZelRenderedLayers value);
ZEL_EXPORT const char ZelRenderedLayers__moduleDetails[];
