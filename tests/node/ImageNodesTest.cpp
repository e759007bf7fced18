// The image node classes: colour images, masks, fetching, and the brush of
// the painting composition (fetch brush2.png, mask by brightness, a colour
// image masked with it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "node/ImageNodes.h"
#include "node/NodeClasses.h"
#include "tests/graphics/GlTestSupport.h"
#include "tests/graphics/ImageFileSupport.h"

namespace {

using zel::test::floatImage;
using zel::test::Rgba;
using zel::test::texel;
using zel::test::texels;

// Each test runs in a headless GL context. TearDown releases every kept image before comparing
// live objects, so images the test kept are not counted as leaks, but anything a node leaves
// behind is.
class ImageNodes : public ::testing::Test {
protected:
    void SetUp() override {
        zel::test::useHeadlessGl();
        live = zel::heap::liveCount();
    }
    void TearDown() override {
        for (ZelImage image : kept) ZelImage_release(image);
        kept.clear();
        EXPECT_EQ(zel::heap::liveCount(), live) << "every image, shader, renderer and instance given back";
    }
    // Keeps an image for the test, as the composition retains port values.
    ZelImage keep(ZelImage image) {
        // A null image passes through unkept, so a node output that gave no image needs no check
        // before keep.
        if (image) {
            ZelImage_retain(image);
            kept.push_back(image);
        }
        return image;
    }
    size_t live = 0;
    std::vector<ZelImage> kept;
};

// A node instance from its init entry point, retained as the composition does.
template <typename Instance>
struct Node {
    // Retained on construction and, on destruction, finalised and then released, so fini runs
    // while the instance is still alive. fini takes the address of the pointer, matching the
    // nodes' entry points.
    Instance *instance;
    void (*fini)(Instance **);
    Node(Instance *made, void (*f)(Instance **)) : instance(made), fini(f) { ZelRetain(instance); }
    ~Node() {
        fini(&instance);
        ZelRelease(instance);
    }
};

void expectRgba(Rgba got, Rgba want, float tolerance, const std::string &what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

TEST_F(ImageNodes, MakeColorImageFillsTheSizeAndGivesNoImageForZeroSizes) {
    Node<ZelMakeColorImageInstance> node(zel_image_make_color__nodeInstanceInit(),
                                         zel_image_make_color__nodeInstanceFini);
    ASSERT_NE(node.instance, nullptr);
    ZelImage image = nullptr;
    zel_image_make_color__nodeInstanceEvent(&node.instance, ZelColor{1, 0.5f, 0, 1}, 280, 280, &image);
    keep(image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide, 280u);
    EXPECT_EQ(image->pixelsHigh, 280u);
    EXPECT_EQ(ZelImage_getColorDepth(image), ZelImageColorDepth_8bpc);
    std::vector<float> t = texels(image);
    expectRgba(texel(t, image, 0, 0), {1, 0.5f, 0, 1}, 0.01f, "corner");
    expectRgba(texel(t, image, 279, 279), {1, 0.5f, 0, 1}, 0.01f, "opposite corner");

    // The output starts as a real image, so setting it to null proves that a zero width or height
    // clears the output rather than leaving it as it was.
    for (auto size : {std::pair<ZelInteger, ZelInteger>{0, 10}, {10, 0}}) {
        ZelImage none = image;
        zel_image_make_color__nodeInstanceEvent(&node.instance, ZelColor{1, 1, 1, 1}, size.first, size.second,
                                                &none);
        EXPECT_EQ(none, nullptr);
    }
}

// The node sits in an optional so that it is made after the base SetUp has a GL context and
// destroyed before the base TearDown counts live objects.
class ApplyMaskNode : public ImageNodes {
protected:
    void SetUp() override {
        ImageNodes::SetUp();
        node.emplace(zel_image_apply_mask__nodeInstanceInit(), zel_image_apply_mask__nodeInstanceFini);
    }
    void TearDown() override {
        node.reset();
        ImageNodes::TearDown();
    }
    ZelImage apply(ZelImage image, ZelImage mask, ZelImage previous = nullptr) {
        // The output starts as previous; if the node leaves it unchanged, it is not kept a second
        // time, since the caller already owns it.
        ZelImage result = previous;
        zel_image_apply_mask__nodeInstanceEvent(&node->instance, image, mask, &result);
        return result == previous ? result : keep(result);
    }
    std::optional<Node<ZelApplyMaskInstance>> node;
};

TEST_F(ApplyMaskNode, MaskAmountIsMaskAlphaTimesLightnessAndBecomesTheAlpha) {
    // The image's own alpha (0.5 here) is dropped.
    ZelImage image = keep(floatImage({0.8f, 0.4f, 0.2f, 0.5f}, 1, 1));
    // Amount = mask alpha × HSL lightness; the result is the image's colour times the amount, with
    // the amount as alpha. For example, opaque mid grey has lightness 0.5, so (0.8, 0.4, 0.2)
    // becomes (0.4, 0.2, 0.1) with alpha 0.5.
    struct Case {
        const char *what;
        Rgba mask;  // as stored: premultiplied
        Rgba expected;
    } cases[] = {
        {"white opaque", {1, 1, 1, 1}, {0.8f, 0.4f, 0.2f, 1}},
        {"black", {0, 0, 0, 1}, {0, 0, 0, 0}},
        {"half opacity, lightness 1", {1, 1, 1, 0.5f}, {0.4f, 0.2f, 0.1f, 0.5f}},
        {"opaque mid grey", {0.5f, 0.5f, 0.5f, 1}, {0.4f, 0.2f, 0.1f, 0.5f}},
        // HSL lightness of pure red is 0.5.
        {"opaque red", {1, 0, 0, 1}, {0.4f, 0.2f, 0.1f, 0.5f}},
    };
    for (const Case &c : cases) {
        ZelImage mask = keep(floatImage({c.mask.r, c.mask.g, c.mask.b, c.mask.a}, 1, 1));
        ZelImage masked = apply(image, mask);
        ASSERT_NE(masked, nullptr) << c.what;
        expectRgba(texel(texels(masked), masked, 0, 0), c.expected, 0.01f, c.what);
    }
}

TEST_F(ApplyMaskNode, MaskIsStretchedOverTheImageAndTheResultHasTheImageSizeAndDepth) {
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 8, 4));
    // A 2x1 mask: black left half, white right half.
    ZelImage mask = keep(ZelImage_makeFromBuffer((const unsigned char[]){0, 0, 0, 255, 255, 255, 255, 255}, GL_RGBA,
                                                 2, 1, ZelImageColorDepth_8bpc));
    ZelImage masked = apply(image, mask);
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->pixelsWide, 8u);
    EXPECT_EQ(masked->pixelsHigh, 4u);
    EXPECT_EQ(ZelImage_getColorDepth(masked), ZelImageColorDepth_8bpc);
    std::vector<float> t = texels(masked);
    EXPECT_NEAR(texel(t, masked, 0, 2).a, 0, 0.01);
    EXPECT_NEAR(texel(t, masked, 7, 2).a, 1, 0.01);
}

