/*
 * Reads, writes and converts RGBA colors held as four floats. JSON input may be a hex string, a
 * comma-separated list of numbers, or an object whose r, g, b and a members are read as reals.
 * Output is always an object of four reals printed through zel::json::newReal. HSL conversions
 * both ways use hue in turns and run in single precision, and hex output clamps each component to
 * 0..1 before scaling it to a byte.
 */
#include "type/color/ZelColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelReal.h"
#include "type/color/ZelList_ZelColor.h"
#include "type/geometry/ZelJsonRead.h"

namespace {

// Takes the byte at shift and scales it to 0..1: in "#ff8000", shift 8 picks 0x80, giving 128 /
// 255 ≈ 0.502.
float byteComponent(long value, int shift) { return static_cast<float>(((value >> shift) & 0xff) / 255.0); }
// A single hex digit d stands for the byte dd, which is 17 × d: "f" gives 1 and "8" gives 136 /
// 255 ≈ 0.533.
float digitComponent(long value, int shift) { return static_cast<float>(((value >> shift) & 0xf) * 17 / 255.0); }

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa"; any other length is (0, 0, 0, 0).
ZelColor readHex(const char *text)
{
    const size_t length = std::strlen(text);  // counts the "#"
    const long v = std::strtol(text + 1, nullptr, 16);
    switch (length) {
    case 4:
        return {digitComponent(v, 8), digitComponent(v, 4), digitComponent(v, 0), 1};
    case 5:
        return {digitComponent(v, 12), digitComponent(v, 8), digitComponent(v, 4), digitComponent(v, 0)};
    case 7:
        return {byteComponent(v, 16), byteComponent(v, 8), byteComponent(v, 0), 1};
    case 9:
        return {byteComponent(v, 24), byteComponent(v, 16), byteComponent(v, 8), byteComponent(v, 0)};
    default:
        return {0, 0, 0, 0};
    }
}

// One of the three hue segments of the HSL to RGB conversion, in single precision.
float hue(float m1, float m2, float t)
{
    // Wraps t by one turn. The ranges below are the rising first sixth, the plateau at m2 up to
    // one half, the falling stretch to two thirds, and m1 after that.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 0.16666667f)
        return m1 + (m2 - m1) * 6 * t;
    if (t < 0.5f)
        return m2;
    if (t < 0.6666667f)
        return m1 + (m2 - m1) * (0.6666667f - t) * 6;
    return m1;
}

// Clamps, scales and truncates toward zero: 0.5 gives 127.5, written as 127.
int hexByte(float component) { return static_cast<int>(ZelReal_clamp(component, 0, 1) * 255); }

}  // namespace

ZelColor ZelColor_makeFromJson(struct json_object *json)
{
    ZelColor color{0, 0, 0, 0};
    if (json_object_is_type(json, json_type_string)) {
        const char *text = json_object_get_string(json);
        if (text[0] == '#')
            return readHex(text);
        // Components the scan does not fill keep 0, alpha 1.
        color.a = 1;
        // The spaces in the format match any whitespace, so "1,0.5" and "1, 0.5" both give (1,
        // 0.5, 0, 1).
        std::sscanf(text, "%g, %g, %g, %g", &color.r, &color.g, &color.b, &color.a);
        return color;
    }
    // Absent members stay 0, alpha included.
    float *components[] = {&color.r, &color.g, &color.b, &color.a};
    const char *keys[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i)
        if (json_object *value = zel::json::member(json, keys[i]))
            *components[i] = static_cast<float>(ZelReal_makeFromJson(value));
    return color;
}

struct json_object *ZelColor_getJson(ZelColor color)
{
    json_object *json = json_object_new_object();
    // Members are added in r, g, b, a order and print in that order with six decimals, e.g. 0.5 as
    // 0.500000.
    json_object_object_add(json, "r", zel::json::newReal(color.r));
    json_object_object_add(json, "g", zel::json::newReal(color.g));
    json_object_object_add(json, "b", zel::json::newReal(color.b));
    json_object_object_add(json, "a", zel::json::newReal(color.a));
    return json;
}

char *ZelColor_getSummary(ZelColor color)
{
    return ZelText_format("%g, %g, %g, %g", color.r, color.g, color.b, color.a);
}

ZelColor ZelColor_makeFromString(const char *text) { return zel::json::makeFromString<ZelColor_makeFromJson>(text); }

char *ZelColor_getString(ZelColor color) { return zel::json::getString<ZelColor_getJson>(color); }
void ZelColor_retain(ZelColor) {}
void ZelColor_release(ZelColor) {}

const char ZelColor__moduleDetails[] =
    "{\"title\":\"Color\",\"description\":\"A color, with component values specifying red, green, blue, and alpha "
    "(opacity).\",\"keywords\":[\"rgba\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelColor\",\"ZelReal\","
    "\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelColor)

