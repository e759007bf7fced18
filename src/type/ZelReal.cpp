/*
 * Gives the ZelReal double its JSON, text and summary forms, plus the numeric helpers the generic
 * nodes call. Reading goes through ZelReal_makeFromJson, which makeFromString reaches after
 * parsing. Writing goes through zel::json::newReal, so every real prints in the shared "%f" shape.
 * The rest are stateless arithmetic, range and random helpers that return 0 for empty input rather
 * than failing.
 */
#include "type/ZelReal.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "type/TypeModuleOf.h"
#include "type/ZelInteger.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/list/ZelList_ZelReal.h"

const char ZelReal__moduleDetails[] =
    "{\"title\":\"Real\",\"description\":\"A floating-point number.\",\"keywords\":[\"double\",\"float\",\"number\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelReal\",\"ZelInteger\",\"ZelText\"]}";

ZelReal ZelReal_makeFromJson(struct json_object *json)
{
    switch (json_object_get_type(json)) {
    case json_type_double:
    case json_type_int:
        return json_object_get_double(json);
    case json_type_boolean:
        return json_object_get_boolean(json) ? 1 : 0;
    case json_type_string: {
        double value = 0;
        // sscanf reads only a leading number, so "3.5abc" gives 3.5 and "abc" gives 0.
        if (std::sscanf(json_object_get_string(json), "%lf", &value) != 1)
            return 0;
        return value;
    }
    // Null, objects and arrays give 0; json_object_get_type reports a null object as
    // json_type_null.
    default:
        return 0;
    }
}

struct json_object *ZelReal_getJson(ZelReal value) { return zel::json::newReal(value); }

// "%g" keeps six significant digits, so 1234567.0 summarises as "1.23457e+06".
char *ZelReal_getSummary(ZelReal value) { return ZelText_format("%g", value); }

ZelReal ZelReal_makeFromString(const char *text) { return zel::json::makeFromString<ZelReal_makeFromJson>(text); }

char *ZelReal_getString(ZelReal value) { return zel::json::getString<ZelReal_getJson>(value); }

void ZelReal_retain(ZelReal) {}

void ZelReal_release(ZelReal) {}

// The tolerance is absolute: 1.000005 equals 1, but 1.00002 does not.
uint64_t ZelReal_areEqual(ZelReal a, ZelReal b) { return std::fabs(a - b) < 0.00001 ? 1 : 0; }

ZelReal ZelReal_min(const ZelReal *values, uint64_t count)
{
    if (count == 0 || !values)
        return 0;
    // Starting at DBL_MAX lets the first finite entry replace it, and the negated test also
    // replaces on ties.
    ZelReal result = DBL_MAX;
    for (uint64_t i = 0; i < count; ++i)
        if (!(values[i] > result))
            result = values[i];
    return result;
}

ZelReal ZelReal_max(const ZelReal *values, uint64_t count)
{
    if (count == 0 || !values)
        return 0;
    ZelReal result = -DBL_MAX;
    for (uint64_t i = 0; i < count; ++i)
        if (!(values[i] < result))
            result = values[i];
    return result;
}

ZelReal ZelReal_average(ZelList_ZelReal values)
{
    const uint64_t count = ZelListGetCount_ZelReal(values);
    if (count == 0)
        return 0;
    ZelReal sum = 0;
    for (uint64_t i = 1; i <= count; ++i)
        sum += ZelListGetValue_ZelReal(values, i);
    return sum / static_cast<double>(count);
}

ZelReal ZelReal_wrap(ZelReal value, ZelReal minimum, ZelReal maximum)
{
    // Wraps by the range width: with 0 to 360, 370 gives 0 + fmod(10, 360) = 10 and -10 gives 360
    // - 10 = 350; a value equal to either bound is kept.
    if (value > maximum)
        return minimum + std::fmod(value - maximum, maximum - minimum);
    if (value < minimum)
        return maximum - std::fmod(minimum - value, maximum - minimum);
    return value;
}

ZelReal ZelReal_random(ZelReal minimum, ZelReal maximum)
{
    // The drawn integer is divided by 2147483647 to make a fraction of the range; with 0 to 10,
    // 1073741823 gives about 5.
    return static_cast<double>(ZelInteger_random(0, 2147483647)) / 2147483647.0 * (maximum - minimum) + minimum;
}

ZelReal ZelReal_randomWithState(unsigned short state[3], ZelReal minimum, ZelReal maximum)
{
    return static_cast<double>(ZelInteger_randomWithState(state, 0, 2147483647)) / 2147483647.0 * (maximum - minimum) +
           minimum;
}

ZelReal ZelReal_clamp(ZelReal value, ZelReal minimum, ZelReal maximum)
{
    // fmax and fmin drop a NaN argument, so a NaN value comes back as minimum.
    return std::fmin(std::fmax(value, minimum), maximum);
}

ZelReal ZelReal_makeNonzero(ZelReal value)
{
    // copysign keeps the sign, so 0.0000004 gives 0.000001 and -0.0 gives -0.000001.
    if (std::fabs(value) < 0.000001)
        return std::copysign(0.000001, value);
    return value;
}

ZelReal ZelReal_add(ZelReal a, ZelReal b) { return a + b; }

ZelReal ZelReal_subtract(ZelReal a, ZelReal b) { return a - b; }

ZelReal ZelReal_scale(ZelReal a, ZelReal b) { return a * b; }

ZelReal ZelReal_divide(ZelReal a, ZelReal b) { return a / b; }

ZelReal ZelReal_Absolute(ZelReal a) { return std::fabs(a); }

ZEL_TYPE_MODULE(ZelReal)