TEST_F(ApplyMaskNode, AbsentImageOrMaskKeepsTheEarlierResult) {
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 4, 4));
    ZelImage mask = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 4, 4));
    ZelImage first = apply(image, mask);
    ASSERT_NE(first, nullptr);
    // A null mask, and then a null image, each leave the output as the earlier result instead of
    // clearing it.
    EXPECT_EQ(apply(image, nullptr, first), first);
    EXPECT_EQ(apply(nullptr, mask, first), first);
}

class MaskByBrightnessNode : public ImageNodes {
protected:
    void SetUp() override {
        ImageNodes::SetUp();
        node.emplace(zel_image_color_mask_brightness__nodeInstanceInit(),
                     zel_image_color_mask_brightness__nodeInstanceFini);
    }
    void TearDown() override {
        node.reset();
        ImageNodes::TearDown();
    }
    ZelImage mask(ZelImage image, ZelReal threshold, ZelThresholdType type, ZelReal sharpness) {
        // The output starts null and is always kept, unlike ApplyMaskNode::apply, because each
        // call here is expected to make a new image.
        ZelImage result = nullptr;
        zel_image_color_mask_brightness__nodeInstanceEvent(&node->instance, image, threshold, type, sharpness,
                                                           &result);
        return keep(result);
    }
    std::optional<Node<ZelMaskImageByBrightnessInstance>> node;
};