uint64_t ZelColor_areEqual(ZelColor a, ZelColor b)
{
    return ZelReal_areEqual(a.r, b.r) && ZelReal_areEqual(a.g, b.g) && ZelReal_areEqual(a.b, b.b) &&
           ZelReal_areEqual(a.a, b.a);
}

ZelColor ZelColor_makeWithRGBA(double r, double g, double b, double a)
{
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}

ZelColor ZelColor_makeWithHSLA(double h, double s, double l, double a)
{
    ZelColor color;
    color.a = static_cast<float>(a);
    // Near-zero saturation gives a gray of the unclamped lightness, and hue is ignored.
    if (s < 0.00001) {
        color.r = color.g = color.b = static_cast<float>(l);
        return color;
    }
    // fmod keeps the sign, so 1.25 becomes 0.25 and -0.25 stays -0.25 for hue to wrap.
    const double turn = std::fmod(h, 1.0);
    // Single precision from here on.
    const float lightness = static_cast<float>(ZelReal_clamp(l, 0, 1));
    const float saturation = static_cast<float>(ZelReal_clamp(s, 0, 1));
    // For example, h 0, s 1, l 0.5 gives m2 = 0.5 + 1 - 0.5 = 1 and m1 = 0, and the three hue
    // calls below give red, about (1, 0, 0).
    const float m2 = l < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const float m1 = 2 * lightness - m2;
    // A third of a turn as a float, added in double precision.
    const double third = static_cast<double>(1.0f / 3.0f);
    color.r = hue(m1, m2, static_cast<float>(turn + third));
    color.g = hue(m1, m2, static_cast<float>(turn));
    color.b = hue(m1, m2, static_cast<float>(turn - third));
    return color;
}

void ZelColor_getRGBA(ZelColor color, double *r, double *g, double *b, double *a)
{
    if (r)
        *r = color.r;
    if (g)
        *g = color.g;
    if (b)
        *b = color.b;
    if (a)
        *a = color.a;
}

void ZelColor_getHSLA(ZelColor color, double *h, double *s, double *l, double *a)
{
    const float max = std::max({color.r, color.g, color.b});
    const float min = std::min({color.r, color.g, color.b});
    const float lightness = (max + min) / 2;
    float hueTurns = 0, saturation = 0;
    if (max != min) {
        const float d = max - min;
        saturation = lightness > 0.5f ? d / (2 - max - min) : d / (max + min);
        // Hue is found in sixths from whichever component is largest, then divided by 6: pure
        // green (0, 1, 0) gives 0 + 2 = 2, so 1/3 of a turn. The +6 keeps red-dominant hues with g
        // < b non-negative.
        if (max == color.r)
            hueTurns = (color.g - color.b) / d + (color.g < color.b ? 6 : 0);
        else if (max == color.g)
            hueTurns = (color.b - color.r) / d + 2;
        else
            hueTurns = (color.r - color.g) / d + 4;
        hueTurns /= 6;
    }
    if (h)
        *h = hueTurns;
    if (s)
        *s = saturation;
    if (l)
        *l = lightness;
    if (a)
        *a = color.a;
}

ZelText ZelColor_getHex(ZelColor color, uint64_t includeAlpha)
{
    // Ten bytes hold "#", eight hex digits and the terminator.
    char text[10];
    if (includeAlpha)
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", hexByte(color.r), hexByte(color.g), hexByte(color.b),
                      hexByte(color.a));
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x", hexByte(color.r), hexByte(color.g), hexByte(color.b));
    // For example, (1, 0.5, 0) gives "#ff7f00"; the result is a registered ZelText.
    return ZelText_make(text);
}

ZelColor ZelColor_average(ZelList_ZelColor colors)
{
    const uint64_t count = ZelListGetCount_ZelColor(colors);
    double r = 0, g = 0, b = 0, alpha = 0;
    for (uint64_t i = 1; i <= count; ++i) {
        const ZelColor c = ZelListGetValue_ZelColor(colors, i);
        // Components are weighted by alpha, so an opaque red and a fully transparent blue average
        // to red with alpha 0.5.
        r += static_cast<double>(c.r) * c.a;
        g += static_cast<double>(c.g) * c.a;
        b += static_cast<double>(c.b) * c.a;
        alpha += c.a;
    }
    // Covers empty and all-transparent lists, giving transparent black and keeping a zero count
    // out of the divisor.
    if (alpha < 0.00001)
        return {0, 0, 0, 0};
    return {static_cast<float>(r / alpha), static_cast<float>(g / alpha), static_cast<float>(b / alpha),
            static_cast<float>(alpha / static_cast<double>(count))};
}
