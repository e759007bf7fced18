// Blur and colour mapping, checked on read-back float texels.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/ZelImageFilters.h"
#include "heap/ZelHeap.h"
#include "tests/graphics/GlTestSupport.h"
#include "tests/graphics/ImageFileSupport.h"

namespace {

using zel::test::floatImage;
using zel::test::Rgba;
using zel::test::texel;
using zel::test::texels;

class ImageFilters : public ::testing::Test {
protected:
    void SetUp() override { zel::test::useHeadlessGl(); }
    void TearDown() override {
        for (ZelImage image : kept) ZelImage_release(image);
    }
    ZelImage keep(ZelImage image) {
        if (image) {
            ZelImage_retain(image);
            kept.push_back(image);
        }
        return image;
    }
    // An n x n transparent image with one opaque white pixel in the middle.
    ZelImage dot(unsigned n) {
        std::vector<float> rgba(n * n * 4, 0.f);
        size_t middle = (n / 2) * n + n / 2;
        for (int c = 0; c < 4; ++c) rgba[middle * 4 + c] = 1.f;
        return keep(floatImage(rgba, n, n));
    }
    std::vector<ZelImage> kept;
};

TEST_F(ImageFilters, BlurBelowTheSmallestRadiusReturnsTheSameImage) {
    ZelImage image = dot(9);
    for (double radius : {0.0, 0.00005, -3.0, std::nan("")}) EXPECT_EQ(ZelImage_blur(image, radius, true), image) << radius;
    EXPECT_EQ(ZelImage_blur(nullptr, 2, true), nullptr);
}

TEST_F(ImageFilters, BlurGrowsByTheRoundedUpRadiusOnEverySideOnlyWhenAsked) {
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 100, 50));
    ASSERT_NE(image, nullptr);
    struct Case {
        double radius;
        bool expand;
        unsigned wide, high;
    } cases[] = {{2.5, true, 106, 56}, {2.5, false, 100, 50}, {1, true, 102, 52}, {0.5, true, 102, 52}};
    for (const Case &c : cases) {
        ZelImage blurred = keep(ZelImage_blur(image, c.radius, c.expand));
        ASSERT_NE(blurred, nullptr);
        EXPECT_EQ(blurred->pixelsWide, c.wide) << c.radius << " " << c.expand;
        EXPECT_EQ(blurred->pixelsHigh, c.high) << c.radius << " " << c.expand;
    }
}

// One pass spreads a pixel by up to 4 texels on each side, in x as in y; so
// the extent of a blurred dot counts the passes: ceil(radius) of them.
TEST_F(ImageFilters, BlurRunsOnePassPerUnitOfRadiusAndSpreadsEquallyInXAndY) {
    const unsigned n = 41, c = n / 2;
    ZelImage image = dot(n);
    struct Case {
        double radius;
        unsigned reach;
    } cases[] = {{0.5, 4}, {1, 4}, {1.5, 8}, {2.5, 12}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.radius);
        ZelImage blurred = keep(ZelImage_blur(image, k.radius, false));
        ASSERT_NE(blurred, nullptr);
        std::vector<float> t = texels(blurred);
        for (int side : {-1, 1}) {
            EXPECT_GT(texel(t, blurred, c + side * k.reach, c).a, 0.f);
            EXPECT_GT(texel(t, blurred, c, c + side * k.reach).a, 0.f);
            EXPECT_EQ(texel(t, blurred, c + side * (k.reach + 1), c).a, 0.f);
            EXPECT_EQ(texel(t, blurred, c, c + side * (k.reach + 1)).a, 0.f);
            // Same weight left and right as up and down.
            EXPECT_NEAR(texel(t, blurred, c + side * 2, c).a, texel(t, blurred, c, c + side * 2).a, 1e-3);
        }
        // The taps sum to 1: the dot's total is kept.
        float total = 0;
        for (size_t i = 3; i < t.size(); i += 4) total += t[i];
        EXPECT_NEAR(total, 1.f, 0.01f);
    }
}

// Radii beyond 256 pixels blur by 256: the same passes, the same pixels, the
// same margin; the cap is logged once, however often it is met.
TEST_F(ImageFilters, RadiiBeyondTheLargestBlurAsTheLargest) {
    testing::internal::CaptureStderr();
    // A 64 x 8 line with one opaque texel: without growing, every pass still
    // changes it.
    std::vector<float> rgba(64 * 8 * 4, 0.f);
    for (int c = 0; c < 4; ++c) rgba[(4 * 64 + 32) * 4 + c] = 1.f;
    ZelImage line = keep(floatImage(rgba, 64, 8));
    ZelImage capped = keep(ZelImage_blur(line, 256, false));
    ZelImage beyond = keep(ZelImage_blur(line, 300, false));
    ASSERT_NE(capped, nullptr);
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(texels(beyond) == texels(capped)) << "300 blurs as 256";
    // Grown, the margin is 256 pixels on every side.
    ZelImage grown = keep(ZelImage_blur(dot(5), 300, true));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->pixelsWide, 5u + 2 * 256);
    EXPECT_EQ(grown->pixelsHigh, 5u + 2 * 256);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t told = 0;
    for (size_t at = log.find("Blur radius 300"); at != std::string::npos; at = log.find("Blur radius 300", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << log;
}

TEST_F(ImageFilters, GrownBlurPlacesTheInputInTheMiddle) {
    // A white image that is transparent outside its edges.
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 40, 20));
    ASSERT_NE(image, nullptr);
    ZelImage_setWrapMode(image, ZelImageWrapMode_None);
    ZelImage blurred = keep(ZelImage_blur(image, 3, true));
    ASSERT_NE(blurred, nullptr);
    ASSERT_EQ(blurred->pixelsWide, 46u);
    std::vector<float> t = texels(blurred);
    // From the middle (still white) out to the margin's corner the blur fades.
    EXPECT_NEAR(texel(t, blurred, 23, 13).a, 1.f, 0.01f);
    EXPECT_GT(texel(t, blurred, 3, 13).a, 0.3f);  // first column of the input
    EXPECT_LT(texel(t, blurred, 3, 13).a, 0.9f);
    EXPECT_LT(texel(t, blurred, 0, 13).a, texel(t, blurred, 3, 13).a);
    EXPECT_LT(texel(t, blurred, 0, 0).a, texel(t, blurred, 0, 13).a);
    EXPECT_LT(texel(t, blurred, 0, 0).a, 0.1f);
    EXPECT_NEAR(texel(t, blurred, 0, 13).a, texel(t, blurred, 45, 13).a, 0.01f);
    EXPECT_NEAR(texel(t, blurred, 23, 0).a, texel(t, blurred, 23, 25).a, 0.01f);
}