// The GLSL smoothstep: clamp to 0..1, then t²(3 − 2t). For example, smoothstep(0.25, 0.75, 0.5)
// gives t = 0.5, which yields 0.25 × 2 = 0.5.
float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

TEST_F(MaskByBrightnessNode, LuminanceThresholdCutsDarkKeepsBrightAndRampsBetween) {
    // Opaque greys of lightness 0.2, 0.4, 0.5, 0.6, 0.8.
    const float greys[] = {0.2f, 0.4f, 0.5f, 0.6f, 0.8f};
    std::vector<float> rgba;
    for (float g : greys) rgba.insert(rgba.end(), {g, g, g, 1});
    ZelImage image = keep(floatImage(rgba, 5, 1));
    // These expectations put the ramp's edges at 0.25 and 0.75: threshold × sharpness and
    // threshold × (2 − sharpness).
    ZelImage masked = mask(image, 0.5, ZelThresholdType_Luminance, 0.5);
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(ZelImage_getColorDepth(masked), ZelImageColorDepth_16bpc);
    std::vector<float> t = texels(masked);
    for (unsigned x = 0; x < 5; ++x) {
        // Lightness 0.6 gives t = 0.7 and keep = 0.49 × 1.6 ≈ 0.784, so the colour becomes about
        // 0.47 with alpha 0.784.
        float keep = smoothstep(0.25f, 0.75f, greys[x]);
        expectRgba(texel(t, masked, x, 0), {greys[x] * keep, greys[x] * keep, greys[x] * keep, keep}, 0.01f,
                   "lightness " + std::to_string(greys[x]));
    }
    // Below 0.25: transparent black; above 0.75: unchanged.
    expectRgba(texel(t, masked, 0, 0), {0, 0, 0, 0}, 0.001f, "dark");
    expectRgba(texel(t, masked, 4, 0), {0.8f, 0.8f, 0.8f, 1}, 0.001f, "bright");
}

TEST_F(MaskByBrightnessNode, NegativeOrNanThresholdIsZeroAndSharpnessIsClamped) {
    const std::vector<float> rgba = {0.f, 0.f, 0.f, 1, 0.05f, 0.05f, 0.05f, 1, 0.3f, 0.3f, 0.3f, 1};
    ZelImage image = keep(floatImage(rgba, 3, 1));
    // Each call makes a fresh masked image, and the texel vectors are compared exactly.
    auto values = [&](ZelReal threshold, ZelReal sharpness) { return texels(mask(image, threshold, ZelThresholdType_Luminance, sharpness)); };
    EXPECT_EQ(values(-1, 0.9), values(0, 0.9));
    EXPECT_EQ(values(std::nan(""), 0.9), values(0, 0.9));
    // Sharpness is clamped to 0..1 and NaN counts as 1. A negative or NaN threshold counts as 0.
    EXPECT_EQ(values(0.2, 7), values(0.2, 1));
    EXPECT_EQ(values(0.2, -3), values(0.2, 0));
    EXPECT_EQ(values(0.2, std::nan("")), values(0.2, 1));
    // With sharpness 0 the edges are 0 and 0.4, and with 1 both are 0.2, so the 0.05 and 0.3
    // pixels differ; this shows the equalities above are not trivial.
    EXPECT_NE(values(0.2, 0), values(0.2, 1));
}

