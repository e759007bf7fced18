/*
 * Exported entry points of eight stateless node classes over colours, points and transforms. Each
 * class takes its inputs by value and writes its results through pointer parameters, and none
 * keeps instance data.
 */
#pragma once
// Exported entry points of the value node classes over points, transforms,
// colours and lists of transforms.
#include "platform/ZelExport.h"
#include "type/ZelReal.h"
#include "type/color/ZelColor.h"
#include "type/geometry/ZelList_ZelTransform.h"
#include "type/geometry/ZelPoint.h"
#include "type/geometry/ZelTransform.h"

// zel.color.make.hsl
ZEL_EXPORT const char *zel_color_make_hsl__moduleDetails;
// Passes the four values unchanged to ZelColor_makeWithHSLA, in the same order.
ZEL_EXPORT void zel_color_make_hsl__nodeEvent(ZelReal hue, ZelReal saturation, ZelReal lightness, ZelReal opacity,
                                              ZelColor *color);

// zel.point.get.ZelPoint3d
ZEL_EXPORT const char *zel_point_get_ZelPoint3d__moduleDetails;
// Splits one point into three separate outputs.
ZEL_EXPORT void zel_point_get_ZelPoint3d__nodeEvent(ZelPoint3d point, ZelReal *x, ZelReal *y, ZelReal *z);

// zel.point.make.ZelPoint2d
ZEL_EXPORT const char *zel_point_make_ZelPoint2d__moduleDetails;
ZEL_EXPORT void zel_point_make_ZelPoint2d__nodeEvent(ZelReal x, ZelReal y, ZelPoint2d *point);

// zel.transform.combine
ZEL_EXPORT const char *zel_transform_combine__moduleDetails;
// Takes a list rather than a fixed number of transforms; the list can come from
// zel.list.make.2.ZelTransform below.
ZEL_EXPORT void zel_transform_combine__nodeEvent(ZelList_ZelTransform transforms, ZelTransform *composite);

// zel.transform.get.rotation
ZEL_EXPORT const char *zel_transform_get_rotation__moduleDetails;
ZEL_EXPORT void zel_transform_get_rotation__nodeEvent(ZelTransform transform, ZelPoint3d *rotation);

// zel.transform.get.translation
ZEL_EXPORT const char *zel_transform_get_translation__moduleDetails;
ZEL_EXPORT void zel_transform_get_translation__nodeEvent(ZelTransform transform, ZelPoint3d *translation);

// zel.transform.make
ZEL_EXPORT const char *zel_transform_make__moduleDetails;
// Takes translation, rotation and scale in that order; swapped arguments would still compile,
// since all three share one type.
ZEL_EXPORT void zel_transform_make__nodeEvent(ZelPoint3d translation, ZelPoint3d rotation, ZelPoint3d scale,
                                              ZelTransform *transform);

// zel.list.make.2.ZelTransform (generated)
ZEL_EXPORT const char *zel_list_make_2_ZelTransform__moduleDetails;
// Matches makelist::make2 with ZelList_ZelTransform as the list type, so item1 is appended before
// item2.
ZEL_EXPORT void zel_list_make_2_ZelTransform__nodeEvent(ZelTransform item1, ZelTransform item2,
                                                        ZelList_ZelTransform *list);