class MapColors : public ImageFilters {
protected:
    ZelList_ZelColor list(std::initializer_list<ZelColor> colors) {
        ZelList_ZelColor l = ZelListCreate_ZelColor();
        for (ZelColor color : colors) ZelListAppendValue_ZelColor(l, color);
        ZelRetain(l);
        lists.push_back(l);
        return l;
    }
    void TearDown() override {
        for (ZelList_ZelColor l : lists) ZelRelease(l);
        ImageFilters::TearDown();
    }
    std::vector<ZelList_ZelColor> lists;
};

// Pixels (premultiplied as images here are): opaque orange, transparent, half-transparent grey.
const std::vector<float> kPixels = {0.8f, 0.4f, 0.2f, 1, 0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.5f};

TEST_F(MapColors, OneColourReplacesEveryPixelScaledByItsAlpha) {
    ZelImage image = keep(floatImage(kPixels, 3, 1));
    struct Case {
        double amount;
        Rgba expected[3];
    } cases[] = {
        {1, {{0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0.5f, 0.5f}}},
        // Amount 0: the input multiplied by its own alpha.
        {0, {{0.8f, 0.4f, 0.2f, 1}, {0, 0, 0, 0}, {0.125f, 0.125f, 0.125f, 0.25f}}},
    };
    for (const auto &c : cases) {
        ZelImage mapped = keep(ZelImage_mapColors(image, list({{0, 0, 1, 1}}), c.amount));
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(ZelImage_getColorDepth(mapped), ZelImageColorDepth_16bpc);
        std::vector<float> t = texels(mapped);
        for (unsigned x = 0; x < 3; ++x) {
            Rgba got = texel(t, mapped, x, 0), want = c.expected[x];
            EXPECT_NEAR(got.r, want.r, 0.01) << c.amount << " " << x;
            EXPECT_NEAR(got.g, want.g, 0.01) << c.amount << " " << x;
            EXPECT_NEAR(got.b, want.b, 0.01) << c.amount << " " << x;
            EXPECT_NEAR(got.a, want.a, 0.01) << c.amount << " " << x;
        }
    }
}

TEST_F(MapColors, BrightnessPicksAlongTheColourListFromFirstToLast) {
    // Black, then white: opaque black maps to the first colour, white to the last.
    const std::vector<float> greys = {0, 0, 0, 1, 1, 1, 1, 1};
    ZelImage image = keep(floatImage(greys, 2, 1));
    ZelImage mapped = keep(ZelImage_mapColors(image, list({{1, 0, 0, 1}, {0, 1, 0, 1}}), 1));
    ASSERT_NE(mapped, nullptr);
    std::vector<float> t = texels(mapped);
    EXPECT_NEAR(texel(t, mapped, 0, 0).r, 1, 0.01);
    EXPECT_NEAR(texel(t, mapped, 0, 0).g, 0, 0.01);
    EXPECT_NEAR(texel(t, mapped, 1, 0).r, 0, 0.01);
    EXPECT_NEAR(texel(t, mapped, 1, 0).g, 1, 0.01);
}

// Colours may hold components outside 0..1; the strip saturates them
// instead of wrapping the bytes around.
TEST_F(MapColors, ColourComponentsOutsideTheUnitRangeSaturate) {
    ZelImage image = keep(floatImage({1, 1, 1, 1}, 1, 1));
    ZelImage mapped = keep(ZelImage_mapColors(image, list({{2.f, -1.f, 0.5f, 1.f}}), 1));
    ASSERT_NE(mapped, nullptr);
    Rgba got = texel(texels(mapped), mapped, 0, 0);
    EXPECT_NEAR(got.r, 1, 0.005);
    EXPECT_NEAR(got.g, 0, 0.005);
    EXPECT_NEAR(got.b, 127 / 255.f, 0.005);
}

TEST_F(MapColors, NoColoursLeaveTheImageAsItIs) {
    ZelImage image = keep(floatImage(kPixels, 3, 1));
    EXPECT_EQ(ZelImage_mapColors(image, nullptr, 1), image);
    EXPECT_EQ(ZelImage_mapColors(image, list({}), 1), image);
    EXPECT_EQ(ZelImage_mapColors(nullptr, list({{1, 0, 0, 1}}), 1), nullptr);
}

TEST(ImageFilterModules, ModuleDetails) {
    EXPECT_STREQ(ZelImageBlur__moduleDetails, "{\"title\":\"ZelImageBlur\",\"dependencies\":[\"ZelImageRenderer\"]}");
    EXPECT_STREQ(ZelImageMapColors__moduleDetails,
                 "{\"title\":\"ZelImageMapColors\",\"dependencies\":[\"ZelImageRenderer\"]}");
}

}  // namespace