// A threshold of 0, or a sharpness of 1, makes the shader's two smoothstep
// edges equal, where GLSL leaves the result undefined (0 / 0 for a pixel on
// the edge: NaN in a float image, 0 in an 8-bit one). The edges are kept a
// little apart: a threshold of 0 keeps every lit pixel, a sharpness of 1 cuts
// sharply, and a pixel right on the edge is kept by half, at either depth.
TEST_F(MaskByBrightnessNode, EqualEdgesGiveDefinedPixelsAtEitherDepth) {
    struct Image {
        const char *name;
        ZelImage image;
        float values[4];  // lightness of each opaque grey pixel: black, dark, the edge, bright
    };
    // Grey levels 0, 51, 128 and 204 out of 255: about 0, 0.2, 0.502 and 0.8.
    const unsigned char bytes[] = {0, 0, 0, 255, 51, 51, 51, 255, 128, 128, 128, 255, 204, 204, 204, 255};
    Image images[] = {
        {"8-bit", keep(ZelImage_makeFromBuffer(bytes, GL_RGBA, 4, 1, ZelImageColorDepth_8bpc)),
         {0, 51 / 255.f, 128 / 255.f, 204 / 255.f}},
        {"16-bit float", keep(floatImage({0, 0, 0, 1, 0.2f, 0.2f, 0.2f, 1, 0.5f, 0.5f, 0.5f, 1, 0.8f, 0.8f, 0.8f, 1}, 4, 1)),
         {0, 0.2f, 0.5f, 0.8f}},
    };
    struct Case {
        bool thresholdAtEdge;  // else 0
        ZelReal sharpness;
        float kept[4];  // alpha of each pixel
    } cases[] = {
        {false, 0.5, {0, 1, 1, 1}},
        {false, 1, {0, 1, 1, 1}},
        {true, 1, {0, 0, 0.5f, 1}},
    };
    for (const Image &im : images)
        for (const Case &c : cases) {
            // The threshold is the edge pixel's own stored lightness (128/255 in 8-bit, 0.5 in
            // float), so the pixel lies exactly on the edge at both depths.
            const ZelReal threshold = c.thresholdAtEdge ? im.values[2] : 0;
            const std::string what = std::string(im.name) + ", threshold " + std::to_string(threshold) +
                                     ", sharpness " + std::to_string(c.sharpness);
            ZelImage masked = mask(im.image, threshold, ZelThresholdType_Luminance, c.sharpness);
            ASSERT_NE(masked, nullptr) << what;
            std::vector<float> t = texels(masked);
            for (unsigned x = 0; x < 4; ++x) {
                // For a grey pixel the colour equals its lightness, so the expected colour is
                // lightness × alpha kept.
                const float v = im.values[x] * c.kept[x];
                expectRgba(texel(t, masked, x, 0), {v, v, v, c.kept[x]}, 0.01f, what + ", pixel " + std::to_string(x));
            }
        }
}

TEST_F(MaskByBrightnessNode, ChannelTypesThresholdTheirChannelAndRebuildTheShaderOnlyOnChange) {
    // A light red pixel (lightness 0.65) and a darker green one (lightness 0.4).
    ZelImage image = keep(floatImage({1.f, 0.3f, 0.3f, 1, 0.2f, 0.6f, 0.2f, 1}, 2, 1));
    // With threshold 0.5 and sharpness 0.9 the edges are 0.45 and 0.55. Red: 1 is kept, 0.2 is
    // cut. Green: 0.3 is cut, 0.6 is kept. Both alphas are 1, so both pixels are kept. Luminance:
    // (1 + 0.3) / 2 = 0.65 is kept, (0.6 + 0.2) / 2 = 0.4 is cut.
    struct Step {
        ZelThresholdType type;
        const char *shaderName;
        bool newShader;
        float redKept, greenKept;
    } steps[] = {
        {ZelThresholdType_Red, "Threshold Shader (Red)", true, 1, 0},
        {ZelThresholdType_Red, "Threshold Shader (Red)", false, 1, 0},
        {ZelThresholdType_Green, "Threshold Shader (Green)", true, 0, 1},
        {ZelThresholdType_Alpha, "Threshold Shader (Alpha)", true, 1, 1},
        {ZelThresholdType_Luminance, "Threshold Shader (Luminance)", true, 1, 0},
    };
    // Each shader seen is held, so that a new shader cannot reuse an old one's address.
    std::vector<ZelShader> seen;
    ZelShader previous = nullptr;
    for (const Step &s : steps) {
        ZelImage masked = mask(image, 0.5, s.type, 0.9);
        ASSERT_NE(masked, nullptr);
        ZelShader shader = node->instance->shader;
        EXPECT_STREQ(shader->name, s.shaderName);
        // The shader is compared by address: the same type twice must reuse the instance's shader,
        // and a new type must replace it.
        EXPECT_EQ(shader != previous, s.newShader) << s.shaderName;
        // The instance records the type its current shader was built for, which is how a rebuild
        // is triggered only on change.
        EXPECT_EQ(node->instance->currentThresholdType, (unsigned)s.type);
        previous = shader;
        ZelShader_retain(shader);
        seen.push_back(shader);
        std::vector<float> t = texels(masked);
        EXPECT_NEAR(texel(t, masked, 0, 0).a, s.redKept, 0.01) << s.shaderName;
        EXPECT_NEAR(texel(t, masked, 1, 0).a, s.greenKept, 0.01) << s.shaderName;
    }
    for (ZelShader shader : seen) ZelShader_release(shader);
}

