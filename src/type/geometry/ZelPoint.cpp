/*
 * Implements the three point types through templates that view a point as a run of floats, so one
 * reader, writer, summariser and random drawer serve the 2-, 3- and 4-component types.
 * ZEL_POINT_DEFINE stamps those operations out per type, with the text forms going through JSON.
 * The rest is single-precision vector arithmetic and normalisation, plus rectangle and box
 * combining. Rectangles and boxes are stored as center and size; intersection, union and
 * encapsulation convert them to edges, compare those, and rebuild a center and a size.
 */
#include "type/geometry/ZelPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/geometry/ZelJsonRead.h"

namespace {

// Components in storage order, for the code shared by the three point types.
template <typename T>
constexpr int componentCount = sizeof(T) / sizeof(float);

// Keys follow storage order; componentCount is 2, 3 or 4, so at most the first four are used.
constexpr const char *componentKeys[] = {"x", "y", "z", "w"};

template <typename T>
float *components(T &point)
{
    // Relies on each point struct holding only float members, so member i is float i: sizeof gives
    // 2 for ZelPoint2d, 3 for ZelPoint3d and 4 for ZelPoint4d.
    return reinterpret_cast<float *>(&point);
}

template <typename T>
const float *components(const T &point)
{
    return reinterpret_cast<const float *>(&point);
}

template <typename T>
T readPoint(json_object *json)
{
    // Zero-initialised, so any component neither scanned nor found as a member reads as 0.
    T point{};
    float *c = components(point);
    // For a 2D point, "0.5, -1" gives (0.5, -1). In "1 2" the comma the format needs is missing,
    // so the scan stops after x and gives (1, 0).
    if (json_object_is_type(json, json_type_string)) {
        // Components the scan does not reach stay 0.
        const char *text = json_object_get_string(json);
        if constexpr (componentCount<T> == 2)
            std::sscanf(text, "%g, %g", &c[0], &c[1]);
        else if constexpr (componentCount<T> == 3)
            std::sscanf(text, "%g, %g, %g", &c[0], &c[1], &c[2]);
        else
            std::sscanf(text, "%g, %g, %g, %g", &c[0], &c[1], &c[2], &c[3]);
        // A string never falls through to the member lookup below.
        return point;
    }
    // For an object, each key present sets its component. Any other JSON kind, such as a number or
    // an array, finds no members and reads as all zeros.
    for (int i = 0; i < componentCount<T>; ++i)
        if (json_object *value = zel::json::member(json, componentKeys[i]))
            c[i] = static_cast<float>(ZelReal_makeFromJson(value));
    return point;
}

template <typename T>
json_object *writePoint(const T &point)
{
    // Writes exactly componentCount members, so a 2D point has only "x" and "y".
    json_object *json = json_object_new_object();
    const float *c = components(point);
    for (int i = 0; i < componentCount<T>; ++i)
        json_object_object_add(json, componentKeys[i], zel::json::newReal(c[i]));
    return json;
}

template <typename T>
char *summarise(const T &point)
{
    const float *c = components(point);
    // The same comma-separated form the string branch of readPoint scans, so (0.5, -1) gives "0.5,
    // -1".
    if constexpr (componentCount<T> == 2)
        return ZelText_format("%g, %g", c[0], c[1]);
    else if constexpr (componentCount<T> == 3)
        return ZelText_format("%g, %g, %g", c[0], c[1], c[2]);
    else
        return ZelText_format("%g, %g, %g, %g", c[0], c[1], c[2], c[3]);
}

// Draws x first, then y, z, w.
template <typename T, typename Draw>
T randomPoint(const T &minimum, const T &maximum, Draw draw)
{
    T point{};
    float *c = components(point);
    for (int i = 0; i < componentCount<T>; ++i)
        c[i] = static_cast<float>(draw(components(minimum)[i], components(maximum)[i]));
    return point;
}

struct Edges {
    float left, right, bottom, top;
};

// Edges computed in double precision and stored as single.
Edges edgesOf(const ZelRectangle &r)
{
    // Center 1 and size 4 give left -1 and right 3.
    return {static_cast<float>(static_cast<double>(r.center.x) - static_cast<double>(r.size.x) / 2.0),
            static_cast<float>(static_cast<double>(r.center.x) + static_cast<double>(r.size.x) / 2.0),
            static_cast<float>(static_cast<double>(r.center.y) - static_cast<double>(r.size.y) / 2.0),
            static_cast<float>(static_cast<double>(r.center.y) + static_cast<double>(r.size.y) / 2.0)};
}

}  // namespace

