/*
 * Checks the enumeration types through their C functions: reading a quoted name with
 * _makeFromString, writing the quoted name and a display summary with _getString and _getSummary,
 * and listing every value with _getAllowedValues. Names are matched exactly, and for ZelBlendMode
 * any text that is not a known name reads as ZelBlendMode_Normal. Written strings are passed to
 * take to become std::string. Allowed-value lists come back with a reference count of zero, so
 * each test frees one with a retain followed by a release.
 */
#include <gtest/gtest.h>

#include <string>

#include "TypeTestSupport.h"
#include "heap/ZelHeap.h"
#include "type/ZelEnumerations.h"
#include "type/list/ZelList_ZelBlendMode.h"
#include "type/list/ZelList_ZelCursor.h"
#include "type/list/ZelList_ZelImageColorDepth.h"
#include "type/list/ZelList_ZelHorizontalAlignment.h"
#include "type/list/ZelList_ZelImageWrapMode.h"
#include "type/list/ZelList_ZelLeapPointableType.h"
#include "type/list/ZelList_ZelLeapTouchZone.h"
#include "type/list/ZelList_ZelThresholdType.h"
#include "type/list/ZelList_ZelWrapMode.h"

namespace {

// Matching is exact: "Multiply" with a capital misses "multiply" and falls back to
// ZelBlendMode_Normal, as do the number 1, JSON null and empty text. Some names differ from their
// constant, such as "mirror" for ZelImageWrapMode_MirroredRepeat and "i-beam" for ZelCursor_IBeam.
TEST(Enumerations, ReadNamesExactly)
{
    EXPECT_EQ(ZelBlendMode_makeFromString("\"multiply\""), ZelBlendMode_Multiply);
    EXPECT_EQ(ZelBlendMode_makeFromString("\"luminosity\""), ZelBlendMode_Luminosity);
    EXPECT_EQ(ZelBlendMode_makeFromString("\"Multiply\""), ZelBlendMode_Normal);
    EXPECT_EQ(ZelBlendMode_makeFromString("1"), ZelBlendMode_Normal);
    EXPECT_EQ(ZelBlendMode_makeFromString("null"), ZelBlendMode_Normal);
    EXPECT_EQ(ZelBlendMode_makeFromString(""), ZelBlendMode_Normal);
    EXPECT_EQ(ZelCursor_makeFromString("\"i-beam\""), ZelCursor_IBeam);
    EXPECT_EQ(ZelImageWrapMode_makeFromString("\"mirror\""), ZelImageWrapMode_MirroredRepeat);
    EXPECT_EQ(ZelImageColorDepth_makeFromString("\"16bpc\""), ZelImageColorDepth_16bpc);
    EXPECT_EQ(ZelThresholdType_makeFromString("\"alpha\""), ZelThresholdType_Alpha);
    EXPECT_EQ(ZelLeapTouchZone_makeFromString("\"touching\""), ZelLeapTouchZone_Touching);
    EXPECT_EQ(ZelLeapPointableType_makeFromString("\"tool\""), ZelLeapPointableType_Tool);
    EXPECT_EQ(ZelWrapMode_makeFromString("\"saturate\""), ZelWrapMode_Saturate);
    EXPECT_EQ(ZelHorizontalAlignment_makeFromString("\"right\""), ZelHorizontalAlignment_Right);
}

// _getString gives the name as a quoted JSON string and _getSummary gives unquoted display text. A
// byte escape followed by a letter is closed off as its own literal, since a hex escape would
// otherwise take in a following letter such as f.
TEST(Enumerations, WriteNamesAndSummaries)
{
    EXPECT_EQ(take(ZelBlendMode_getString(ZelBlendMode_Multiply)), "\"multiply\"");
    EXPECT_EQ(take(ZelBlendMode_getSummary(ZelBlendMode_Multiply)), "Multiply \xe2\x80\x94 b\xe2\x80\xa2" "f");
    EXPECT_EQ(take(ZelBlendMode_getSummary(ZelBlendMode_Exclusion)),
              "Exclusion \xe2\x80\x94 b+f-2\xe2\x80\xa2" "b\xe2\x80\xa2" "f");
    EXPECT_EQ(take(ZelBlendMode_getString(ZelBlendMode_LinearDodge)), "\"linear-dodge\"");
    EXPECT_EQ(take(ZelImageWrapMode_getSummary(ZelImageWrapMode_ClampEdge)), "Clamp Edge");
    EXPECT_EQ(take(ZelImageColorDepth_getSummary(ZelImageColorDepth_8bpc)), "8 bits per channel");
    EXPECT_EQ(take(ZelImageColorDepth_getSummary(ZelImageColorDepth_16bpc)), "16 bits per channel");
    EXPECT_EQ(take(ZelCursor_getSummary(ZelCursor_HandOpen)), "Hand (open)");
}

// Numbers cast outside a type's range get that type's fixed fallback. ZelCursor and
// ZelHorizontalAlignment write a real name, ZelImageColorDepth writes an empty name but a summary
// of 0 bits, and the other three write empty text for both.
TEST(Enumerations, NumbersOutsideTheTable)
{
    struct Case {
        std::string json, summary;
        // The getters take int32_t so that one table can hold every type; the lambdas built by the
        // macro do the cast to the enumeration.
        char *(*getString)(int32_t);
        char *(*getSummary)(int32_t);
    };
// Token pasting picks T_getString and T_getSummary. Each is wrapped in a lambda with no captures,
// which converts to the plain function pointer that the struct field holds.
#define ZEL_CASE(T, json, summary)                                                                   \
    Case{json, summary, [](int32_t v) { return T##_getString(static_cast<T>(v)); },                  \
         [](int32_t v) { return T##_getSummary(static_cast<T>(v)); }}
    const Case cases[] = {
        ZEL_CASE(ZelCursor, "\"none\"", "(no cursor)"),
        ZEL_CASE(ZelHorizontalAlignment, "\"left\"", "Left"),
        ZEL_CASE(ZelImageColorDepth, "\"\"", "0 bits per channel"),
        ZEL_CASE(ZelWrapMode, "\"\"", ""),
        ZEL_CASE(ZelBlendMode, "\"\"", ""),
        ZEL_CASE(ZelLeapTouchZone, "\"\"", ""),
    };
#undef ZEL_CASE
    // ZelCursor has seven values, numbered 0 to 6 by the allowed list, so 9 is outside the table
    // and gets the fallback "none".
    EXPECT_EQ(take(ZelCursor_getString(static_cast<ZelCursor>(9))), "\"none\"");
    EXPECT_EQ(take(ZelWrapMode_getString(static_cast<ZelWrapMode>(9))), "\"\"");
    // 26 is one past the last blend mode, because its 26 values are numbered 0 to 25; -1 and
    // INT32_MAX probe below and far above the table.
    for (int32_t outside : {26, -1, 1000, INT32_MAX})
        for (const Case &c : cases) {
            EXPECT_EQ(take(c.getString(outside)), c.json) << outside;
            EXPECT_EQ(take(c.getSummary(outside)), c.summary) << outside;
        }
}

// Positions in the allowed list start at 1: position 1 holds ZelBlendMode_Normal and position 26
// ZelBlendMode_Luminosity. A new list has reference count 0, so each retain-release pair frees its
// list, and the live count check confirms that all three are gone.
TEST(Enumerations, AllowedValuesListEveryValueInOrder)
{
    size_t before = zel::heap::liveCount();
    ZelList_ZelBlendMode blendModes = ZelBlendMode_getAllowedValues();
    EXPECT_EQ(ZelListGetCount_ZelBlendMode(blendModes), 26u);
    EXPECT_EQ(ZelListGetValue_ZelBlendMode(blendModes, 1), ZelBlendMode_Normal);
    EXPECT_EQ(ZelListGetValue_ZelBlendMode(blendModes, 26), ZelBlendMode_Luminosity);
    EXPECT_EQ(zel::heap::referenceCount(blendModes), 0);
    ZelList_ZelBlendMode_retain(blendModes);
    ZelList_ZelBlendMode_release(blendModes);

    ZelList_ZelCursor cursors = ZelCursor_getAllowedValues();
    EXPECT_EQ(take(ZelList_ZelCursor_getString(cursors)),
              "[\"none\",\"pointer\",\"crosshair\",\"hand-open\",\"hand-closed\",\"i-beam\",\"circle\"]");
    ZelList_ZelCursor_retain(cursors);
    ZelList_ZelCursor_release(cursors);

    ZelList_ZelImageColorDepth depths = ZelImageColorDepth_getAllowedValues();
    // The list summary names the item count and then wraps each item's own summary in <li> tags
    // inside one <ul>.
    EXPECT_EQ(take(ZelList_ZelImageColorDepth_getSummary(depths)),
              "List containing 2 items: <ul><li>8 bits per channel</li><li>16 bits per channel</li></ul>");
    ZelList_ZelImageColorDepth_retain(depths);
    ZelList_ZelImageColorDepth_release(depths);
    EXPECT_EQ(zel::heap::liveCount(), before);
}

// The macro is expanded through ZEL_ENUMERATED_TYPES, so it runs for each type named there. For
// each, position i must hold value i - 1, which shows the values run from 0 without gaps in list
// order, and every written name must read back to its value.
TEST(Enumerations, EveryNameReadsBackToItsValue)
{
#define ZEL_ROUND_TRIP(T)                                                                         \
    {                                                                                             \
        ZelList_##T all = T##_getAllowedValues();                                                 \
        for (uint64_t i = 1; i <= ZelListGetCount_##T(all); ++i) {                                \
            T value = ZelListGetValue_##T(all, i);                                                \
            EXPECT_EQ(static_cast<int>(value), static_cast<int>(i - 1)) << #T;                    \
            char *text = T##_getString(value);                                                    \
            EXPECT_EQ(T##_makeFromString(text), value) << #T << " " << text;                      \
            std::free(text);                                                                      \
        }                                                                                         \
        ZelList_##T##_retain(all);                                                                \
        ZelList_##T##_release(all);                                                               \
    }
    ZEL_ENUMERATED_TYPES(ZEL_ROUND_TRIP)
#undef ZEL_ROUND_TRIP
}

}  // namespace
