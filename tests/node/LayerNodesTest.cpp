// The layer node classes and the value classes specialised for layers,
// called through their entry points and engine adapters (headless GL).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "graphics/ZelList_ZelSceneObject.h"
#include "heap/ZelHeap.h"
#include "node/LayerNodes.h"
#include "node/NodeClasses.h"
#include "tests/graphics/GlTestSupport.h"

namespace {

// Calls a stateless class through its engine adapter.
template <typename Out>
void callAdapter(const zel::engine::NodeClass &nodeClass, std::vector<void *> inputs, Out *output)
{
    // Eight input-event flags, all false, leave room for the six inputs the widest class here
    // takes. The instance is null because the classes called this way keep no state. The vector is
    // taken by value, so inputs.data() stays valid for the whole event call.
    bool inputEvents[8] = {};
    void *outputs[1] = {output};
    bool outputEvents[1] = {false};
    zel::engine::NodeCall call{nullptr, inputs.data(), inputEvents, outputs, outputEvents};
    nodeClass.event(call);
}

// Channels are held as int so that failures print numbers rather than characters, and compare
// directly with values such as 255.
struct Pixel {
    int r, g, b, a;
};

Pixel pixelAt(ZelImage image, unsigned x, unsigned y)
{
    // Copies the whole image as RGBA rows on every call and frees the copy before returning. Index
    // example: x 16, y 12 in a 32-wide image gives (12 * 32 + 16) * 4 = 1600.
    unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
    size_t i = (static_cast<size_t>(y) * image->pixelsWide + x) * 4;
    Pixel p{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    std::free(bytes);
    return p;
}

class LayerNodes : public ::testing::Test {
protected:
    // Headless GL must be in place before any test creates images or shaders.
    void SetUp() override { zel::test::useHeadlessGl(); }
};

TEST_F(LayerNodes, MakeScaledLayerAndMakeLayerWrapTheImage)
{
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 200, 100);
    // The test's own hold on the image and name, released at the end of the test.
    ZelImage_retain(image);
    ZelText name = ZelText_make("brush");
    ZelText_retain(name);
    ZelPoint2d center{0.25f, -0.5f};
    // Expected results: scale x is the width, 0.5. Scale y keeps the 200x100 aspect, 0.5 * 100 /
    // 200 = 0.25. The rotation turns 30 degrees into about 0.5236 radians.
    ZelReal rotation = 30, width = 0.5, opacity = 0.3;
    ZelLayer scaled{};
    // Inputs go in the class's port order: name, image, center, rotation, width, opacity.
    callAdapter(zel::node::makeScaledLayer, {&name, &image, &center, &rotation, &width, &opacity}, &scaled);
    EXPECT_EQ(scaled.sceneObject.type, ZelSceneObject_TypeMesh);
    EXPECT_STREQ(scaled.sceneObject.name, "brush");
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.scale.x, 0.5f);
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.scale.y, 0.25f);
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.translation.x, 0.25f);
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.translation.y, -0.5f);
    EXPECT_NEAR(scaled.sceneObject.transform.eulerRotation.z, 30 * 0.017453292, 1e-6);
    EXPECT_EQ(ZelShader_getUniform_ZelImage(scaled.sceneObject.shader, "texture"), image);
    EXPECT_FALSE(scaled.sceneObject.isRealSize);

    ZelLayer real{};
    // The real-size class takes no rotation or width, and its scale is left at 0.
    callAdapter(zel::node::makeRealSizeLayer, {&name, &image, &center, &opacity}, &real);
    EXPECT_TRUE(real.sceneObject.isRealSize);
    EXPECT_FLOAT_EQ(real.sceneObject.transform.scale.x, 0);
    EXPECT_FLOAT_EQ(real.sceneObject.transform.translation.y, -0.5f);

    ZelImage none = nullptr;
    ZelLayer empty{};
    // With no image, the entry point gives an empty scene object rather than a mesh.
    zel_layer_make__nodeEvent(name, none, center, rotation, width, opacity, &empty);
    EXPECT_EQ(empty.sceneObject.type, ZelSceneObject_TypeEmpty);

    for (ZelLayer layer : {scaled, real, empty}) {
        // A retain followed by a release hands each output back to the heap, as the composition
        // does once it has used a fresh output.
        ZelLayer_retain(layer);
        ZelLayer_release(layer);
    }
    ZelImage_release(image);
    ZelText_release(name);
}

