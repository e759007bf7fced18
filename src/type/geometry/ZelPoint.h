#pragma once
// Spatial value types, all in single precision: 2D, 3D and 4D points (the 4D
// point doubles as a quaternion), axis-aligned rectangles and boxes, and the
// small vector operations the transform, scene, layer and hand code share.
// Nothing here is on the heap: retain and release do nothing.
//
// JSON form of a point: {"x":…,"y":…,"z":…,"w":…} (as many members as the
// point has components). Reading also accepts a string of comma-separated
// numbers ("0.5, -1"); components that are absent read as 0.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    float x, y;
} ZelPoint2d;

typedef struct {
    float x, y, z;
} ZelPoint3d;

typedef struct {
    float x, y, z, w;
} ZelPoint4d;

// Edges at center ± size / 2.
typedef struct {
    ZelPoint2d center;
    ZelPoint2d size;
} ZelRectangle;

typedef struct {
    ZelPoint3d center;
    ZelPoint3d size;
} ZelBox;

ZEL_LIST_HANDLE(ZelPoint2d)
ZEL_LIST_HANDLE(ZelPoint3d)

#define ZEL_POINT_DECLARE(T)                                                         \
    ZEL_EXPORT T T##_makeFromJson(struct json_object *json);                         \
    ZEL_EXPORT struct json_object *T##_getJson(T value);                             \
    ZEL_EXPORT char *T##_getSummary(T value);                                        \
    ZEL_EXPORT T T##_makeFromString(const char *text);                               \
    ZEL_EXPORT char *T##_getString(T value);                                         \
    ZEL_EXPORT void T##_retain(T value);                                             \
    ZEL_EXPORT void T##_release(T value);                                            \
    ZEL_EXPORT T T##_random(T minimum, T maximum);                                   \
    ZEL_EXPORT T T##_randomWithState(unsigned short state[3], T minimum, T maximum); \
    ZEL_EXPORT const char T##__moduleDetails[];

ZEL_POINT_DECLARE(ZelPoint2d)
ZEL_POINT_DECLARE(ZelPoint3d)
ZEL_POINT_DECLARE(ZelPoint4d)

ZEL_EXPORT ZelPoint2d ZelPoint2d_make(float x, float y);
ZEL_EXPORT ZelPoint3d ZelPoint3d_make(float x, float y, float z);
ZEL_EXPORT ZelPoint4d ZelPoint4d_make(float x, float y, float z, float w);

// ZelBoolean (unsigned 64-bit): both components within 0.00001.
ZEL_EXPORT uint64_t ZelPoint2d_areEqual(ZelPoint2d a, ZelPoint2d b);

ZEL_EXPORT ZelPoint2d ZelPoint2d_multiply(ZelPoint2d a, float s);
ZEL_EXPORT ZelPoint3d ZelPoint3d_multiply(ZelPoint3d a, float s);
ZEL_EXPORT ZelPoint3d ZelPoint3d_add(ZelPoint3d a, ZelPoint3d b);
ZEL_EXPORT ZelPoint3d ZelPoint3d_subtract(ZelPoint3d a, ZelPoint3d b);
ZEL_EXPORT ZelPoint3d ZelPoint3d_crossProduct(ZelPoint3d u, ZelPoint3d v);
ZEL_EXPORT float ZelPoint3d_squaredMagnitude(ZelPoint3d a);
ZEL_EXPORT float ZelPoint3d_magnitude(ZelPoint3d a);
ZEL_EXPORT ZelPoint3d ZelPoint3d_normalize(ZelPoint3d a);
ZEL_EXPORT ZelPoint4d ZelPoint4d_normalize(ZelPoint4d a);

ZEL_EXPORT ZelRectangle ZelRectangle_make(float centerX, float centerY, float width, float height);
// The overlap of two rectangles; rectangles that only touch, or overlap by
// less than 0.00001, give the all-zero rectangle.
ZEL_EXPORT ZelRectangle ZelPoint2d_rectangleIntersection(ZelRectangle a, ZelRectangle b);
// The smallest rectangle holding both (an all-zero rectangle counts as the origin).
ZEL_EXPORT ZelRectangle ZelPoint2d_rectangleUnion(ZelRectangle a, ZelRectangle b);

ZEL_EXPORT ZelBox ZelBox_make(ZelPoint3d center, ZelPoint3d size);
ZEL_EXPORT ZelBox ZelBox_makeWithPoints(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax);
ZEL_EXPORT ZelBox ZelBox_encapsulate(ZelBox a, ZelBox b);
