#include "type/geometry/ZelTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/geometry/ZelJsonRead.h"

namespace {

// The identity tests' tolerance: 0.00001 as a float, compared in double.
constexpr double identityTolerance = static_cast<double>(0.00001f);

// Numbers this small are written as 0 in the JSON form (2^-23).
constexpr double jsonZeroThreshold = 1.1920928955078125e-7;

constexpr float halfPi = 1.5707963705062866f;

// R(r, c) of a rotation stored column by column.
inline float R(const float *rotation, int r, int c) { return rotation[3 * c + r]; }

// The quaternion of an orthonormal rotation matrix. The square roots are taken
// in double precision; each sign is copied bit-wise from a difference of two
// off-diagonal terms, so a zero difference gives a positive component.
ZelPoint4d quaternionFromRotation(const float *rotation)
{
    const float r00 = R(rotation, 0, 0), r11 = R(rotation, 1, 1), r22 = R(rotation, 2, 2);
    auto half = [](float sum) { return std::sqrt(std::max(0.0, static_cast<double>(sum))) / 2; };
    ZelPoint4d q;
    q.w = static_cast<float>(half(1 + r00 + r11 + r22));
    q.x = static_cast<float>(
        std::copysign(half(1 + r00 - r11 - r22), static_cast<double>(R(rotation, 2, 1) - R(rotation, 1, 2))));
    q.y = static_cast<float>(
        std::copysign(half(1 - r00 + r11 - r22), static_cast<double>(R(rotation, 0, 2) - R(rotation, 2, 0))));
    q.z = static_cast<float>(
        std::copysign(half(1 - r00 - r11 + r22), static_cast<double>(R(rotation, 1, 0) - R(rotation, 0, 1))));
    return q;
}

// The rotation matrix of a normalised quaternion: the products of components
// in single precision, the factor 2 and the subtraction from 1 in double.
void rotationFromQuaternion(ZelPoint4d q, float *rotation)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rotation[0] = static_cast<float>(1 - 2.0 * (y * y + z * z));
    rotation[1] = static_cast<float>(2.0 * (x * y + w * z));
    rotation[2] = static_cast<float>(2.0 * (x * z - w * y));
    rotation[3] = static_cast<float>(2.0 * (x * y - w * z));
    rotation[4] = static_cast<float>(1 - 2.0 * (x * x + z * z));
    rotation[5] = static_cast<float>(2.0 * (y * z + w * x));
    rotation[6] = static_cast<float>(2.0 * (x * z + w * y));
    rotation[7] = static_cast<float>(2.0 * (y * z - w * x));
    rotation[8] = static_cast<float>(1 - 2.0 * (x * x + y * y));
}

ZelTransform blank(ZelPoint3d translation, ZelPoint3d scale, int32_t type)
{
    ZelTransform t;
    std::memset(&t, 0, sizeof t);
    t.translation = translation;
    t.scale = scale;
    t.type = type;
    return t;
}

bool small(double value) { return std::fabs(value) < identityTolerance; }

double roundedForJson(float value)
{
    return std::fabs(static_cast<double>(value)) < jsonZeroThreshold ? 0.0 : static_cast<double>(value);
}

json_object *jsonArray(std::initializer_list<float> values)
{
    json_object *array = json_object_new_array();
    for (float value : values)
        json_object_array_add(array, zel::json::newReal(roundedForJson(value)));
    return array;
}

json_object *jsonArray(ZelPoint3d p) { return jsonArray({p.x, p.y, p.z}); }

// Elements that are absent read as 0.
float readElement(json_object *array, size_t index)
{
    return static_cast<float>(ZelReal_makeFromJson(zel::json::element(array, index)));
}

ZelPoint3d read3(json_object *array) { return {readElement(array, 0), readElement(array, 1), readElement(array, 2)}; }

ZelPoint4d read4(json_object *array)
{
    return {readElement(array, 0), readElement(array, 1), readElement(array, 2), readElement(array, 3)};
}

const float identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// Making transforms

ZelTransform ZelTransform_makeIdentity(void) { return ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {1, 1, 1}); }