TEST_F(MaskByBrightnessNode, AbsentImageKeepsTheEarlierResultAndMakesNoShader) {
    ZelImage previous = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 2, 2));
    ZelImage result = previous;
    zel_image_color_mask_brightness__nodeInstanceEvent(&node->instance, nullptr, 0.5, ZelThresholdType_Luminance, 0.9,
                                                       &result);
    EXPECT_EQ(result, previous);
    // With no image, no shader is built and the recorded type stays at the value init gave it.
    EXPECT_EQ(node->instance->shader, nullptr);
    EXPECT_EQ(node->instance->currentThresholdType, 0xFFFFFFFFu);
}

TEST_F(ImageNodes, FetchImageLoadsOnEveryEventAndGivesNoImageOnFailure) {
    zel::test::TempDir dir;
    FIBITMAP *bitmap = FreeImage_Allocate(5, 3, 24);
    // A blank 5x3 24-bit PNG written to a temporary folder, so loading does not depend on any
    // resource.
    std::string path = dir.save("picture.png", bitmap, FIF_PNG);
    ZelImage first = nullptr, second = nullptr;
    zel_image_fetch__nodeEvent(path.c_str(), &first);
    zel_image_fetch__nodeEvent(path.c_str(), &second);
    keep(first), keep(second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->glTextureName, second->glTextureName);  // no cache: a new texture each time
    EXPECT_EQ(first->pixelsWide, 5u);

    ZelImage missing = first;
    testing::internal::CaptureStderr();
    // The failure message on stderr is captured only to keep the test output quiet; it is not
    // checked. The output, which held an image, must become null.
    zel_image_fetch__nodeEvent(dir.file("absent.png").c_str(), &missing);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(missing, nullptr);
}

