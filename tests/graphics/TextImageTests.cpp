// Text images: the shared layout's sizes and the drawn pixels (line spacing,
// alignment, margins, orientation, scale factor, colour), and text objects in
// the scene renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "graphics/ZelImageText.h"
#include "graphics/ZelLayer.h"
#include "graphics/ZelList_ZelLayer.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "graphics/ZelSceneRenderer.h"
#include "heap/ZelHeap.h"
#include "tests/graphics/GlTestSupport.h"

namespace {

ZelFont font(ZelHorizontalAlignment alignment = ZelHorizontalAlignment_Left, double lineSpacing = 1,
             const char *name = "DejaVu Sans")
{
    // The font keeps its name as a heap text, as fonts read from JSON do; one
    // text per name, held for the whole run.
    static auto *names = new std::map<std::string, ZelText>;
    ZelText &text = (*names)[name];
    if (!text) {
        text = ZelText_make(name);
        ZelText_retain(text);
    }
    return ZelFont_make(text, 20, 0, ZelColor{1, 0, 0, 1}, alignment, 1, lineSpacing);
}

// The alpha channel of an image, top row first.
struct Alpha {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> a;
    explicit Alpha(ZelImage image)
    {
        if (!image) return;
        width = static_cast<unsigned>(image->pixelsWide);
        height = static_cast<unsigned>(image->pixelsHigh);
        unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
        a.resize(static_cast<size_t>(width) * height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                a[static_cast<size_t>(y) * width + x] = bytes[((static_cast<size_t>(height - 1 - y)) * width + x) * 4 + 3];
        std::free(bytes);
    }
    bool ink(unsigned x, unsigned y) const { return a[static_cast<size_t>(y) * width + x] > 64; }
    // First and last inked row within rows [from, to).
    std::pair<int, int> inkRows(unsigned from, unsigned to) const
    {
        int first = -1, last = -1;
        for (unsigned y = from; y < to && y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                if (ink(x, y)) {
                    if (first < 0) first = static_cast<int>(y);
                    last = static_cast<int>(y);
                    break;
                }
        return {first, last};
    }
    // First and last inked column within rows [from, to).
    std::pair<int, int> inkColumns(unsigned from, unsigned to) const
    {
        int first = -1, last = -1;
        for (unsigned x = 0; x < width; ++x)
            for (unsigned y = from; y < to && y < height; ++y)
                if (ink(x, y)) {
                    if (first < 0) first = static_cast<int>(x);
                    last = static_cast<int>(x);
                    break;
                }
        return {first, last};
    }
};

class TextImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        zel::test::useHeadlessGl();
        heldFont = font();
        ZelFont_retain(heldFont);
    }
    void TearDown() override
    {
        for (ZelImage image : kept) ZelImage_release(image);
        ZelFont_release(heldFont);
    }
    ZelFont heldFont;
    ZelImage make(const char *text, ZelFont f, float scale = 1)
    {
        ZelImage image = ZelImage_makeText(text, f, scale);
        ZelImage_retain(image);
        kept.push_back(image);
        return image;
    }
    static double lineHeight(ZelFont f)
    {
        ZelImageText_Lines *lines = ZelImageText_createLines("A", f, 1);
        double height = lines->lineHeight;
        ZelImageText_releaseLines(lines);
        return height;
    }
    std::vector<ZelImage> kept;
};

TEST_F(TextImages, EmptyTextGivesNoImageAndAZeroRectangle)
{
    EXPECT_EQ(ZelImage_makeText("", font(), 1), nullptr);
    EXPECT_EQ(ZelImage_makeText(nullptr, font(), 1), nullptr);
    ZelRectangle r = ZelImage_getTextRectangle("", font());
    EXPECT_EQ(r.size.x, 0);
    EXPECT_EQ(r.size.y, 0);
}

TEST_F(TextImages, HeightsFollowLinesAndLineSpacing)
{
    const double lh = lineHeight(font());
    ASSERT_GT(lh, 15);
    struct Case {
        const char *text;
        double lineSpacing;
        double expectedHeight;  // before ceil and margins
    } cases[] = {
        {"A", 1, lh},
        {"A\nB", 1, lh + lh},
        {"A\nB", 2, lh + 2 * lh},  // the first line still counts one line height
        {"A\n", 1, lh + lh},       // an empty last line still adds its height
        {"A\rB\xe2\x80\xa8" "C", 1, lh},  // only "\n" breaks lines
    };
    for (const Case &c : cases) {
        ZelFont f = font(ZelHorizontalAlignment_Left, c.lineSpacing);
        ZelImage image = make(c.text, f);
        ASSERT_NE(image, nullptr) << c.text;
        const unsigned expected = static_cast<unsigned>(std::ceil(c.expectedHeight) + 2);
        EXPECT_EQ(image->pixelsHigh, expected) << c.text << " at line spacing " << c.lineSpacing;
        ZelRectangle r = ZelImage_getTextRectangle(c.text, f);
        EXPECT_EQ(r.size.y, static_cast<float>(expected)) << "measuring agrees with drawing";
        EXPECT_EQ(r.size.x, static_cast<float>(image->pixelsWide));
    }

    // Baselines of "A\nA": one line height apart at spacing 1, two at spacing 2;
    // the first line lies at the top of the image.
    for (double spacing : {1.0, 2.0}) {
        Alpha alpha(make("A\nA", font(ZelHorizontalAlignment_Left, spacing)));
        const unsigned middle = static_cast<unsigned>(1 + lh);
        std::pair<int, int> first = alpha.inkRows(0, middle), second = alpha.inkRows(middle, alpha.height);
        ASSERT_GE(first.first, 0);
        ASSERT_GE(second.first, 0);
        EXPECT_NEAR(second.second - first.second, lh * spacing, 1.5) << "spacing " << spacing;
        EXPECT_LE(first.first, static_cast<int>(lh)) << "first line at the top";
    }
}

TEST_F(TextImages, AlignmentWidthsMarginsAndScale)
{
    // Right: every line's right end at the same place; centre: centred on the widest line.
    Alpha right(make("AAAA\nA", font(ZelHorizontalAlignment_Right)));
    const double lh = lineHeight(font());
    const unsigned split = static_cast<unsigned>(1 + lh);
    std::pair<int, int> top = right.inkColumns(0, split), bottom = right.inkColumns(split, right.height);
    EXPECT_NEAR(bottom.second, top.second, 1);
    EXPECT_GT(bottom.first, top.first + 20);

    Alpha centre(make("AAAA\nA", font(ZelHorizontalAlignment_Center)));
    top = centre.inkColumns(0, split);
    bottom = centre.inkColumns(split, centre.height);
    EXPECT_NEAR((bottom.first + bottom.second) / 2.0, (top.first + top.second) / 2.0, 1.5);

    Alpha left(make("AAAA\nA", font()));
    top = left.inkColumns(0, split);
    bottom = left.inkColumns(split, left.height);
    EXPECT_NEAR(bottom.first, top.first, 1);
    // One pixel of margin: nothing inked on the outer rows and columns.
    for (unsigned x = 0; x < left.width; ++x) {
        EXPECT_FALSE(left.ink(x, 0));
        EXPECT_FALSE(left.ink(x, left.height - 1));
    }

    // Trailing spaces widen the line; leading spaces move the ink right.
    ZelImage plain = make("A", font()), trailing = make("A  ", font()), leading = make("  A", font());
    EXPECT_GT(trailing->pixelsWide, plain->pixelsWide + 6);
    EXPECT_GT(Alpha(leading).inkColumns(0, leading->pixelsHigh).first,
              Alpha(plain).inkColumns(0, plain->pixelsHigh).first + 6);

    // Character spacing 2 adds about one point size between characters.
    ZelFont spaced = font();
    spaced.characterSpacing = 2;
    EXPECT_GE(make("AAA", spaced)->pixelsWide, make("AAA", font())->pixelsWide + 38);

    // Twice the backing scale factor: about twice the size; measuring stays at 1.
    ZelImage single = make("Hello", font()), twice = make("Hello", font(), 2);
    EXPECT_NEAR(static_cast<double>(twice->pixelsWide), 2.0 * single->pixelsWide, 4);
    EXPECT_NEAR(static_cast<double>(twice->pixelsHigh), 2.0 * single->pixelsHigh, 4);
    EXPECT_EQ(ZelImage_getTextRectangle("Hello", font()).size.x, static_cast<float>(single->pixelsWide));
}

TEST_F(TextImages, ColourUnderlineAndUnknownFonts)
{
    ZelImage image = make("H", font());
    unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
    bool sawOpaqueRed = false;
    for (size_t i = 0; i < image->pixelsWide * image->pixelsHigh; ++i) {
        const unsigned char *p = bytes + i * 4;
        EXPECT_EQ(p[1], 0);
        EXPECT_LE(p[0], p[3]) << "premultiplied";
        sawOpaqueRed |= p[0] == 255 && p[3] == 255;
    }
    std::free(bytes);
    EXPECT_TRUE(sawOpaqueRed);

    // Underlined: ink below the baseline of every line where a plain "H" has none.
    ZelFont underlined = font();
    underlined.underline = 1;
    Alpha plain(make("H\nH", font())), under(make("H\nH", underlined));
    const double lh = lineHeight(font());
    const unsigned split = static_cast<unsigned>(1 + lh);
    EXPECT_GT(under.inkRows(0, split).second, plain.inkRows(0, split).second);
    EXPECT_GT(under.inkRows(split, under.height).second, plain.inkRows(split, plain.height).second);

    // A name fontconfig does not know is replaced by its substitute.
    Alpha substitute(make("H", font(ZelHorizontalAlignment_Left, 1, "No Such Font Anywhere")));
    EXPECT_GE(substitute.inkRows(0, substitute.height).first, 1);
}

// The RGBA bytes of an image (empty for none), to compare two drawings.
std::vector<unsigned char> bytesOf(ZelImage image)
{
    if (!image) return {};
    unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
    std::vector<unsigned char> copy(bytes, bytes + image->pixelsWide * image->pixelsHigh * 4);
    std::free(bytes);
    return copy;
}

// Total alpha of an image: how much ink it holds.
long inkOf(ZelImage image)
{
    long sum = 0;
    std::vector<unsigned char> bytes = bytesOf(image);
    for (size_t i = 3; i < bytes.size(); i += 4) sum += bytes[i];
    return sum;
}

// A font that gives no size (0, the default of a font read without
// "pointSize") or a negative one draws at the default size, 12 points.
TEST_F(TextImages, PointSizeOfZeroOrLessIsTheDefaultSize)
{
    ZelFont twelve = font();
    twelve.pointSize = 12;
    ZelImage expected = make("Hello", twelve);
    ASSERT_NE(expected, nullptr);
    for (double size : {0.0, -5.0}) {
        SCOPED_TRACE(size);
        ZelFont f = font();
        f.pointSize = size;
        ZelImage image = make("Hello", f);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixelsWide, expected->pixelsWide);
        EXPECT_EQ(image->pixelsHigh, expected->pixelsHigh);
        EXPECT_EQ(bytesOf(image), bytesOf(expected));
        EXPECT_EQ(ZelImage_getTextRectangle("Hello", f).size.x, ZelImage_getTextRectangle("Hello", twelve).size.x);
    }
}