TEST_F(LayerNodes, SelectInputAndMakeListForLayers)
{
    ZelLayer a = ZelLayer_makeColor(ZelText_make("a"), ZelColor{1, 0, 0, 1}, {0, 0}, 0, 1, 1);
    ZelLayer b = ZelLayer_makeEmpty();
    ZelLayer_retain(a);
    ZelLayer out{};
    bool outEvent = true;
    // Index 0 picks a along with a's event flag (false). Index 1 picks b along with b's flag
    // (true).
    zel_select_in_boolean_ZelLayer__nodeEvent(0, a, false, b, true, &out, &outEvent);
    // Compares bytes to show the selected layer is passed through whole, not rebuilt.
    EXPECT_EQ(std::memcmp(&out, &a, sizeof a), 0) << "the whole layer structure";
    EXPECT_FALSE(outEvent);
    zel_select_in_boolean_ZelLayer__nodeEvent(1, a, false, b, true, &out, &outEvent);
    EXPECT_EQ(out.sceneObject.type, ZelSceneObject_TypeEmpty);
    EXPECT_TRUE(outEvent);
    EXPECT_EQ(zel::node::selectInputLayer.outputRule, zel::engine::OutputEventRule::SelectInput);

    // The shader's reference count shows whether the layer itself was retained.
    const int64_t before = zel::heap::referenceCount(a.sceneObject.shader);
    ZelList_ZelLayer list = nullptr;
    callAdapter(zel::node::makeListLayer2, {&a, &b}, &list);
    ASSERT_EQ(ZelListGetCount_ZelLayer(list), 2u);
    // List positions start at 1.
    EXPECT_STREQ(ZelListGetValue_ZelLayer(list, 1).sceneObject.name, "a");
    EXPECT_EQ(ZelListGetValue_ZelLayer(list, 2).sceneObject.type, ZelSceneObject_TypeEmpty);
    EXPECT_EQ(zel::heap::referenceCount(a.sceneObject.shader), before + 1) << "appending retains the item";
    ZelList_ZelLayer_retain(list);
    ZelList_ZelLayer_release(list);
    // Releasing the list releases its items, so the count returns to where it was before the list
    // was made.
    EXPECT_EQ(zel::heap::referenceCount(a.sceneObject.shader), before);
    ZelLayer_release(a);

    for (const char *details : {zel_select_in_boolean_ZelLayer__moduleDetails, zel_layer_make__moduleDetails,
                                zel_layer_make_realSize__moduleDetails, zel_layer_render_image__moduleDetails}) {
        // Each module-details string must parse as JSON. The two-item list class has only an empty
        // object.
        json_object *json = json_tokener_parse(details);
        EXPECT_NE(json, nullptr) << details;
        json_object_put(json);
    }
    EXPECT_STREQ(zel_list_make_2_ZelLayer__moduleDetails, "{}");
}