ZelTransform ZelTransform_makeEuler(ZelPoint3d translation, ZelPoint3d rotation, ZelPoint3d scale)
{
    ZelTransform t = blank(translation, scale, ZelTransformTypeEuler);
    t.eulerRotation = rotation;
    // R = Rz(z)·Ry(y)·Rx(x), each term computed in double precision.
    const double cx = std::cos(static_cast<double>(rotation.x)), sx = std::sin(static_cast<double>(rotation.x));
    const double cy = std::cos(static_cast<double>(rotation.y)), sy = std::sin(static_cast<double>(rotation.y));
    const double cz = std::cos(static_cast<double>(rotation.z)), sz = std::sin(static_cast<double>(rotation.z));
    const double terms[9] = {cy * cz,
                             cy * sz,
                             -sy,
                             sx * sy * cz - cx * sz,
                             cx * cz + sx * sy * sz,
                             cy * sx,
                             cx * sy * cz + sx * sz,
                             -sx * cz + cx * sy * sz,
                             cx * cy};
    for (int i = 0; i < 9; ++i)
        t.rotation[i] = static_cast<float>(terms[i]);
    return t;
}

ZelTransform ZelTransform_makeQuaternion(ZelPoint3d translation, ZelPoint4d rotation, ZelPoint3d scale)
{
    ZelTransform t = blank(translation, scale, ZelTransformTypeQuaternion);
    // A quaternion of length 0 (the empty hand of a frame without hands) or
    // with a non-finite component has no direction: it stands for no rotation,
    // not for a NaN that would poison every matrix made from it.
    const double squaredLength = static_cast<double>(rotation.x) * rotation.x +
                                 static_cast<double>(rotation.y) * rotation.y +
                                 static_cast<double>(rotation.z) * rotation.z +
                                 static_cast<double>(rotation.w) * rotation.w;
    // One already of unit length as far as its six-decimal text form can
    // tell is kept as it is: normalising it again would move its last digit,
    // and a transform read back from its own text would print differently.
    const bool unitAsPrinted = std::fabs(squaredLength - 1) <= 4e-6;
    t.quaternionRotation = !(squaredLength > 0 && std::isfinite(squaredLength)) ? ZelPoint4d{0, 0, 0, 1}
                           : unitAsPrinted                                       ? rotation
                                                                                 : ZelPoint4d_normalize(rotation);
    rotationFromQuaternion(t.quaternionRotation, t.rotation);
    return t;
}

ZelTransform ZelTransform_makeFromTarget(ZelPoint3d position, ZelPoint3d target, ZelPoint3d upDirection)
{
    ZelTransform t = blank(position, {1, 1, 1}, ZelTransformTypeTargeted);
    t.targeted.target = target;
    t.targeted.upDirection = upDirection;
    const ZelPoint3d toPosition = ZelPoint3d_subtract(position, target);
    if (!(ZelPoint3d_squaredMagnitude(toPosition) > 0)) {
        // A target at the position gives no direction to look in: no rotation.
        const float identityRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(t.rotation, identityRotation, sizeof identityRotation);
        return t;
    }
    const ZelPoint3d n = ZelPoint3d_normalize(toPosition);
    // An up direction along the line of sight (or of length 0) gives no
    // sideways axis; the first of y, z, x that does stands in for it.
    ZelPoint3d side = ZelPoint3d_crossProduct(upDirection, n);
    for (ZelPoint3d fallback : {ZelPoint3d{0, 1, 0}, ZelPoint3d{0, 0, 1}, ZelPoint3d{1, 0, 0}}) {
        if (ZelPoint3d_squaredMagnitude(side) > 0) break;
        side = ZelPoint3d_crossProduct(fallback, n);
    }
    const ZelPoint3d u = ZelPoint3d_normalize(side);
    const ZelPoint3d v = ZelPoint3d_crossProduct(n, u);
    const float columns[9] = {u.x, u.y, u.z, v.x, v.y, v.z, n.x, n.y, n.z};
    std::memcpy(t.rotation, columns, sizeof columns);
    return t;
}

ZelTransform ZelTransform_makeFrom2d(ZelTransform2d transform2d)
{
    return ZelTransform_makeEuler({transform2d.translation.x, transform2d.translation.y, 0},
                                  {0, 0, static_cast<float>(transform2d.rotation)},
                                  {transform2d.scale.x, transform2d.scale.y, 1});
}