// Fetch brush2.png (found in the application's resources), mask it by its
// brightness, and cut a 280x280 colour image with it: the painting's brush.
TEST_F(ImageNodes, BrushPictureMakesARoundSoftBrush) {
    ZelImage picture = nullptr;
    zel_image_fetch__nodeEvent("brush2.png", &picture);
    keep(picture);
    // A relative name is looked up among the application's resources, as the composition does.
    ASSERT_NE(picture, nullptr) << "brush2.png not found beside the test in ../share/composition-app";

    ZelImage brightMask = nullptr, color = nullptr, brush = nullptr;
    {
        // Each node is in its own scope, so it is finalised as soon as its output is kept, as it
        // would be when the composition is torn down.
        Node<ZelMaskImageByBrightnessInstance> maskNode(zel_image_color_mask_brightness__nodeInstanceInit(),
                                                        zel_image_color_mask_brightness__nodeInstanceFini);
        zel_image_color_mask_brightness__nodeInstanceEvent(&maskNode.instance, picture, 0.5,
                                                           ZelThresholdType_Luminance, 0.9, &brightMask);
        keep(brightMask);
    }
    {
        Node<ZelMakeColorImageInstance> colorNode(zel_image_make_color__nodeInstanceInit(),
                                                  zel_image_make_color__nodeInstanceFini);
        zel_image_make_color__nodeInstanceEvent(&colorNode.instance, ZelColor{0, 1, 0, 1}, 280, 280, &color);
        keep(color);
    }
    {
        Node<ZelApplyMaskInstance> applyNode(zel_image_apply_mask__nodeInstanceInit(),
                                             zel_image_apply_mask__nodeInstanceFini);
        zel_image_apply_mask__nodeInstanceEvent(&applyNode.instance, color, brightMask, &brush);
        keep(brush);
    }
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->pixelsWide, 280u);
    std::vector<float> t = texels(brush);
    // Opaque green in the middle, nothing in the corners and at the rim.
    expectRgba(texel(t, brush, 140, 140), {0, 1, 0, 1}, 0.02f, "centre");
    // The four corners, and points 2 pixels in from the middle of the top and left rims, must all
    // be fully transparent.
    for (auto corner : {std::pair{0u, 0u}, {279u, 0u}, {0u, 279u}, {279u, 279u}, {140u, 2u}, {2u, 140u}})
        expectRgba(texel(t, brush, corner.first, corner.second), {0, 0, 0, 0}, 0.001f, "outside");
    // Round: the edge lies at the same distance across and along.
    auto alphaAt = [&](unsigned x, unsigned y) { return texel(t, brush, x, y).a; };
    // Scans outward from the centre along a row and along a column until alpha reaches 0; both
    // scans stop at 279 at the latest.
    unsigned right = 140, up = 140;
    while (right < 279 && alphaAt(right, 140) > 0) ++right;
    while (up < 279 && alphaAt(140, up) > 0) ++up;
    // The soft edge must fall between 20 and 120 pixels from the centre, and at the same radius
    // both ways to within 2.
    EXPECT_GT(right, 160u);
    EXPECT_LT(right, 260u);
    EXPECT_NEAR((int)right, (int)up, 2);
}

// The engine reaches each class through its adapter, with ports in declared order.
TEST_F(ImageNodes, ClassesAreDeclaredWithTheirPortsAndAdaptersCallTheEntryPoints) {
    struct Expected {
        const zel::engine::NodeClass *nodeClass;
        const char *key, *title, *version;
        bool stateful;
        std::vector<std::pair<std::string, std::string>> inputs;
        std::string output;
    } classes[] = {
        {&zel::node::fetchImage, "zel.image.fetch", "Fetch Image", "2.0.0", false, {{"url", "ZelText"}}, "image"},
        {&zel::node::makeColorImage, "zel.image.make.color", "Make Color Image", "1.0.1", true,
         {{"color", "ZelColor"}, {"width", "ZelInteger"}, {"height", "ZelInteger"}}, "image"},
        {&zel::node::applyMask, "zel.image.apply.mask", "Apply Mask", "1.1.1", true,
         {{"image", "ZelImage"}, {"mask", "ZelImage"}}, "maskedImage"},
        {&zel::node::maskImageByBrightness, "zel.image.color.mask.brightness", "Mask Image by Brightness", "1.1.1",
         true,
         {{"image", "ZelImage"}, {"threshold", "ZelReal"}, {"thresholdType", "ZelThresholdType"},
          {"sharpness", "ZelReal"}},
         "maskedImage"},
    };
    for (const Expected &e : classes) {
        const zel::engine::NodeClass &c = *e.nodeClass;
        EXPECT_STREQ(c.key, e.key);
        EXPECT_STREQ(c.title, e.title);
        EXPECT_STREQ(c.version, e.version);
        EXPECT_EQ(c.stateful, e.stateful) << e.key;
        // A class is stateful exactly when it has both an init and a fini entry point.
        EXPECT_EQ(c.stateful, c.instanceInit != nullptr && c.instanceFini != nullptr) << e.key;
        ASSERT_EQ(c.inputs.size(), e.inputs.size()) << e.key;
        for (size_t i = 0; i < e.inputs.size(); ++i) {
            EXPECT_EQ(c.inputs[i].name, e.inputs[i].first) << e.key;
            EXPECT_EQ(c.inputs[i].type, e.inputs[i].second) << e.key;
        }
        ASSERT_EQ(c.outputs.size(), 1u);
        EXPECT_EQ(c.outputs[0].name, e.output);
        EXPECT_STREQ(c.outputs[0].type, "ZelImage");
    }

    // Make Color Image, then Mask Image by Brightness on its result, both through their adapters.
    void *colorInstance = zel::node::makeColorImage.instanceInit();
    ZelRetain(colorInstance);
    ZelColor color{0.2f, 0.2f, 0.2f, 1};
    ZelInteger width = 6, height = 3;
    ZelImage image = nullptr;
    void *colorInputs[] = {&color, &width, &height};
    bool events[4] = {true, true, true, true};
    void *colorOutputs[] = {&image};
    bool outputEvents[1] = {false};
    zel::node::makeColorImage.event({&colorInstance, colorInputs, events, colorOutputs, outputEvents});
    keep(image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide, 6u);
    EXPECT_EQ(image->pixelsHigh, 3u);

    void *maskInstance = zel::node::maskImageByBrightness.instanceInit();
    ZelRetain(maskInstance);
    ZelReal threshold = 0.1, sharpness = 0.9;
    ZelThresholdType type = ZelThresholdType_Blue;
    ZelImage masked = nullptr;
    void *maskInputs[] = {&image, &threshold, &type, &sharpness};
    void *maskOutputs[] = {&masked};
    zel::node::maskImageByBrightness.event({&maskInstance, maskInputs, events, maskOutputs, outputEvents});
    keep(masked);
    ASSERT_NE(masked, nullptr);
    EXPECT_STREQ(static_cast<ZelMaskImageByBrightnessInstance *>(maskInstance)->shader->name,
                 "Threshold Shader (Blue)");
    // Blue is 0.2 against edges 0.09 and 0.11, so the pixel is fully kept.
    EXPECT_NEAR(texel(texels(masked), masked, 0, 0).a, 1, 0.01);  // blue 0.2 is above 0.1 x (2 - 0.9)

    // Each instance is finalised and then released, just as the Node helper does.
    zel::node::maskImageByBrightness.instanceFini(&maskInstance);
    ZelRelease(maskInstance);
    zel::node::makeColorImage.instanceFini(&colorInstance);
    ZelRelease(colorInstance);
}

