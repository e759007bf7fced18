#pragma once
// ZelTransform: translation, rotation and per-axis scale of a scene object or
// layer. The rotation is kept both in the form it was given in (Euler angles,
// a quaternion, or a target with an up direction), which the JSON form and the
// summary show, and as a precomputed 3×3 matrix, which the renderers use.
// ZelTransform2d is the flat counterpart used by layers.
//
// 4×4 matrices are 16 floats in column-major order (element 4·c + r is row r
// of column c; 12–14 hold the translation); points are column vectors.
// Nothing here is on the heap: retain and release do nothing.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelListHandle.h"

typedef enum {
    ZelTransformTypeEuler = 0,
    ZelTransformTypeQuaternion = 1,
    ZelTransformTypeTargeted = 2
} ZelTransformType;

typedef struct {
    ZelPoint3d translation;
    // Column by column: rotation[3·c + r] is row r of column c.
    float rotation[9];
    ZelPoint3d scale;
    int32_t type;  // a ZelTransformType
    // The rotation as it was given; the up direction's x shares its storage
    // with the quaternion's w.
    union {
        ZelPoint3d eulerRotation;  // radians about x, y and z
        ZelPoint4d quaternionRotation;
        struct {
            ZelPoint3d target;
            ZelPoint3d upDirection;
        } targeted;
    };
} ZelTransform;

typedef struct {
    ZelPoint2d translation;
    ZelReal rotation;  // radians
    ZelPoint2d scale;
} ZelTransform2d;

ZEL_LIST_HANDLE(ZelTransform)

ZEL_EXPORT ZelTransform ZelTransform_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelTransform_getJson(ZelTransform value);
ZEL_EXPORT char *ZelTransform_getSummary(ZelTransform value);
ZEL_EXPORT ZelTransform ZelTransform_makeFromString(const char *text);
ZEL_EXPORT char *ZelTransform_getString(ZelTransform value);
ZEL_EXPORT void ZelTransform_retain(ZelTransform value);
ZEL_EXPORT void ZelTransform_release(ZelTransform value);
ZEL_EXPORT const char ZelTransform__moduleDetails[];

ZEL_EXPORT ZelTransform ZelTransform_makeIdentity(void);
ZEL_EXPORT ZelTransform ZelTransform_makeEuler(ZelPoint3d translation, ZelPoint3d rotation, ZelPoint3d scale);
ZEL_EXPORT ZelTransform ZelTransform_makeQuaternion(ZelPoint3d translation, ZelPoint4d rotation, ZelPoint3d scale);
ZEL_EXPORT ZelTransform ZelTransform_makeFromTarget(ZelPoint3d position, ZelPoint3d target, ZelPoint3d upDirection);
ZEL_EXPORT ZelTransform ZelTransform_makeFrom2d(ZelTransform2d transform2d);
ZEL_EXPORT ZelTransform ZelTransform_makeFromMatrix4x4(const float *matrix);
ZEL_EXPORT void ZelTransform_getMatrix(ZelTransform transform, float *matrix);
ZEL_EXPORT uint64_t ZelTransform_isIdentity(ZelTransform transform);
ZEL_EXPORT ZelPoint3d ZelTransform_getEuler(ZelTransform transform);
ZEL_EXPORT ZelPoint4d ZelTransform_getQuaternion(ZelTransform transform);
ZEL_EXPORT ZelPoint3d ZelTransform_getDirection(ZelTransform transform);
ZEL_EXPORT ZelTransform ZelTransform_composite(ZelTransform a, ZelTransform b);
ZEL_EXPORT ZelPoint3d ZelTransform_transformPoint(const float *matrix, ZelPoint3d point);
ZEL_EXPORT ZelRectangle ZelTransform_transformRectangle(const float *matrix, ZelRectangle rectangle);
ZEL_EXPORT void ZelTransform_multiplyMatrices4x4(const float *a, const float *b, float *product);
ZEL_EXPORT void ZelTransform_invertMatrix4x4(const float *matrix, float *inverse);
ZEL_EXPORT void ZelTransform_getBillboardMatrix(ZelInteger imageWidth, ZelInteger imageHeight, ZelReal translationX,
                                                ZelReal translationY, ZelInteger viewportWidth,
                                                ZelInteger viewportHeight, float *matrix);
ZEL_EXPORT ZelPoint4d ZelTransform_quaternionFromBasis(const float *basis);

ZEL_EXPORT ZelTransform2d ZelTransform2d_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelTransform2d_getJson(ZelTransform2d value);
ZEL_EXPORT char *ZelTransform2d_getSummary(ZelTransform2d value);
ZEL_EXPORT ZelTransform2d ZelTransform2d_makeFromString(const char *text);
ZEL_EXPORT char *ZelTransform2d_getString(ZelTransform2d value);
ZEL_EXPORT void ZelTransform2d_retain(ZelTransform2d value);
ZEL_EXPORT void ZelTransform2d_release(ZelTransform2d value);
ZEL_EXPORT const char ZelTransform2d__moduleDetails[];

ZEL_EXPORT ZelTransform2d ZelTransform2d_make(ZelPoint2d translation, ZelReal rotation, ZelPoint2d scale);
ZEL_EXPORT ZelTransform2d ZelTransform2d_makeIdentity(void);
ZEL_EXPORT uint64_t ZelTransform2d_isIdentity(ZelTransform2d transform2d);