ZelTransform ZelTransform_makeFromMatrix4x4(const float *m)
{
    if (!m) {
        ZEL_LOG("No matrix; using the identity.");
        return ZelTransform_makeIdentity();
    }
    const ZelPoint3d columns[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    const ZelPoint3d scale = {ZelPoint3d_magnitude(columns[0]), ZelPoint3d_magnitude(columns[1]),
                              ZelPoint3d_magnitude(columns[2])};
    ZelTransform t = blank({m[12], m[13], m[14]}, scale, ZelTransformTypeQuaternion);
    const float lengths[3] = {scale.x, scale.y, scale.z};
    // A column of length 0 (a zero scale) has no direction. The scale stays 0;
    // one such column is completed from the other two (right-handed), and with
    // two or three of them the rotation is the identity.
    int zeroColumns = 0, zeroColumn = -1;
    for (int c = 0; c < 3; ++c)
        if (!(lengths[c] > 0)) {
            ++zeroColumns;
            zeroColumn = c;
        }
    ZelPoint3d axes[3];
    for (int c = 0; c < 3; ++c)
        axes[c] = lengths[c] > 0 ? ZelPoint3d{columns[c].x / lengths[c], columns[c].y / lengths[c],
                                              columns[c].z / lengths[c]}
                                 : ZelPoint3d{0, 0, 0};
    if (zeroColumns == 1) {
        const ZelPoint3d completed =
            ZelPoint3d_crossProduct(axes[(zeroColumn + 1) % 3], axes[(zeroColumn + 2) % 3]);
        if (ZelPoint3d_squaredMagnitude(completed) > 0)
            axes[zeroColumn] = ZelPoint3d_normalize(completed);
        else
            zeroColumns = 3;  // the other two are parallel: no orientation to complete
    }
    if (zeroColumns > 1)
        axes[0] = {1, 0, 0}, axes[1] = {0, 1, 0}, axes[2] = {0, 0, 1};
    for (int c = 0; c < 3; ++c) {
        t.rotation[3 * c + 0] = axes[c].x;
        t.rotation[3 * c + 1] = axes[c].y;
        t.rotation[3 * c + 2] = axes[c].z;
    }
    t.quaternionRotation = quaternionFromRotation(t.rotation);
    return t;
}

// Reading transforms

void ZelTransform_getMatrix(ZelTransform transform, float *matrix)
{
    if (!matrix)
        return;
    const float scale[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            matrix[4 * c + r] = transform.rotation[3 * c + r] * scale[c];
        matrix[4 * c + 3] = 0;
    }
    matrix[12] = transform.translation.x;
    matrix[13] = transform.translation.y;
    matrix[14] = transform.translation.z;
    matrix[15] = 1;
}

uint64_t ZelTransform_isIdentity(ZelTransform t)
{
    if (!small(t.translation.x) || !small(t.translation.y) || !small(t.translation.z) ||
        !small(static_cast<double>(t.scale.x) - 1) || !small(static_cast<double>(t.scale.y) - 1) ||
        !small(static_cast<double>(t.scale.z) - 1))
        return 0;
    switch (t.type) {
    case ZelTransformTypeEuler:
        return small(t.eulerRotation.x) && small(t.eulerRotation.y) && small(t.eulerRotation.z);
    case ZelTransformTypeQuaternion: {
        const ZelPoint4d &q = t.quaternionRotation;
        return small(q.x) && small(q.y) && small(q.z) &&
               (small(static_cast<double>(q.w) - 1) || small(static_cast<double>(q.w) + 1));
    }
    case ZelTransformTypeTargeted:
        // The up direction is not consulted.
        return small(static_cast<double>(t.targeted.target.x) - 1) && small(t.targeted.target.y) &&
               small(t.targeted.target.z);
    default:
        return 0;
    }
}

// Targeted transforms keep a target and an up direction rather than angles or
// a quaternion, so the three orientation readers below work on their rotation
// matrix (which holds the true orientation): getQuaternion gives the
// quaternion of that matrix, getEuler converts that quaternion like any other,
// and getDirection applies the matrix to (1, 0, 0), its first column.
// Reading the target's storage as a quaternion or as angles would give
// numbers unrelated to where the transform points.

ZelPoint3d ZelTransform_getEuler(ZelTransform t)
{
    if (t.type == ZelTransformTypeEuler)
        return t.eulerRotation;
    const ZelPoint4d q = t.type == ZelTransformTypeTargeted ? quaternionFromRotation(t.rotation) : t.quaternionRotation;
    // Squares and products in single precision; the trigonometry in double.
    const float sqx = q.x * q.x, sqy = q.y * q.y, sqz = q.z * q.z, sqw = q.w * q.w;
    const float unit = sqx + sqy + sqz + sqw;
    const float test = q.x * q.y + q.z * q.w;
    auto angle = [](double value) { return static_cast<float>(value); };
    if (test > 0.499 * unit)
        return {halfPi, angle(2 * std::atan2(static_cast<double>(q.x), static_cast<double>(q.w))), 0};
    if (test < -0.499 * unit)
        return {-halfPi, angle(-2 * std::atan2(static_cast<double>(q.x), static_cast<double>(q.w))), 0};
    const float sine = 2 * test / unit;
    const float yNumerator = 2 * q.y * q.w - 2 * q.x * q.z, yDenominator = sqx - sqy - sqz + sqw;
    const float zNumerator = 2 * q.x * q.w - 2 * q.y * q.z, zDenominator = -sqx + sqy - sqz + sqw;
    return {angle(std::asin(static_cast<double>(sine))),
            angle(std::atan2(static_cast<double>(yNumerator), static_cast<double>(yDenominator))),
            angle(std::atan2(static_cast<double>(zNumerator), static_cast<double>(zDenominator)))};
}

ZelPoint4d ZelTransform_getQuaternion(ZelTransform t)
{
    if (t.type == ZelTransformTypeQuaternion)
        return t.quaternionRotation;
    if (t.type == ZelTransformTypeTargeted)
        return quaternionFromRotation(t.rotation);
    const double ex = t.eulerRotation.x, ey = t.eulerRotation.y, ez = t.eulerRotation.z;
    const double c1 = std::cos(ey / 2), s1 = std::sin(ey / 2);
    const double c2 = std::cos(ex / 2), s2 = std::sin(ex / 2);
    const double c3 = std::cos(ez / 2), s3 = std::sin(ez / 2);
    return {static_cast<float>(c1 * c2 * s3 + s1 * s2 * c3), static_cast<float>(s1 * c2 * c3 + c1 * s2 * s3),
            static_cast<float>(c1 * s2 * c3 - s1 * c2 * s3), static_cast<float>(c1 * c2 * c3 - s1 * s2 * s3)};
}

ZelPoint3d ZelTransform_getDirection(ZelTransform t)
{
    ZelTransform rotationOnly;
    if (t.type == ZelTransformTypeEuler) {
        rotationOnly = ZelTransform_makeEuler({0, 0, 0}, t.eulerRotation, {1, 1, 1});
    } else if (t.type == ZelTransformTypeTargeted) {
        rotationOnly = blank({0, 0, 0}, {1, 1, 1}, ZelTransformTypeTargeted);
        std::memcpy(rotationOnly.rotation, t.rotation, sizeof t.rotation);
    } else {
        rotationOnly = ZelTransform_makeQuaternion({0, 0, 0}, t.quaternionRotation, {1, 1, 1});
    }
    float matrix[16];
    ZelTransform_getMatrix(rotationOnly, matrix);
    return ZelTransform_transformPoint(matrix, {1, 0, 0});
}

// Matrix operations

ZelTransform ZelTransform_composite(ZelTransform a, ZelTransform b)
{
    float ma[16], mb[16], product[16];
    ZelTransform_getMatrix(a, ma);
    ZelTransform_getMatrix(b, mb);
    ZelTransform_multiplyMatrices4x4(ma, mb, product);
    return ZelTransform_makeFromMatrix4x4(product);
}

ZelPoint3d ZelTransform_transformPoint(const float *m, ZelPoint3d p)
{
    if (!m)
        return p;
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

ZelRectangle ZelTransform_transformRectangle(const float *m, ZelRectangle rectangle)
{
    const float halfWidth = rectangle.size.x / 2, halfHeight = rectangle.size.y / 2;
    const ZelPoint3d corners[4] = {
        {rectangle.center.x - halfWidth, rectangle.center.y - halfHeight, 0},
        {rectangle.center.x + halfWidth, rectangle.center.y - halfHeight, 0},
        {rectangle.center.x - halfWidth, rectangle.center.y + halfHeight, 0},
        {rectangle.center.x + halfWidth, rectangle.center.y + halfHeight, 0},
    };
    ZelPoint3d first = ZelTransform_transformPoint(m, corners[0]);
    float left = first.x, right = first.x, bottom = first.y, top = first.y;
    for (int i = 1; i < 4; ++i) {
        ZelPoint3d p = ZelTransform_transformPoint(m, corners[i]);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    return {{(left + right) / 2, (bottom + top) / 2}, {right - left, top - bottom}};
}

void ZelTransform_multiplyMatrices4x4(const float *a, const float *b, float *product)
{
    if (!a || !b || !product)
        return;
    // In the column-vector reading this is b·a: a applies first, then b.
    // Computed aside, so the product may be written into a or b.
    float result[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            result[4 * i + j] = sum;
        }
    std::memcpy(product, result, sizeof result);
}

void ZelTransform_invertMatrix4x4(const float *m, float *inverse)
{
    if (!m || !inverse)
        return;
    // Only for matrices made of a translation, a rotation and a per-axis
    // scale: undo the translation, then the rotation by its transpose, then
    // the scale, which the transposed part still carries once, so twice.
    float T[16], Q[16], S[16];
    ZelTransform_getMatrix(ZelTransform_makeEuler({-m[12], -m[13], -m[14]}, {0, 0, 0}, {1, 1, 1}), T);
    const float transposed[16] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, 0, 0, 0, 1};
    std::memcpy(Q, transposed, sizeof Q);
    const ZelPoint3d inverseScale = {1 / ZelPoint3d_magnitude({m[0], m[1], m[2]}),
                                     1 / ZelPoint3d_magnitude({m[4], m[5], m[6]}),
                                     1 / ZelPoint3d_magnitude({m[8], m[9], m[10]})};
    ZelTransform_getMatrix(ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0}, inverseScale), S);
    ZelTransform_multiplyMatrices4x4(T, Q, inverse);
    ZelTransform_multiplyMatrices4x4(inverse, S, inverse);
    ZelTransform_multiplyMatrices4x4(inverse, S, inverse);
}

