/*
 * Unit tests for the scalar value types, covering the boolean, integer and real types. They read
 * each type from JSON-like text and print it to allocated text, which `take` copies and frees.
 * They also cover the range helpers and random draws, both from a shared generator and from a
 * caller-held three-word seeded state. List values come back unowned, and a retain followed by a
 * release frees them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <string>

#include "TypeTestSupport.h"
#include "type/ZelBoolean.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/list/ZelList_ZelBoolean.h"
#include "type/list/ZelList_ZelReal.h"

namespace {

// The cases set the reading rules. Quoted text is false when it is empty or starts with n or f in
// either case, and true otherwise, even "0". Numbers are true when nonzero. Null, arrays, objects
// and unparsable text are false.
TEST(ZelBoolean, ReadsText)
{
    struct Case {
        const char *text;
        ZelBoolean expected;
    } cases[] = {
        {"\"no\"", 0}, {"\"False\"", 0}, {"\"f\"", 0}, {"\"N\"", 0}, {"0", 0}, {"0.0", 0}, {"", 0}, {"not json", 0},
        {"null", 0}, {"[]", 0}, {"{}", 0}, {"\"\"", 0}, {"false", 0},
        {"\"yes\"", 1}, {"\"0\"", 1}, {"1", 1}, {"2.5", 1}, {"-3", 1}, {"true", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelBoolean_makeFromString(c.text), c.expected) << c.text;
    // A null pointer reads as false instead of being dereferenced.
    EXPECT_EQ(ZelBoolean_makeFromString(nullptr), 0u);
}

TEST(ZelBoolean, WritesTrueAndFalse)
{
    // Any nonzero value prints as true, such as 7 here and 2 in the summary below.
    EXPECT_EQ(take(ZelBoolean_getString(0)), "false");
    EXPECT_EQ(take(ZelBoolean_getString(7)), "true");
    EXPECT_EQ(take(ZelBoolean_getSummary(0)), "false");
    EXPECT_EQ(take(ZelBoolean_getSummary(2)), "true");
    ZelList_ZelBoolean allowed = ZelBoolean_getAllowedValues();
    EXPECT_EQ(take(ZelList_ZelBoolean_getString(allowed)), "[false,true]");
    // Retaining and then releasing the fresh list brings its count back to zero so it is freed.
    ZelList_ZelBoolean_retain(allowed);
    ZelList_ZelBoolean_release(allowed);
}

// Fractions truncate toward zero (3.9 gives 3, -3.9 gives -3). Quoted text yields its leading
// number after spaces, with trailing words ignored. Out-of-range values saturate at INT64_MIN or
// INT64_MAX. Booleans give 1 or 0, and everything else, NaN included, gives 0.
TEST(ZelInteger, ReadsText)
{
    struct Case {
        const char *text;
        ZelInteger expected;
    } cases[] = {
        {"3", 3}, {"3.9", 3}, {"-3.9", -3}, {"\"12\"", 12}, {"\" -7 apples\"", -7}, {"\"apples\"", 0}, {"true", 1},
        {"false", 0}, {"null", 0}, {"[1]", 0}, {"", 0}, {"1e300", INT64_MAX}, {"-1e300", INT64_MIN},
        {"\"99999999999999999999999\"", INT64_MAX}, {"\"-99999999999999999999999\"", INT64_MIN},
        {"9223372036854775807", INT64_MAX}, {"NaN", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelInteger_makeFromString(c.text), c.expected) << c.text;
}

TEST(ZelInteger, WritesDecimal)
{
    EXPECT_EQ(take(ZelInteger_getString(-42)), "-42");
    EXPECT_EQ(take(ZelInteger_getSummary(-42)), "-42");
    // INT64_MIN prints with its full magnitude, although its magnitude does not fit in a positive
    // int64.
    EXPECT_EQ(take(ZelInteger_getString(INT64_MIN)), "-9223372036854775808");
}

TEST(ZelInteger, MinAndMax)
{
    const ZelInteger values[] = {4, -2, 9};
    EXPECT_EQ(ZelInteger_min(values, 3), -2);
    EXPECT_EQ(ZelInteger_max(values, 3), 9);
    // A count of 0 gives 0 for both min and max.
    EXPECT_EQ(ZelInteger_min(values, 0), 0);
    EXPECT_EQ(ZelInteger_max(values, 0), 0);
}

// Wrapping works modulo the inclusive span max-min+1. For 0..9 the span is 10, so 25 gives 5, -1
// and -11 give 9, INT64_MAX gives 7 and INT64_MIN (…808 plus 10 after mod) gives 2. The full int64
// range leaves a value unchanged, and when min exceeds max the result is min.
TEST(ZelInteger, Wrap)
{
    struct Case {
        ZelInteger value, minimum, maximum, expected;
    } cases[] = {
        {-1, 0, 9, 9}, {10, 0, 9, 0}, {25, 0, 9, 5}, {5, 0, 9, 5}, {-11, 0, 9, 9}, {-10, 0, 9, 0}, {0, 0, 9, 0},
        {9, 0, 9, 9}, {7, 3, 3, 3}, {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX}, {INT64_MAX, 0, 9, 7},
        {INT64_MIN, 0, 9, 2},
        {5, 4, 3, 4},  // no range to wrap into
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelInteger_wrap(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in " << c.minimum << "..." << c.maximum;
}

// The bounds may come in either order. (9,3) draws from 3..9 inclusive, and 500 draws are expected
// to hit all seven values.
TEST(ZelInteger, RandomStaysInRange)
{
    EXPECT_EQ(ZelInteger_random(5, 5), 5);
    std::set<ZelInteger> seen;
    for (int i = 0; i < 500; ++i) {
        ZelInteger r = ZelInteger_random(9, 3);
        ASSERT_GE(r, 3);
        ASSERT_LE(r, 9);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 7u);
    // The bound to ZelInteger_arc4random_uniform is exclusive. Bounds 0 and 1 both give 0.
    EXPECT_EQ(ZelInteger_arc4random_uniform(0), 0u);
    EXPECT_EQ(ZelInteger_arc4random_uniform(1), 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_LT(ZelInteger_arc4random_uniform(3), 3u);
}

// The 48-bit seed is split into three 16-bit words, lowest first, as the asserts on a show.
TEST(ZelInteger, SameSeedGivesSameSequence)
{
    unsigned short a[3], b[3], c[3];
    ZelInteger_setRandomState(a, 0x123456789abcULL);
    EXPECT_EQ(a[0], 0x9abc);
    EXPECT_EQ(a[1], 0x5678);
    EXPECT_EQ(a[2], 0x1234);
    ZelInteger_setRandomState(b, 0x123456789abcULL);
    ZelInteger_setRandomState(c, 99);
    bool differs = false;
    for (int i = 0; i < 50; ++i) {
        // Each draw advances its state array, so a and b stay equal only while they are drawn in
        // lockstep.
        ZelInteger x = ZelInteger_randomWithState(a, -10, 1000);
        ASSERT_EQ(x, ZelInteger_randomWithState(b, -10, 1000));
        ASSERT_GE(x, -10);
        ASSERT_LE(x, 1000);
        differs |= x != ZelInteger_randomWithState(c, -10, 1000);
    }
    EXPECT_TRUE(differs);
    // Equal bounds return that bound.
    EXPECT_EQ(ZelInteger_randomWithState(a, 4, 4), 4);
}

// For spans wider than 32 bits, some draws must land more than 2^32 above the low end, so results
// cannot be confined to 32 bits of randomness. 0..2^31 cannot reach that far, which is why its
// flag is false.
TEST(ZelInteger, RandomWithStateOverWideSpansEnds)
{
    unsigned short a[3], b[3];
    ZelInteger_setRandomState(a, 7);
    ZelInteger_setRandomState(b, 7);
    struct Range {
        ZelInteger first, second;
        bool coversBeyondTwoToThe32;  // draws must land beyond 2^32 from the low end
    } ranges[] = {{0, 2147483648LL, false},
                  {-5000000000LL, 5000000000LL, true},
                  {INT64_MIN, INT64_MAX, true},
                  {INT64_MAX, INT64_MIN + 1, true}};
    for (const Range &range : ranges) {
        // Bounds come in either order, and the last range is reversed, so low and high are put in
        // order only for the checks.
        const ZelInteger low = std::min(range.first, range.second), high = std::max(range.first, range.second);
        bool beyond = false;
        for (int i = 0; i < 200; ++i) {
            ZelInteger x = ZelInteger_randomWithState(a, range.first, range.second);
            ASSERT_EQ(x, ZelInteger_randomWithState(b, range.first, range.second));
            ASSERT_GE(x, low);
            ASSERT_LE(x, high);
            // The subtraction is done in uint64 so the offset cannot overflow. With low INT64_MIN
            // and x 0, the offset is 2^63.
            beyond |= static_cast<uint64_t>(x) - static_cast<uint64_t>(low) > 4294967296ULL;
        }
        EXPECT_EQ(beyond, range.coversBeyondTwoToThe32) << low << "..." << high;
    }
}

// Numbers read directly and booleans read as 1 or 0. Quoted text yields its leading number, so "
// 1e3x" gives 1000. Anything else gives 0.
TEST(ZelReal, ReadsText)
{
    struct Case {
        const char *text;
        double expected;
    } cases[] = {
        {"1.5", 1.5}, {"-2", -2}, {"true", 1}, {"false", 0}, {"\"2.25\"", 2.25}, {"\" 1e3x\"", 1000},
        {"\"pi\"", 0}, {"null", 0}, {"{}", 0}, {"", 0}, {"garbage", 0}, {"1e300", 1e300},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelReal_makeFromString(c.text), c.expected) << c.text;
}

// getString is fixed six-decimal text, so 1e-7 prints as 0.000000. The summary uses the shortest
// form.
TEST(ZelReal, TextAndSummaryForms)
{
    struct Case {
        double value;
        const char *text;
        const char *summary;
    } cases[] = {
        {1.5, "1.500000", "1.5"}, {1e-7, "0.000000", "1e-07"}, {0.5, "0.500000", "0.5"},
        {1e6, "1000000.000000", "1e+06"}, {-3.25, "-3.250000", "-3.25"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(ZelReal_getString(c.value)), c.text);
        EXPECT_EQ(take(ZelReal_getSummary(c.value)), c.summary);
    }
    // 1e300 prints 301 integer digits, a point and 6 decimals, for 308 characters in all.
    EXPECT_EQ(take(ZelReal_getString(1e300)).size(), 308u);
}

TEST(ZelReal, MinMaxAndAverage)
{
    const double values[] = {-5, -7};
    EXPECT_EQ(ZelReal_max(values, 2), -5);
    EXPECT_EQ(ZelReal_min(values, 2), -7);
    // A count of 0 gives 0.
    EXPECT_EQ(ZelReal_min(values, 0), 0);
    EXPECT_EQ(ZelReal_max(values, 0), 0);
    const double huge[] = {-DBL_MAX};
    // Even the most negative finite double comes back as the maximum of a one-element list.
    EXPECT_EQ(ZelReal_max(huge, 1), -DBL_MAX);

    // A null list averages to 0, and [1,2,6] gives 9/3 = 3.
    EXPECT_EQ(ZelReal_average(nullptr), 0);
    ZelList_ZelReal list = ZelList_ZelReal_makeFromString("[1,2,6]");
    EXPECT_EQ(ZelReal_average(list), 3);
    ZelList_ZelReal_retain(list);
    ZelList_ZelReal_release(list);
}

TEST(ZelReal, RangeHelpers)
{
    // Real wrapping works modulo max-min with no +1, so 1.5 in 0..1 gives 0.5 and -0.25 gives
    // 0.75.
    EXPECT_DOUBLE_EQ(ZelReal_wrap(1.5, 0, 1), 0.5);
    EXPECT_DOUBLE_EQ(ZelReal_wrap(-0.25, 0, 1), 0.75);
    EXPECT_DOUBLE_EQ(ZelReal_wrap(0.3, 0, 1), 0.3);
    EXPECT_EQ(ZelReal_clamp(5, 0, 1), 1);
    EXPECT_EQ(ZelReal_clamp(-5, 0, 1), 0);
    // A magnitude below 0.000001 becomes ±0.000001 with its sign kept, so -0.0 gives the negative
    // one.
    EXPECT_EQ(ZelReal_makeNonzero(0), 0.000001);
    EXPECT_EQ(ZelReal_makeNonzero(-0.0), -0.000001);
    EXPECT_EQ(ZelReal_makeNonzero(-0.0000001), -0.000001);
    EXPECT_EQ(ZelReal_makeNonzero(0.5), 0.5);
    // The equality tolerance lies between 9e-6 and 2e-5.
    EXPECT_EQ(ZelReal_areEqual(1, 1.000009), 1u);
    EXPECT_EQ(ZelReal_areEqual(1, 1.00002), 0u);
    EXPECT_EQ(ZelReal_add(1, 2), 3);
    EXPECT_EQ(ZelReal_subtract(1, 2), -1);
    EXPECT_EQ(ZelReal_scale(3, 2), 6);
    EXPECT_EQ(ZelReal_divide(3, 2), 1.5);
    EXPECT_EQ(ZelReal_Absolute(-2.5), 2.5);
    EXPECT_FALSE(std::signbit(ZelReal_Absolute(-0.0)));
}

TEST(ZelReal, RandomInRangeAndRepeatableWithState)
{
    for (int i = 0; i < 200; ++i) {
        // Reversed bounds (2,-1) still draw inside -1..2.
        double r = ZelReal_random(2, -1);
        ASSERT_GE(r, -1);
        ASSERT_LE(r, 2);
    }
    unsigned short a[3], b[3];
    // Real draws share the state layout set up by ZelInteger_setRandomState, so equal seeds give
    // equal real sequences.
    ZelInteger_setRandomState(a, 42);
    ZelInteger_setRandomState(b, 42);
    for (int i = 0; i < 20; ++i) {
        double r = ZelReal_randomWithState(a, 0, 10);
        ASSERT_EQ(r, ZelReal_randomWithState(b, 0, 10));
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 10);
    }
}

}  // namespace