TEST(ImageNodeMetadata, ModuleDetailsAreTheClassesMetadataTexts) {
    EXPECT_STREQ(zel_image_make_color__moduleDetails,
                 "{\"title\":\"Make Color Image\",\"keywords\":[\"backdrop\",\"background\",\"solid\",\"fill\","
                 "\"tone\",\"chroma\"],\"version\":\"1.0.1\",\"node\":{\"exampleCompositions\":[]}}");
    EXPECT_STREQ(zel_image_apply_mask__moduleDetails,
                 "{\"title\":\"Apply Mask\",\"keywords\":[\"transparency\",\"negative\",\"remove\",\"cut\",\"magic\","
                 "\"wand\"],\"version\":\"1.1.1\",\"node\":{\"exampleCompositions\":[\"MaskMovieWithStar.zel\"]}}");
    EXPECT_STREQ(zel_image_color_mask_brightness__moduleDetails,
                 "{\"title\":\"Mask Image by Brightness\",\"keywords\":[\"threshold\",\"remove\",\"depth\",\"cut\","
                 "\"magic\",\"wand\",\"transparent\",\"filter\"],\"version\":\"1.1.1\",\"node\":{"
                 "\"exampleCompositions\":[\"MaskMovieByBrightness.zel\"]}}");
    std::string fetch = zel_image_fetch__moduleDetails;
    // Only the beginning and end of Fetch Image's details are checked; the keyword list between
    // them is long.
    EXPECT_EQ(fetch.rfind("{\"title\":\"Fetch Image\",\"keywords\":[\"download\",", 0), 0u);
    EXPECT_NE(fetch.find("\"Targa\",\"tga\"],\"version\":\"2.0.0\",\"dependencies\":[\"ZelImageGet\"],\"node\":{"
                         "\"isInterface\":true,\"exampleCompositions\":[\"DisplayImage.zel\"]}}"),
              std::string::npos);
}

}  // namespace