TEST_F(LayerNodes, RenderLayersToImageDrawsTheBrushOverTheCanvas)
{
    const zel::engine::NodeClass &node = zel::node::renderLayersToImage;
    ASSERT_TRUE(node.stateful);
    void *instance = node.instanceInit();
    ASSERT_NE(instance, nullptr);
    // Matches the ZelRelease after instanceFini at the end of the test.
    ZelRetain(instance);
    auto render = [&](ZelList_ZelLayer layers, ZelInteger width, ZelInteger height, ZelImage *image,
                      ZelRenderedLayers *rendered) {
        ZelImageColorDepth depth = ZelImageColorDepth_8bpc;
        void *inputs[4] = {&layers, &width, &height, &depth};
        // Only the layer list is flagged as an event, as when a new list of layers arrives.
        bool inputEvents[4] = {true, false, false, false};
        void *outputs[2] = {image, rendered};
        bool outputEvents[2] = {};
        node.event(zel::engine::NodeCall{&instance, inputs, inputEvents, outputs, outputEvents});
        // The outputs are retained as fresh outputs, and the drop helper gives them back.
        ZelImage_retain(*image);
        ZelRenderedLayers_retain(*rendered);
    };
    auto drop = [](ZelImage image, ZelRenderedLayers rendered) {
        ZelImage_release(image);
        ZelRenderedLayers_release(rendered);
    };

    // An empty list: an image of the requested size with nothing on it.
    ZelList_ZelLayer empty = ZelListCreate_ZelLayer();
    ZelList_ZelLayer_retain(empty);
    ZelImage image = nullptr;
    ZelRenderedLayers rendered{};
    render(empty, 32, 24, &image, &rendered);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide, 32u);
    EXPECT_EQ(image->pixelsHigh, 24u);
    // The centre pixel is fully transparent: nothing was drawn.
    EXPECT_EQ(pixelAt(image, 16, 12).a, 0);
    EXPECT_EQ(rendered.rootSceneObject.type, ZelSceneObject_TypeEmpty);
    EXPECT_EQ(ZelListGetCount_ZelSceneObject(rendered.rootSceneObject.childObjects), 0u);
    EXPECT_EQ(rendered.pixelsWide, 32u);
    EXPECT_FLOAT_EQ(rendered.backingScaleFactor, 1);
    drop(image, rendered);

    // The painting's two layers: the canvas at real size, then the brush over it.
    // The renderer holds the last frame's tree until the next one replaces it,
    // so from the second frame on the number of live values stays the same.
    size_t live = 0;
    // Frame 1 records the steady count. Frame 0 is skipped because the renderer starts holding a
    // previous tree only after it.
    for (int frame = 0; frame < 4; ++frame) {
        ZelImage canvas = ZelImage_makeColorImage(ZelColor{0, 0, 1, 1}, 64, 48);
        ZelImage brush = ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 8, 8);
        ZelImage_retain(canvas);
        ZelImage_retain(brush);
        ZelList_ZelLayer layers = nullptr;
        // The canvas has no name and full opacity. The brush sits at x 0.5, rotated 30 degrees,
        // with width 0.25 and opacity 0.5. Red at half opacity over blue gives about 128 in both
        // channels.
        zel_list_make_2_ZelLayer__nodeEvent(ZelLayer_makeRealSize(nullptr, canvas, {0, 0}, 1),
                                            ZelLayer_make(ZelText_make("brush"), brush, {0.5f, 0}, 30, 0.25, 0.5),
                                            &layers);
        ZelList_ZelLayer_retain(layers);
        render(layers, 64, 48, &image, &rendered);
        ASSERT_NE(image, nullptr);
        Pixel canvasPixel = pixelAt(image, 4, 4), brushPixel = pixelAt(image, 48, 24);
        EXPECT_EQ(canvasPixel.b, 255);
        EXPECT_EQ(canvasPixel.a, 255);
        EXPECT_NEAR(brushPixel.r, 128, 1) << "half the brush over the canvas";
        EXPECT_NEAR(brushPixel.b, 128, 1);
        // Hit testing goes by layer name: the brush's centre lies inside it, but the origin does
        // not.
        EXPECT_TRUE(ZelRenderedLayers_isPointInLayer(rendered, "brush", ZelPoint2d{0.5f, 0}));
        EXPECT_FALSE(ZelRenderedLayers_isPointInLayer(rendered, "brush", ZelPoint2d{0, 0}));
        drop(image, rendered);
        ZelList_ZelLayer_release(layers);
        ZelImage_release(canvas);
        ZelImage_release(brush);
        if (frame == 1) {
            live = zel::heap::liveCount();
        } else if (frame > 1) {
            EXPECT_EQ(zel::heap::liveCount(), live) << "frame " << frame << " left values behind";
        }
    }

    // Sizes beyond 32 bits are truncated on the way to the projection.
    render(empty, (ZelInteger{1} << 32) + 16, 8, &image, &rendered);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelsWide, 16u);
    drop(image, rendered);

    ZelList_ZelLayer_release(empty);
    // instanceFini runs before the final release, balancing the retain taken after instanceInit.
    node.instanceFini(&instance);
    ZelRelease(instance);
}

}  // namespace