// PostScript names and full names choose the face with its style, as the
// family and style they stand for would.
TEST_F(TextImages, FontNamesWithAStyleDrawThatStyle)
{
    struct Case {
        const char *styled;  // a PostScript or full name of a bold face
        const char *regular;  // its family, the regular face
    } cases[] = {
        {"DejaVuSans-Bold", "DejaVu Sans"},
        {"DejaVu Sans Bold", "DejaVu Sans"},
        {"DejaVuSerif-Bold", "DejaVu Serif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styled);
        ZelImage bold = make("Hello", font(ZelHorizontalAlignment_Left, 1, c.styled));
        ZelImage regular = make("Hello", font(ZelHorizontalAlignment_Left, 1, c.regular));
        ASSERT_NE(bold, nullptr);
        ASSERT_NE(regular, nullptr);
        EXPECT_GT(static_cast<double>(inkOf(bold)), 1.2 * static_cast<double>(inkOf(regular)))
            << "bold strokes hold more ink";
    }
    // The two names of one face draw the same pixels.
    EXPECT_EQ(bytesOf(make("Hello", font(ZelHorizontalAlignment_Left, 1, "DejaVuSans-Bold"))),
              bytesOf(make("Hello", font(ZelHorizontalAlignment_Left, 1, "DejaVu Sans Bold"))));
}

// Only "\n" ends a line; "\r" and the Unicode line and paragraph separators
// are drawn as nothing, not as glyphs.
TEST_F(TextImages, SeparatorsOtherThanNewlineDrawNothing)
{
    struct Case {
        const char *text, *drawnAs;
    } cases[] = {
        {"A\rB", "AB"},
        {"A\r\nB", "A\nB"},
        {"A\u2028B", "AB"},
        {"A\u2029B", "AB"},
        {"\u2028\u2029\r", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZelImage image = make(c.text, font());
        ASSERT_NE(image, nullptr);
        if (!*c.drawnAs) {
            EXPECT_EQ(inkOf(image), 0) << "nothing visible";
            continue;
        }
        ZelImage expected = make(c.drawnAs, font());
        EXPECT_EQ(image->pixelsWide, expected->pixelsWide);
        EXPECT_EQ(image->pixelsHigh, expected->pixelsHigh);
        EXPECT_EQ(bytesOf(image), bytesOf(expected));
    }
}

// A size or spacing that is not a finite number is refused; huge ones are
// bounded (the image then is too large and refused, its rectangle large but
// finite), never cast beyond what their types hold.
TEST_F(TextImages, NonFiniteSizesAreRefusedAndHugeOnesBounded)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double pointSize, characterSpacing, lineSpacing;
        bool finite;
    } cases[] = {
        {"NaN point size", nan, 1, 1, false},
        {"infinite point size", inf, 1, 1, false},
        {"NaN character spacing", 20, nan, 1, false},
        {"infinite line spacing", 20, 1, -inf, false},
        {"huge point size", 1e30, 1, 1, true},
        {"huge character spacing", 20, 1e30, 1, true},
        {"huge line spacing", 20, 1, 1e30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZelFont f = font();
        f.pointSize = c.pointSize;
        f.characterSpacing = c.characterSpacing;
        f.lineSpacing = c.lineSpacing;
        testing::internal::CaptureStderr();
        ZelImage image = ZelImage_makeText("AB\nCD", f, 1);
        ZelRectangle r = ZelImage_getTextRectangle("AB\nCD", f);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(image, nullptr);
        ZelImage_retain(image), ZelImage_release(image);
        EXPECT_FALSE(log.empty()) << "the refusal is logged";
        if (!c.finite) {
            EXPECT_EQ(r.size.x, 0);
            EXPECT_EQ(r.size.y, 0);
        } else {
            EXPECT_TRUE(std::isfinite(r.size.x) && std::isfinite(r.size.y));
            EXPECT_GT(std::max(r.size.x, r.size.y), 16384.f) << r.size.x << "x" << r.size.y;
            EXPECT_LE(std::max(r.size.x, r.size.y), 2 * 16384.f) << r.size.x << "x" << r.size.y;
        }
    }
}

TEST_F(TextImages, TextObjectsAreDrawnPixelForPixel)
{
    ZelGlContext context = ZelGlContext_use();
    ZelSceneRenderer renderer = ZelSceneRenderer_make(context, 1);
    ZelRetain(renderer);
    ZelList_ZelSceneObject children = ZelListCreate_ZelSceneObject();
    ZelSceneObject text = ZelSceneObject_makeText(ZelText_make("H"), heldFont);
    ZelListAppendValue_ZelSceneObject(children, text);
    ZelSceneRenderer_setRootSceneObject(renderer, ZelSceneObject_make(nullptr, nullptr, children,
                                                                      ZelTransform_makeIdentity()));
    // The renderer converts the text into its own mirror; the tree keeps the text.
    EXPECT_EQ(ZelListGetValue_ZelSceneObject(renderer->rootSceneObject.childObjects, 1).type,
              ZelSceneObject_TypeText);
    ASSERT_EQ(renderer->rootSceneObjectInternal.childObjects.size(), 1u);
    const ZelSceneRendererInternal_object &converted = renderer->rootSceneObjectInternal.childObjects[0];
    ASSERT_NE(converted.textMesh, nullptr);
    ASSERT_NE(converted.textShader, nullptr);
    ZelImage textImage = ZelShader_getUniform_ZelImage(converted.textShader, "texture");
    ASSERT_NE(textImage, nullptr);

    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 200, 100);
    ZelImage image = nullptr;
    ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, nullptr);
    ZelImage_retain(image);
    Alpha drawn(image), alone(textImage);
    std::pair<int, int> drawnColumns = drawn.inkColumns(0, drawn.height),
                        aloneColumns = alone.inkColumns(0, alone.height);
    EXPECT_EQ(drawnColumns.second - drawnColumns.first, aloneColumns.second - aloneColumns.first);
    std::pair<int, int> drawnRows = drawn.inkRows(0, drawn.height), aloneRows = alone.inkRows(0, alone.height);
    EXPECT_EQ(drawnRows.second - drawnRows.first, aloneRows.second - aloneRows.first);
    ZelImage_release(image);
    ZelRelease(renderer);
    ZelGlContext_disuse(context);
}