void ZelTransform_getBillboardMatrix(ZelInteger imageWidth, ZelInteger imageHeight, ZelReal translationX,
                                     ZelReal translationY, ZelInteger viewportWidth, ZelInteger viewportHeight,
                                     float *matrix)
{
    if (!matrix)
        return;
    std::memcpy(matrix, identityMatrix, sizeof identityMatrix);
    if (viewportWidth <= 0) {
        ZEL_LOG("Viewport width %lld is not positive; using the identity matrix.",
                static_cast<long long>(viewportWidth));
        return;
    }
    const double W = static_cast<double>(viewportWidth);
    matrix[0] = static_cast<float>(2.0 * static_cast<double>(imageWidth) / W);
    // An image without width has no height either (rather than 0/0).
    matrix[5] = imageWidth == 0 ? 0.f : matrix[0] * static_cast<float>(imageHeight) / static_cast<float>(imageWidth);
    // Both coordinates snap to the grid of W pixels, the vertical one in units
    // of the width too.
    matrix[12] = static_cast<float>(std::floor((translationX + 1) / 2 * W) / W * 2 - 1);
    matrix[13] = static_cast<float>(std::floor((translationY + 1) / 2 * W) / W * 2 - 1);
    // An odd dimension moves the image by half a pixel (1/W, a pixel being
    // 2/W wide) so its texels land on pixel centers. Vertically the grid is
    // snapped from -1 while the viewport's bottom edge lies at -H/W, so the
    // half-pixel offset depends on whether W − H is odd: an odd height moves
    // y down and an odd width moves it back up (both odd: no net offset).
    // Horizontally the grid is counted from the viewport's left edge, so the
    // viewport's width needs no adjustment of x.
    const double halfPixel = 1.0 / W;
    auto shift = [](float &value, double by) { value = static_cast<float>(static_cast<double>(value) + by); };
    if (imageWidth % 2 != 0)
        shift(matrix[12], halfPixel);
    if (imageHeight % 2 != 0)
        shift(matrix[13], -halfPixel);
    if (viewportHeight % 2 != 0)
        shift(matrix[13], -halfPixel);
    if (viewportWidth % 2 != 0)
        shift(matrix[13], halfPixel);
}

