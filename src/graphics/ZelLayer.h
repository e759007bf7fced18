#pragma once
// ZelLayer: a 2D layer, the flat face of the scene graph. A layer is one scene
// object: a rectangle (image, colour, oval, rounded rectangle, gradient) in
// the plane z = 0, or a group of layers. Drawn with the scene renderer's
// default camera, x runs from -1 (left edge) to 1 (right edge) and y from
// -1/aspect to 1/aspect; rotations are in degrees about z.
#include <json-c/json.h>

#include "graphics/ZelImage.h"
#include "graphics/ZelSceneObject.h"
#include "platform/ZelExport.h"
#include "type/ZelText.h"
#include "type/color/ZelColor.h"
#include "type/geometry/ZelPoint.h"
#include "type/geometry/ZelTransform.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    ZelSceneObject sceneObject;
} ZelLayer;

ZEL_LIST_HANDLE(ZelLayer)
ZEL_LIST_HANDLE(ZelColor)

ZEL_EXPORT ZelLayer ZelLayer_make(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation, ZelReal width,
                                  ZelReal alpha);
ZEL_EXPORT ZelLayer ZelLayer_makeRealSize(ZelText name, ZelImage image, ZelPoint2d center, ZelReal alpha);
ZEL_EXPORT ZelLayer ZelLayer_makeColor(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation,
                                       ZelReal width, ZelReal height);
ZEL_EXPORT ZelLayer ZelLayer_makeOval(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation,
                                      ZelReal width, ZelReal height, ZelReal sharpness);
ZEL_EXPORT ZelLayer ZelLayer_makeRoundedRectangle(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation,
                                                  ZelReal width, ZelReal height, ZelReal sharpness,
                                                  ZelReal roundness);
ZEL_EXPORT ZelLayer ZelLayer_makeLinearGradient(ZelText name, ZelList_ZelColor colors, ZelPoint2d start,
                                                ZelPoint2d end, ZelPoint2d center, ZelReal rotation, ZelReal width,
                                                ZelReal height);
ZEL_EXPORT ZelLayer ZelLayer_makeRadialGradient(ZelText name, ZelList_ZelColor colors, ZelPoint2d gradientCenter,
                                                ZelReal radius, ZelPoint2d center, ZelReal rotation, ZelReal width,
                                                ZelReal height);
ZEL_EXPORT ZelLayer ZelLayer_makeWithShadow(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation,
                                            ZelReal width, ZelReal alpha, ZelColor shadowColor, ZelReal shadowBlur,
                                            ZelReal shadowAngle, ZelReal shadowDistance);
ZEL_EXPORT ZelLayer ZelLayer_makeRealSizeWithShadow(ZelText name, ZelImage image, ZelPoint2d center, ZelReal alpha,
                                                    ZelColor shadowColor, ZelReal shadowBlur, ZelReal shadowAngle,
                                                    ZelReal shadowDistance);
// A group of the shadow (the image in the shadow colour, blurred, offset by
// shadowDistance layer widths at shadowAngle degrees) and the image over it.
ZEL_EXPORT ZelLayer ZelLayer_makeWithShadowInternal(ZelText name, ZelImage image, bool isRealSize, ZelPoint2d center,
                                                    ZelReal rotation, ZelReal width, ZelReal alpha,
                                                    ZelColor shadowColor, ZelReal shadowBlur, ZelReal shadowAngle,
                                                    ZelReal shadowDistance);
ZEL_EXPORT ZelLayer ZelLayer_makeEmpty(void);
ZEL_EXPORT ZelLayer ZelLayer_makeGroup(ZelList_ZelLayer childLayers, ZelTransform2d transform);
// The rectangle (in the parent's space) that a layer covers in a viewport of
// that size: its own quad or text, merged with its children's rectangles; a
// group covers its children alone (its origin is not part of it), and an
// object covering nothing gives centre (0, 0), size (0, 0).
ZEL_EXPORT ZelRectangle ZelLayer_getBoundingRectangle(ZelLayer layer, ZelInteger viewportWidth,
                                                      ZelInteger viewportHeight, float backingScaleFactor);
ZEL_EXPORT ZelRectangle ZelLayer_getBoundingRectangleWithSceneObject(ZelSceneObject object, ZelInteger viewportWidth,
                                                                     ZelInteger viewportHeight,
                                                                     float backingScaleFactor);

ZEL_EXPORT ZelLayer ZelLayer_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelLayer_getJson(ZelLayer value);
ZEL_EXPORT char *ZelLayer_getSummary(ZelLayer value);
ZEL_EXPORT ZelLayer ZelLayer_makeFromString(const char *text);
ZEL_EXPORT char *ZelLayer_getString(ZelLayer value);
ZEL_EXPORT void ZelLayer_retain(ZelLayer value);
ZEL_EXPORT void ZelLayer_release(ZelLayer value);
ZEL_EXPORT const char ZelLayer__moduleDetails[];