// Two renderers on two threads are given one tree whose text lies two levels
// down, in a list the caller (and any other reader) shares. Each converts the
// text for itself and leaves the caller's lists as they were; each draws it.
TEST_F(TextImages, RenderersSharingATreeLeaveItsNestedListsAsTheyWere)
{
    ZelList_ZelSceneObject inner = ZelListCreate_ZelSceneObject();
    ZelListAppendValue_ZelSceneObject(inner, ZelSceneObject_makeText(ZelText_make("H"), heldFont));
    ZelList_ZelSceneObject outer = ZelListCreate_ZelSceneObject();
    ZelListAppendValue_ZelSceneObject(outer, ZelSceneObject_make(nullptr, nullptr, inner, ZelTransform_makeIdentity()));
    ZelSceneObject root = ZelSceneObject_make(nullptr, nullptr, outer, ZelTransform_makeIdentity());
    ZelSceneObject_retain(root);

    auto renderRounds = [&root] {
        ZelGlContext context = ZelGlContext_use();
        ZelSceneRenderer renderer = ZelSceneRenderer_make(context, 1);
        ZelRetain(renderer);
        int inked = 0;
        for (int round = 0; round < 20; ++round) {
            ZelSceneRenderer_setRootSceneObject(renderer, root);
            ZelSceneRenderer_regenerateProjectionMatrix(renderer, 64, 64);
            ZelImage image = nullptr;
            ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, nullptr);
            ZelImage_retain(image);
            Alpha drawn(image);
            inked += drawn.width && drawn.inkRows(0, drawn.height).first >= 0;
            ZelImage_release(image);
        }
        ZelRelease(renderer);
        ZelGlContext_disuse(context);
        return inked;
    };
    auto first = std::async(std::launch::async, renderRounds);
    auto second = std::async(std::launch::async, renderRounds);
    EXPECT_EQ(first.get(), 20) << "every round draws the text";
    EXPECT_EQ(second.get(), 20) << "every round draws the text";

    ASSERT_EQ(ZelListGetCount_ZelSceneObject(outer), 1u);
    ZelSceneObject group = ZelListGetValue_ZelSceneObject(outer, 1);
    EXPECT_EQ(group.childObjects, inner);
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(inner), 1u);
    ZelSceneObject text = ZelListGetValue_ZelSceneObject(inner, 1);
    EXPECT_EQ(text.type, ZelSceneObject_TypeText);
    EXPECT_EQ(text.mesh, nullptr);
    EXPECT_EQ(text.shader, nullptr);
    EXPECT_FALSE(text.isRealSize);
    ZelSceneObject_release(root);
}

}  // namespace