ZelPoint4d ZelTransform_quaternionFromBasis(const float *b)
{
    if (!b)
        return {0, 0, 0, 1};
    // The basis vectors are read as the rows of the rotation.
    const float w = static_cast<float>(std::sqrt(static_cast<double>(1 + b[0] + b[4] + b[8])) / 2);
    return {(b[7] - b[5]) / (4 * w), (b[2] - b[6]) / (4 * w), (b[3] - b[1]) / (4 * w), w};
}

// Contract operations of ZelTransform

ZelTransform ZelTransform_makeFromJson(struct json_object *json)
{
    if (!json_object_is_type(json, json_type_object))
        return ZelTransform_makeIdentity();
    if (json_object *target = zel::json::member(json, "target")) {
        json_object *up = zel::json::member(json, "upDirection");
        return ZelTransform_makeFromTarget(read3(zel::json::member(json, "translation")), read3(target),
                                           up ? read3(up) : ZelPoint3d{0, 1, 0});
    }
    ZelTransform t = ZelTransform_makeIdentity();
    // A rotation given without "scale" leaves the scale at (0, 0, 0).
    if (json_object *quaternion = zel::json::member(json, "quaternionRotation"))
        t = ZelTransform_makeQuaternion({0, 0, 0}, read4(quaternion), {0, 0, 0});
    else if (json_object *euler = zel::json::member(json, "eulerRotation"))
        t = ZelTransform_makeEuler({0, 0, 0}, read3(euler), {0, 0, 0});
    if (json_object *translation = zel::json::member(json, "translation"))
        t.translation = read3(translation);
    if (json_object *scale = zel::json::member(json, "scale"))
        t.scale = read3(scale);
    return t;
}

