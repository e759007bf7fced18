#include "type/ZelInteger.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"

const char ZelInteger__moduleDetails[] =
    "{\"title\":\"Integer\",\"description\":\"A signed 64-bit integer.\",\"keywords\":[\"number\",\"signed\"],"
    "\"version\":\"1.0.0\"}";

namespace {

// Truncates toward zero, saturating at the 64-bit limits; NaN gives 0.
ZelInteger fromReal(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<ZelInteger>(value);
}

}  // namespace

ZelInteger ZelInteger_makeFromJson(struct json_object *json)
{
    switch (json_object_get_type(json)) {
    case json_type_int:
        return json_object_get_int64(json);
    case json_type_double:
        return fromReal(json_object_get_double(json));
    case json_type_boolean:
        return json_object_get_boolean(json) ? 1 : 0;
    case json_type_string:
        // A leading decimal number; strtoll saturates out-of-range values at
        // the 64-bit limits and gives 0 when there is no number.
        return std::strtoll(json_object_get_string(json), nullptr, 10);
    default:
        return 0;
    }
}

struct json_object *ZelInteger_getJson(ZelInteger value) { return json_object_new_int64(value); }

char *ZelInteger_getSummary(ZelInteger value) { return zel::json::toStringAndPut(ZelInteger_getJson(value)); }

ZelInteger ZelInteger_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelInteger_makeFromJson>(text);
}

char *ZelInteger_getString(ZelInteger value) { return zel::json::getString<ZelInteger_getJson>(value); }

void ZelInteger_retain(ZelInteger) {}

void ZelInteger_release(ZelInteger) {}

ZelInteger ZelInteger_min(const ZelInteger *values, uint64_t count)
{
    if (count == 0 || !values)
        return 0;
    ZelInteger result = INT64_MAX;
    for (uint64_t i = 0; i < count; ++i)
        if (values[i] < result)
            result = values[i];
    return result;
}

ZelInteger ZelInteger_max(const ZelInteger *values, uint64_t count)
{
    if (count == 0 || !values)
        return 0;
    ZelInteger result = INT64_MIN;
    for (uint64_t i = 0; i < count; ++i)
        if (values[i] > result)
            result = values[i];
    return result;
}

ZelInteger ZelInteger_wrap(ZelInteger value, ZelInteger minimum, ZelInteger maximum)
{
    // Computed in 128 bits so that no span or difference overflows.
    const __int128 span = static_cast<__int128>(maximum) - minimum + 1;
    if (span == 0)  // minimum is maximum + 1: no range to wrap into
        return minimum;
    __int128 result = value;
    if (value > maximum)
        result = minimum + (static_cast<__int128>(value) - maximum - 1) % span;
    else if (value < minimum)
        result = maximum + (static_cast<__int128>(value) - minimum + 1) % span;
    return static_cast<ZelInteger>(result);
}

uint32_t ZelInteger_arc4random_uniform(uint32_t bound)
{
    if (bound < 2)
        return 0;
    const uint32_t minimum = static_cast<uint32_t>(-bound) % bound;  // 2^32 mod bound
    uint32_t r;
    do
        r = arc4random();
    while (r < minimum);
    return r % bound;
}

ZelInteger ZelInteger_random(ZelInteger minimum, ZelInteger maximum)
{
    if (minimum == maximum)
        return minimum;
    const ZelInteger low = minimum < maximum ? minimum : maximum;
    const ZelInteger high = minimum < maximum ? maximum : minimum;
    // The span is passed as an unsigned 32-bit number: its higher bits are dropped.
    const uint32_t span = static_cast<uint32_t>(static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1);
    return static_cast<ZelInteger>(static_cast<uint64_t>(low) + ZelInteger_arc4random_uniform(span));
}

void ZelInteger_setRandomState(unsigned short state[3], uint64_t seed)
{
    if (!state)
        return;
    state[0] = static_cast<unsigned short>(seed & 0xffff);
    state[1] = static_cast<unsigned short>((seed >> 16) & 0xffff);
    state[2] = static_cast<unsigned short>((seed >> 32) & 0xffff);
}

ZelInteger ZelInteger_randomWithState(unsigned short state[3], ZelInteger minimum, ZelInteger maximum)
{
    if (minimum == maximum)
        return minimum;
    if (!state) {
        ZEL_LOG("Error: no random state.");
        return minimum;
    }
    const ZelInteger low = minimum < maximum ? minimum : maximum;
    const ZelInteger high = minimum < maximum ? maximum : minimum;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;  // 0 means 2^64
    if (span != 0 && span <= 2147483648u) {
        const int64_t limit = static_cast<int64_t>((2147483648u / span) * span);
        int64_t r;
        do
            r = jrand48(state);
        while (r < 0 || r >= limit);
        return static_cast<ZelInteger>(static_cast<uint64_t>(low) + static_cast<uint64_t>(r) % span);
    }
    // Spans wider than 2^31 values: one 64-bit draw from two 32-bit words of
    // the same generator, rejected while it falls in the incomplete last block
    // (less than half the draws), at most 64 times; after that the last draw is
    // taken modulo the span. So the call always ends, stays in range, and the
    // same seed still gives the same sequence.
    const uint64_t rejectBelow = span == 0 ? 0 : (0 - span) % span;  // 2^64 mod span
    uint64_t r = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const uint64_t upper = static_cast<uint32_t>(jrand48(state));
        const uint64_t lower = static_cast<uint32_t>(jrand48(state));
        r = upper << 32 | lower;
        if (r >= rejectBelow)
            break;
    }
    const uint64_t offset = span == 0 ? r : r % span;
    return static_cast<ZelInteger>(static_cast<uint64_t>(low) + offset);
}

ZEL_TYPE_MODULE(ZelInteger)