namespace {

// A group covers its children alone, wherever its own origin lies; the
// scene object's entry point gives the same rectangles as the layer's.
TEST(LayerBounds, AGroupCoversItsChildrenNotItsOrigin)
{
    zel::test::useHeadlessGl();
    const ZelColor white{1, 1, 1, 1};
    auto quad = [&](float x, float y, double w, double h) {
        return ZelLayer_makeColor(nullptr, white, ZelPoint2d{x, y}, 0, w, h);
    };
    auto group = [](std::initializer_list<ZelLayer> layers, float x, float y) {
        ZelList_ZelLayer list = ZelListCreate_ZelLayer();
        ZelList_ZelLayer_retain(list);
        for (const ZelLayer &layer : layers) ZelListAppendValue_ZelLayer(list, layer);
        ZelLayer made = ZelLayer_makeGroup(list, ZelTransform2d_make(ZelPoint2d{x, y}, 0, ZelPoint2d{1, 1}));
        ZelList_ZelLayer_release(list);
        return made;
    };
    struct Case {
        const char *name;
        ZelLayer layer;
        float left, right, bottom, top;
    } cases[] = {
        {"one quad away from the origin", group({quad(0.5f, 0.4f, 0.2, 0.1)}, 0, 0), 0.4f, 0.6f, 0.35f, 0.45f},
        {"two quads in a shifted group", group({quad(0.5f, 0, 0.1, 0.1), quad(0.7f, 0, 0.1, 0.1)}, 0.1f, 0), 0.55f,
         0.85f, -0.05f, 0.05f},
        {"a nested group", group({group({quad(0.5f, 0, 0.2, 0.2)}, 0, 0.5f)}, 0, 0), 0.4f, 0.6f, 0.4f, 0.6f},
        {"a group with nothing in it", group({}, 0.3f, 0.3f), 0, 0, 0, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZelLayer_retain(c.layer);
        ZelRectangle r = ZelLayer_getBoundingRectangle(c.layer, 640, 480, 1);
        EXPECT_NEAR(r.center.x - r.size.x / 2, c.left, 1e-5);
        EXPECT_NEAR(r.center.x + r.size.x / 2, c.right, 1e-5);
        EXPECT_NEAR(r.center.y - r.size.y / 2, c.bottom, 1e-5);
        EXPECT_NEAR(r.center.y + r.size.y / 2, c.top, 1e-5);
        ZelRectangle same = ZelLayer_getBoundingRectangleWithSceneObject(c.layer.sceneObject, 640, 480, 1);
        EXPECT_EQ(same.center.x, r.center.x);
        EXPECT_EQ(same.center.y, r.center.y);
        EXPECT_EQ(same.size.x, r.size.x);
        EXPECT_EQ(same.size.y, r.size.y);
        ZelLayer_release(c.layer);
    }
}

TEST(LayerBounds, RectanglesOfQuadsRealSizeImagesTextsAndGroups)
{
    zel::test::useHeadlessGl();
    ZelFont f = ZelFont_make(ZelText_make("DejaVu Sans"), 20, 0, ZelColor{1, 1, 1, 1}, ZelHorizontalAlignment_Left,
                             1, 1);
    ZelFont_retain(f);
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 64, 64);
    ZelImage_retain(image);
    ZelList_ZelLayer children = ZelListCreate_ZelLayer();
    ZelListAppendValue_ZelLayer(children,
                                ZelLayer_makeColor(nullptr, ZelColor{1, 1, 1, 1}, ZelPoint2d{0.5f, 0}, 0, 0.5, 0.25));
    ZelListAppendValue_ZelLayer(children, ZelLayer_makeRealSize(nullptr, image, ZelPoint2d{-0.5f, 0}, 1));
    ZelList_ZelLayer_retain(children);
    ZelLayer group = ZelLayer_makeGroup(children, ZelTransform2d_make(ZelPoint2d{0.1f, 0}, 0, ZelPoint2d{1, 1}));
    ZelLayer_retain(group);
    ZelList_ZelLayer_release(children);
    // From the real-size image's left edge (-0.4 - 0.1 after the group's shift) to the quad's right edge (0.85).
    ZelRectangle r = ZelLayer_getBoundingRectangle(group, 640, 480, 1);
    EXPECT_NEAR(r.center.x - r.size.x / 2, -0.5f, 1e-5);
    EXPECT_NEAR(r.center.x + r.size.x / 2, 0.85f, 1e-5);
    EXPECT_NEAR(r.size.y, 0.25f, 1e-5);

    ZelLayer text{ZelSceneObject_makeText(ZelText_make("Hello"), f)};
    ZelLayer_retain(text);
    ZelRectangle measured = ZelImage_getTextRectangle("Hello", f);
    r = ZelLayer_getBoundingRectangle(text, 640, 480, 2);
    EXPECT_FLOAT_EQ(r.size.x, measured.size.x * 2 * 2 / 640);
    EXPECT_FLOAT_EQ(r.size.y, measured.size.y * 2 * 2 / 640);
    ZelLayer_release(text);
    ZelLayer_release(group);
    ZelImage_release(image);
    ZelFont_release(f);
}

}  // namespace