struct json_object *ZelTransform_getJson(ZelTransform t)
{
    if (ZelTransform_isIdentity(t))
        return zel::json::newString("identity");
    json_object *json = json_object_new_object();
    json_object_object_add(json, "translation", jsonArray(t.translation));
    if (t.type == ZelTransformTypeQuaternion) {
        json_object_object_add(json, "quaternionRotation",
                               jsonArray({t.quaternionRotation.x, t.quaternionRotation.y, t.quaternionRotation.z,
                                          t.quaternionRotation.w}));
    } else if (t.type == ZelTransformTypeTargeted) {
        json_object_object_add(json, "target", jsonArray(t.targeted.target));
        json_object_object_add(json, "upDirection", jsonArray(t.targeted.upDirection));
    } else {
        json_object_object_add(json, "eulerRotation", jsonArray(t.eulerRotation));
    }
    if (t.type != ZelTransformTypeTargeted)
        json_object_object_add(json, "scale", jsonArray(t.scale));
    return json;
}

char *ZelTransform_getSummary(ZelTransform t)
{
    if (ZelTransform_isIdentity(t))
        return ZelText_format("identity transform (no change)");
    if (t.type == ZelTransformTypeTargeted)
        return ZelText_format("position (%g, %g, %g)<br>target (%g, %g, %g)<br>up (%g, %g, %g)", t.translation.x,
                              t.translation.y, t.translation.z, t.targeted.target.x, t.targeted.target.y,
                              t.targeted.target.z, t.targeted.upDirection.x, t.targeted.upDirection.y,
                              t.targeted.upDirection.z);
    char *rotation;
    if (t.type == ZelTransformTypeQuaternion) {
        const ZelPoint4d &q = t.quaternionRotation;
        rotation = ZelText_format("(%g, %g, %g, %g) quaternion", q.x, q.y, q.z, q.w);
    } else {
        const float degreesPerRadian = 57.29578f;
        rotation = ZelText_format("(%g°, %g°, %g°) euler", t.eulerRotation.x * degreesPerRadian,
                                  t.eulerRotation.y * degreesPerRadian, t.eulerRotation.z * degreesPerRadian);
    }
    char *summary =
        ZelText_format("translation (%g, %g, %g)<br>rotation %s<br>scale (%g, %g, %g)", t.translation.x,
                       t.translation.y, t.translation.z, rotation ? rotation : "", t.scale.x, t.scale.y, t.scale.z);
    std::free(rotation);
    return summary;
}