// Retain and release are empty because points hold nothing on the heap. The seeded variant wraps
// ZelReal_randomWithState in a lambda that captures the caller's state pointer, so each draw works
// on the caller's three-word array.
#define ZEL_POINT_DEFINE(T)                                                                               \
    T T##_makeFromJson(struct json_object *json) { return readPoint<T>(json); }                           \
    struct json_object *T##_getJson(T value) { return writePoint(value); }                                \
    char *T##_getSummary(T value) { return summarise(value); }                                            \
    T T##_makeFromString(const char *text) { return zel::json::makeFromString<T##_makeFromJson>(text); }  \
    char *T##_getString(T value) { return zel::json::getString<T##_getJson>(value); }                     \
    void T##_retain(T) {}                                                                                 \
    void T##_release(T) {}                                                                                \
    T T##_random(T minimum, T maximum) { return randomPoint(minimum, maximum, ZelReal_random); }          \
    T T##_randomWithState(unsigned short state[3], T minimum, T maximum)                                  \
    {                                                                                                     \
        return randomPoint(minimum, maximum,                                                              \
                           [state](double a, double b) { return ZelReal_randomWithState(state, a, b); }); \
    }                                                                                                     \
    ZEL_TYPE_MODULE(T)

ZEL_POINT_DEFINE(ZelPoint2d)
ZEL_POINT_DEFINE(ZelPoint3d)
ZEL_POINT_DEFINE(ZelPoint4d)

const char ZelPoint2d__moduleDetails[] =
    "{\"title\":\"2D Point\",\"description\":\"A floating-point 2-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelReal\",\"ZelText\"]}";
const char ZelPoint3d__moduleDetails[] =
    "{\"title\":\"3D Point\",\"description\":\"A floating-point 3-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelBoolean\",\"ZelReal\",\"ZelText\"]}";
const char ZelPoint4d__moduleDetails[] =
    "{\"title\":\"4D Point\",\"description\":\"A floating-point 4-dimensional Cartesian spatial location.\","
    "\"keywords\":[\"coordinate\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelReal\",\"ZelText\"]}";

ZelPoint2d ZelPoint2d_make(float x, float y) { return {x, y}; }
ZelPoint3d ZelPoint3d_make(float x, float y, float z) { return {x, y, z}; }
ZelPoint4d ZelPoint4d_make(float x, float y, float z, float w) { return {x, y, z, w}; }

// The tolerance is absolute and strict: a difference of exactly 0.00001 is unequal, however large
// the coordinates.
uint64_t ZelPoint2d_areEqual(ZelPoint2d a, ZelPoint2d b)
{
    return std::fabs(a.x - b.x) < 0.00001 && std::fabs(a.y - b.y) < 0.00001;
}

