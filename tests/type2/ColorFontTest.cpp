/*
 * Tests for the ZelColor value of four float channels and for ZelFont. Colors are read from hex,
 * comma-separated and object text. The tests cover printing, summaries, tolerant equality, hex
 * output, HSL conversion both ways and an alpha-weighted average over a list. Fonts are read with
 * defaults, printed, read back to an equal font and summarised, and a font is shown to hold its
 * name text. Allocated texts go through `take` or `takeText`, and heap values through `dispose`.
 */
#include <gtest/gtest.h>

#include <string>

#include "Type2Support.h"
#include "heap/ZelHeap.h"
#include "type/color/ZelColor.h"
#include "type/color/ZelFont.h"
#include "type/color/ZelList_ZelColor.h"

using type2::take;
using type2::takeText;

namespace {

// Compares each channel within tolerance, 1e-6 by default.
void expectColor(ZelColor c, float r, float g, float b, float a, float tolerance = 1e-6f)
{
    EXPECT_NEAR(c.r, r, tolerance);
    EXPECT_NEAR(c.g, g, tolerance);
    EXPECT_NEAR(c.b, b, tolerance);
    EXPECT_NEAR(c.a, a, tolerance);
}

// Hex forms of 3, 4, 6 or 8 digits read, and any other length gives all zeros. Short forms double
// each digit, so "#1a2" gives 0x11=17, 0xaa=170 and 0x22=34 over 255. A comma list keeps alpha 1,
// even when nothing scans. An object form leaves absent members, alpha included, at 0.
TEST(Color, ReadsHexCommaSeparatedAndObjectForms)
{
    struct Case {
        const char *text;
        ZelColor expected;
    } cases[] = {
        {"\"#f00\"", {1, 0, 0, 1}},
        {"\"#ff0000\"", {1, 0, 0, 1}},
        {"\"1, 0, 0\"", {1, 0, 0, 1}},  // alpha keeps 1
        {"\"0.5, 0.25, 1, 0.5\"", {0.5f, 0.25f, 1, 0.5f}},
        {"\"#ff000080\"", {1, 0, 0, 128 / 255.f}},
        {"\"#ff00\"", {1, 1, 0, 0}},  // the fourth digit is alpha
        {"\"#1a2\"", {17 / 255.f, 170 / 255.f, 34 / 255.f, 1}},
        {"\"#12\"", {0, 0, 0, 0}},  // no such length
        {"\"#\"", {0, 0, 0, 0}},
        {"\"red\"", {0, 0, 0, 1}},    // nothing scanned
        {"{\"r\":1}", {1, 0, 0, 0}},  // absent members, alpha too, stay 0
        {"{\"r\":0.5,\"g\":\"0.25\",\"b\":true,\"a\":1}", {0.5f, 0.25f, 1, 1}},
        {"null", {0, 0, 0, 0}},
        {"not json", {0, 0, 0, 0}},
        {"[1,0,0,1]", {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        expectColor(ZelColor_makeFromString(c.text), c.expected.r, c.expected.g, c.expected.b, c.expected.a);
    }
}

// getString prints six decimals and the summary the short form. The equality tolerance lies
// between 1e-6 and 1e-4 per channel.
TEST(Color, PrintsSummarisesAndCompares)
{
    const ZelColor c = ZelColor_makeWithRGBA(1, 0.5, 0, 0.25);
    EXPECT_EQ(take(ZelColor_getString(c)), "{\"r\":1.000000,\"g\":0.500000,\"b\":0.000000,\"a\":0.250000}");
    EXPECT_EQ(take(ZelColor_getSummary(c)), "1, 0.5, 0, 0.25");
    EXPECT_TRUE(ZelColor_areEqual(c, ZelColor_makeWithRGBA(1, 0.500001, 0, 0.25)));
    EXPECT_FALSE(ZelColor_areEqual(c, ZelColor_makeWithRGBA(1, 0.5, 0, 0.2501)));
    double r, g, b, a;
    ZelColor_getRGBA(c, &r, &g, &b, &a);
    EXPECT_EQ(g, 0.5);
    EXPECT_EQ(a, 0.25);
}

// Channels are clamped to 0..1, then scaled by 255 and truncated. That gives 1.5 to ff, -1 to 00
// and 0.5 (127.5) to 7f, and a second argument of 1 appends alpha.
TEST(Color, HexClampsAndTruncates)
{
    const ZelColor c = ZelColor_makeWithRGBA(1.5, -1, 0.5, 1);
    EXPECT_EQ(takeText(ZelColor_getHex(c, 0)), "#ff007f");
    EXPECT_EQ(takeText(ZelColor_getHex(c, 1)), "#ff007fff");
    const ZelText hex = ZelColor_getHex(c, 0);
    EXPECT_EQ(zel::heap::referenceCount(hex), 0);  // a new heap text, count 0
    type2::dispose(hex);
}

TEST(Color, HslToRgb)
{
    // Red: blue comes out near 3.6e-7 from single-precision rounding.
    const ZelColor red = ZelColor_makeWithHSLA(0, 1, 0.5, 1);
    expectColor(red, 1, 0, 0, 1);
    EXPECT_GT(red.b, 0);
    EXPECT_NEAR(red.b, 3.6e-7, 0.1e-7);
    // Without saturation the lightness is copied unclamped.
    expectColor(ZelColor_makeWithHSLA(0.3, 0, 2, 1), 2, 2, 2, 1);
    expectColor(ZelColor_makeWithHSLA(2.0 / 3, 1, 0.5, 0.5), 0, 0, 1, 0.5, 1e-6f);
    expectColor(ZelColor_makeWithHSLA(1.0 / 3, 1, 0.25, 1), 0, 0.5f, 0, 1, 1e-6f);
    // Lightness and saturation are clamped; hue wraps by whole turns.
    expectColor(ZelColor_makeWithHSLA(1.5, 3, 0.75, 1), 0.5f, 1, 1, 1, 1e-6f);
}

// Hue is a fraction of a turn. For (0.75,1,0.75), l=(1+0.75)/2=0.875 and s=0.25/(2-1.75)=1, while
// a gray has hue and saturation 0.
TEST(Color, RgbToHsl)
{
    struct Case {
        ZelColor color;
        double h, s, l;
    } cases[] = {
        {{0, 0, 1, 1}, 2.0 / 3, 1, 0.5},    {{1, 0, 0, 1}, 0, 1, 0.5},
        {{1, 0, 1, 1}, 5.0 / 6, 1, 0.5},  // g < b adds a whole turn before dividing
        {{0.5f, 0.5f, 0.5f, 1}, 0, 0, 0.5}, {{0.75f, 1, 0.75f, 1}, 1.0 / 3, 1, 0.875},
    };
    for (const Case &c : cases) {
        double h, s, l, a;
        ZelColor_getHSLA(c.color, &h, &s, &l, &a);
        EXPECT_NEAR(h, c.h, 1e-6);
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(l, c.l, 1e-6);
        EXPECT_EQ(a, 1);
    }
}

// Empty or null lists average to zero, as does a list of only transparent colors. Red and green
// are weighed by alpha, so transparent blue plus opaque red gives pure red, while alpha is the
// plain mean, 0.5.
TEST(Color, AverageWeighsByAlpha)
{
    ZelList_ZelColor colors = ZelListCreate_ZelColor();
    expectColor(ZelColor_average(colors), 0, 0, 0, 0);
    expectColor(ZelColor_average(nullptr), 0, 0, 0, 0);
    ZelListAppendValue_ZelColor(colors, {0, 0, 1, 0});
    expectColor(ZelColor_average(colors), 0, 0, 0, 0);  // fully transparent
    ZelListAppendValue_ZelColor(colors, {1, 0, 0, 1});
    expectColor(ZelColor_average(colors), 1, 0, 0, 0.5f);
    EXPECT_EQ(take(ZelList_ZelColor_getString(colors)),
              "[{\"r\":0.000000,\"g\":0.000000,\"b\":1.000000,\"a\":0.000000},"
              "{\"r\":1.000000,\"g\":0.000000,\"b\":0.000000,\"a\":1.000000}]");
    type2::dispose(colors);
}

TEST(Font, ReadsDefaultsAndMembers)
{
    // An unknown alignment logs to stderr and falls back to left.
    testing::internal::CaptureStderr();
    ZelFont font = ZelFont_makeFromString("{\"alignment\":\"middle\"}");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no alignment for [middle]"), std::string::npos) << log;
    EXPECT_EQ(font.alignment, ZelHorizontalAlignment_Left);
    // With members absent, the name is null, the size is 0, both spacings are 1 and the color is
    // opaque white.
    EXPECT_EQ(font.fontName, nullptr);
    EXPECT_EQ(font.pointSize, 0);
    EXPECT_EQ(font.characterSpacing, 1);
    EXPECT_EQ(font.lineSpacing, 1);
    expectColor(font.color, 1, 1, 1, 1);

    font = ZelFont_makeFromString(
        "{\"fontName\":\"Mono\",\"pointSize\":12,\"underline\":true,\"color\":\"#f00\","
        "\"alignment\":\"right\",\"characterSpacing\":1.5,\"lineSpacing\":2}");
    ASSERT_NE(font.fontName, nullptr);
    EXPECT_STREQ(font.fontName, "Mono");
    EXPECT_EQ(zel::heap::referenceCount(font.fontName), 0);  // a fresh heap text
    EXPECT_EQ(font.underline, 1u);
    EXPECT_EQ(font.alignment, ZelHorizontalAlignment_Right);
    expectColor(font.color, 1, 0, 0, 1);
    const std::string text = take(ZelFont_getString(font));
    EXPECT_EQ(text,
              "{\"fontName\":\"Mono\",\"pointSize\":12.000000,\"underline\":true,\"color\":{\"r\":1.000000,"
              "\"g\":0.000000,\"b\":0.000000,\"a\":1.000000},\"alignment\":\"right\",\"characterSpacing\":1.500000,"
              "\"lineSpacing\":2.000000}");
    // The printed text reads back to an equal font, and changing lineSpacing alone makes the two
    // unequal.
    ZelFont again = ZelFont_makeFromString(text.c_str());
    EXPECT_TRUE(ZelFont_areEqual(font, again));
    again.lineSpacing = 2.1;
    EXPECT_FALSE(ZelFont_areEqual(font, again));
    // Each font holds its own fresh name text, and each retain-release pair frees it.
    ZelFont_retain(font);
    ZelFont_release(font);
    ZelFont_retain(again);
    ZelFont_release(again);
}

TEST(Font, SummaryAndUnnamedFont)
{
    ZelText name = ZelText_make("Mono");
    const ZelFont font = ZelFont_make(name, 12, 1, {1, 1, 1, 1}, ZelHorizontalAlignment_Center, 1, 1);
    EXPECT_EQ(take(ZelFont_getSummary(font)),
              "Mono 12pt<ul><li>color: 1, 1, 1, 1</li><li>underlined</li><li>center-aligned</li>"
              "<li>character spacing: 1</li><li>line spacing: 1</li></ul>");
    // The font holds its name: retaining the font keeps the name alive.
    ZelFont_retain(font);
    // The font's retain raised the name's count from 0 to 1, and its release drops it to the freed
    // state.
    EXPECT_EQ(zel::heap::referenceCount(name), 1);
    ZelFont_release(font);
    EXPECT_EQ(zel::heap::referenceCount(name), -1);  // freed

    // A null name prints as "(no font)" in the summary and as an empty fontName in the JSON form.
    // The underlined item appears only when underline is set.
    const ZelFont unnamed = ZelFont_make(nullptr, 9.5, 0, {0, 0, 0, 1}, ZelHorizontalAlignment_Left, 2, 0.5);
    EXPECT_EQ(take(ZelFont_getSummary(unnamed)),
              "(no font) 9.5pt<ul><li>color: 0, 0, 0, 1</li><li>left-aligned</li>"
              "<li>character spacing: 2</li><li>line spacing: 0.5</li></ul>");
    // rfind from position 0 returns 0 only when the text starts with this prefix.
    EXPECT_EQ(take(ZelFont_getString(unnamed)).rfind("{\"fontName\":\"\",", 0), 0u);
    // An alignment outside left…right is written as left, which reads back.
    const ZelFont strange = ZelFont_make(nullptr, 1, 0, {}, static_cast<ZelHorizontalAlignment>(3), 1, 1);
    EXPECT_NE(take(ZelFont_getString(strange)).find("\"alignment\":\"left\""), std::string::npos);
}

}  // namespace