ZelTransform ZelTransform_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelTransform_makeFromJson>(text);
}

char *ZelTransform_getString(ZelTransform t) { return zel::json::getString<ZelTransform_getJson>(t); }
void ZelTransform_retain(ZelTransform) {}
void ZelTransform_release(ZelTransform) {}

const char ZelTransform__moduleDetails[] =
    "{\"title\":\"3D Transform\",\"description\":\"A 3D transformation (scale, rotation, translation).\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZelInteger\",\"ZelPoint3d\",\"ZelPoint4d\","
    "\"ZelText\",\"ZelTransform2d\"]}";

ZEL_TYPE_MODULE(ZelTransform)

// ZelTransform2d

ZelTransform2d ZelTransform2d_make(ZelPoint2d translation, ZelReal rotation, ZelPoint2d scale)
{
    return {translation, rotation, scale};
}

ZelTransform2d ZelTransform2d_makeIdentity(void) { return {{0, 0}, 0, {1, 1}}; }

uint64_t ZelTransform2d_isIdentity(ZelTransform2d t)
{
    return small(t.translation.x) && small(t.translation.y) && small(static_cast<double>(t.scale.x) - 1) &&
           small(static_cast<double>(t.scale.y) - 1) && small(t.rotation);
}

ZelTransform2d ZelTransform2d_makeFromJson(struct json_object *json)
{
    ZelTransform2d t = ZelTransform2d_makeIdentity();
    if (json_object *rotation = zel::json::member(json, "rotation"))
        t.rotation = ZelReal_makeFromJson(rotation);
    if (json_object *translation = zel::json::member(json, "translation"))
        t.translation = {readElement(translation, 0), readElement(translation, 1)};
    if (json_object *scale = zel::json::member(json, "scale"))
        t.scale = {readElement(scale, 0), readElement(scale, 1)};
    return t;
}

struct json_object *ZelTransform2d_getJson(ZelTransform2d t)
{
    if (ZelTransform2d_isIdentity(t))
        return zel::json::newString("identity");
    json_object *json = json_object_new_object();
    json_object *translation = json_object_new_array();
    json_object_array_add(translation, zel::json::newReal(t.translation.x));
    json_object_array_add(translation, zel::json::newReal(t.translation.y));
    json_object_object_add(json, "translation", translation);
    json_object_object_add(json, "rotation", zel::json::newReal(t.rotation));
    json_object *scale = json_object_new_array();
    json_object_array_add(scale, zel::json::newReal(t.scale.x));
    json_object_array_add(scale, zel::json::newReal(t.scale.y));
    json_object_object_add(json, "scale", scale);
    return json;
}

char *ZelTransform2d_getSummary(ZelTransform2d t)
{
    if (ZelTransform2d_isIdentity(t))
        return ZelText_format("identity transform (no change)");
    return ZelText_format("translation (%g, %g)<br>rotation %g°<br>scale (%g, %g)", t.translation.x, t.translation.y,
                          t.rotation * 180 / 3.141592653589793, t.scale.x, t.scale.y);
}

ZelTransform2d ZelTransform2d_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelTransform2d_makeFromJson>(text);
}

char *ZelTransform2d_getString(ZelTransform2d t) { return zel::json::getString<ZelTransform2d_getJson>(t); }
void ZelTransform2d_retain(ZelTransform2d) {}
void ZelTransform2d_release(ZelTransform2d) {}

const char ZelTransform2d__moduleDetails[] =
    "{\"title\":\"2D Transform\",\"description\":\"A 2D transformation (scale, rotation, translation).\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZelPoint2d\",\"ZelReal\",\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelTransform2d)