ZelPoint2d ZelPoint2d_multiply(ZelPoint2d a, float s) { return {a.x * s, a.y * s}; }
ZelPoint3d ZelPoint3d_multiply(ZelPoint3d a, float s) { return {a.x * s, a.y * s, a.z * s}; }
ZelPoint3d ZelPoint3d_add(ZelPoint3d a, ZelPoint3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ZelPoint3d ZelPoint3d_subtract(ZelPoint3d a, ZelPoint3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// (1, 0, 0) × (0, 1, 0) gives (0, 0, 1).
ZelPoint3d ZelPoint3d_crossProduct(ZelPoint3d u, ZelPoint3d v)
{
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// Summed in single precision, so a component above about 1.8e19 makes the result infinite.
float ZelPoint3d_squaredMagnitude(ZelPoint3d a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

float ZelPoint3d_magnitude(ZelPoint3d a) { return std::sqrt(ZelPoint3d_squaredMagnitude(a)); }

namespace {

// Components so large that their squares overflow would all divide to 0, and
// components so small that their squares vanish would give 0/0. Such vectors
// are first brought near 1 by their largest component's power of two (an
// exact scaling); every other vector is left as it is, so its result is the
// plain division.
template <typename T>
T scaledIntoRange(T a, float squaredLength)
{
    // Only lengths whose square overflows or falls below the smallest normal float are rescaled.
    // For (3e20, 4e20, 0) the square is infinite; scaled by the same power of two, the components
    // keep their 3:4 ratio and normalise to (0.6, 0.8, 0).
    if (std::isfinite(squaredLength) && squaredLength >= std::numeric_limits<float>::min())
        return a;
    float *c = components(a);
    float largest = 0;
    for (int i = 0; i < componentCount<T>; ++i) {
        if (!std::isfinite(c[i]))
            return a;  // an infinite or undefined component has no direction to keep
        largest = std::max(largest, std::fabs(c[i]));
    }
    if (largest == 0)
        return a;  // the zero vector has no direction either
    int exponent = 0;
    // frexp gives largest = m·2^exponent with m in [0.5, 1), so after the scaling the largest
    // component lies in [0.5, 1).
    std::frexp(largest, &exponent);
    for (int i = 0; i < componentCount<T>; ++i)
        c[i] = std::ldexp(c[i], -exponent);
    return a;
}

}  // namespace

// A zero vector passes through unscaled and is then divided by its length 0, giving NaN in each
// component.
ZelPoint3d ZelPoint3d_normalize(ZelPoint3d a)
{
    a = scaledIntoRange(a, ZelPoint3d_squaredMagnitude(a));
    float magnitude = ZelPoint3d_magnitude(a);
    return {a.x / magnitude, a.y / magnitude, a.z / magnitude};
}

ZelPoint4d ZelPoint4d_normalize(ZelPoint4d a)
{
    // The 4D squared length is summed inline, in the same way as for 3D; (0, 0, 0, 2) normalises
    // to (0, 0, 0, 1).
    a = scaledIntoRange(a, a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
    float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
    return {a.x / length, a.y / length, a.z / length, a.w / length};
}

ZelRectangle ZelRectangle_make(float centerX, float centerY, float width, float height)
{
    return {{centerX, centerY}, {width, height}};
}

ZelRectangle ZelPoint2d_rectangleIntersection(ZelRectangle a, ZelRectangle b)
{
    const Edges ea = edgesOf(a), eb = edgesOf(b);
    // The tolerance is added in single precision.
    const float tolerance = 0.00001f;
    // Edges at 0…2 and 1…3 overlap. Neither test fires, and the steps below give left 1 and right
    // 2, so center 1.5 and width 1.
    if (eb.left + tolerance > ea.right || ea.left + tolerance > eb.right || eb.bottom + tolerance > ea.top ||
        ea.bottom + tolerance > eb.top)
        return {{0, 0}, {0, 0}};
    float left = std::max(ea.left, eb.left);
    float right = std::min(ea.right, eb.right);
    float bottom = std::max(ea.bottom, eb.bottom);
    float top = std::min(ea.top, eb.top);
    // Back from edges to center and size.
    return {{(left + right) / 2, (bottom + top) / 2}, {right - left, top - bottom}};
}

ZelRectangle ZelPoint2d_rectangleUnion(ZelRectangle a, ZelRectangle b)
{
    // Edges in double precision: center - size / 2 and center + size / 2.
    auto low = [](float center, float size) { return static_cast<double>(center) - static_cast<double>(size) / 2.0; };
    auto high = [](float center, float size) { return static_cast<double>(center) + static_cast<double>(size) / 2.0; };
    // Centers (0, 0) and (3, 0) with sizes (2, 2) give edges -1 and 4, so center x 1.5 and width
    // 5.
    double left = std::min(low(a.center.x, a.size.x), low(b.center.x, b.size.x));
    double right = std::max(high(a.center.x, a.size.x), high(b.center.x, b.size.x));
    double bottom = std::min(low(a.center.y, a.size.y), low(b.center.y, b.size.y));
    double top = std::max(high(a.center.y, a.size.y), high(b.center.y, b.size.y));
    // The average and difference are taken in double and only then rounded to float.
    return {{static_cast<float>((left + right) / 2), static_cast<float>((bottom + top) / 2)},
            {static_cast<float>(right - left), static_cast<float>(top - bottom)}};
}

ZelBox ZelBox_make(ZelPoint3d center, ZelPoint3d size) { return {center, size}; }

ZelBox ZelBox_makeWithPoints(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax)
{
    // Each center is the midpoint and each size the span; for example, xmin 1 and xmax 5 give
    // center 3 and size 4.
    return {{(xmin + xmax) / 2, (ymin + ymax) / 2, (zmin + zmax) / 2}, {xmax - xmin, ymax - ymin, zmax - zmin}};
}

ZelBox ZelBox_encapsulate(ZelBox a, ZelBox b)
{
    // Unlike rectangleUnion, the edges here are computed in single precision.
    auto low = [](float center, float size) { return center - size * 0.5f; };
    auto high = [](float center, float size) { return center + size * 0.5f; };
    // On the x axis, centers 0 and 5 with size 2 give -1…6, so center 2.5 and size 7; the other
    // axes are handled independently.
    return ZelBox_makeWithPoints(std::min(low(a.center.x, a.size.x), low(b.center.x, b.size.x)),
                                 std::max(high(a.center.x, a.size.x), high(b.center.x, b.size.x)),
                                 std::min(low(a.center.y, a.size.y), low(b.center.y, b.size.y)),
                                 std::max(high(a.center.y, a.size.y), high(b.center.y, b.size.y)),
                                 std::min(low(a.center.z, a.size.z), low(b.center.z, b.size.z)),
                                 std::max(high(a.center.z, a.size.z), high(b.center.z, b.size.z)));
}
