// Scene objects, the scene renderer, layers and rendered layers: the tree
// walks and text forms, the projection numbers, and pixels read back from
// rendered images (headless GL).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "graphics/ZelImage.h"
#include "graphics/ZelLayer.h"
#include "graphics/ZelList_ZelLayer.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "graphics/ZelRenderedLayers.h"
#include "graphics/ZelSceneObject.h"
#include "graphics/ZelSceneRenderer.h"
#include "heap/ZelHeap.h"
#include "tests/graphics/GlTestSupport.h"
#include "type/TypeModule.h"
#include "type/list/ZelList_ZelText.h"

namespace {

// Channels are held as ints, so they compare directly with byte values and with ints like 255.
struct Pixel {
    int r, g, b, a;
};

// Takes ownership of a heap C string and frees it. A null pointer becomes the empty string.
std::string takeString(char *text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// Values a test makes and hands on without keeping them are released when the
// run ends, so that the leak check sees only what the code under test loses.
std::vector<std::function<void()>> &releasedAtEnd()
{
    // Function-local static, so it exists before the first test queues a release, whatever the
    // order of static initialisation.
    static std::vector<std::function<void()>> releases;
    return releases;
}
class ReleaseAtEnd : public ::testing::Environment {
public:
    // Runs once, after every test. Clearing afterwards means a second TearDown would release
    // nothing twice.
    void TearDown() override
    {
        for (const auto &release : releasedAtEnd()) release();
        releasedAtEnd().clear();
    }
};
// Registered during static initialisation. Google Test owns the environment and calls its TearDown
// when the run ends.
const ::testing::Environment *const releaseAtEnd = ::testing::AddGlobalTestEnvironment(new ReleaseAtEnd);

// Retains the value now and queues its release for the end of the run. The lambda captures the
// value by copy, so it stays valid after the caller's variable is gone.
template <typename T>
T held(T value, void (*retain)(T), void (*release)(T))
{
    retain(value);
    releasedAtEnd().push_back([=] { release(value); });
    return value;
}
ZelText text(const char *bytes) { return held(ZelText_make(bytes), ZelText_retain, ZelText_release); }
ZelLayer heldLayer(ZelLayer layer) { return held(layer, ZelLayer_retain, ZelLayer_release); }

// Only a translation: zero Euler rotation and unit scale.
ZelTransform translation(float x, float y, float z)
{
    return ZelTransform_makeEuler(ZelPoint3d{x, y, z}, ZelPoint3d{0, 0, 0}, ZelPoint3d{1, 1, 1});
}

// A held list of layers, in order.
ZelList_ZelLayer layerList(std::initializer_list<ZelLayer> layers)
{
    // The list is held until the run ends. The layers are appended in the order given, which is
    // also the drawing order.
    ZelList_ZelLayer list = held(ZelListCreate_ZelLayer(), ZelList_ZelLayer_retain, ZelList_ZelLayer_release);
    for (const ZelLayer &layer : layers) ZelListAppendValue_ZelLayer(list, layer);
    return list;
}

// A scene renderer of the test's own on a headless GL context.
class SceneRendering : public ::testing::Test {
protected:
    // GL comes first, then the context, then the renderer bound to it. The renderer is retained,
    // so the fixture holds it for the whole test.
    void SetUp() override
    {
        zel::test::useHeadlessGl();
        context = ZelGlContext_use();
        renderer = ZelSceneRenderer_make(context, 1);
        ZelRetain(renderer);
    }
    void TearDown() override
    {
        // The renderer is released while its context is still in use, and only then is the context
        // given up.
        ZelRelease(renderer);
        ZelGlContext_disuse(context);
    }

    // Draws the tree under `root` into a width × height image (and a depth
    // image when asked); the images are the caller's to retain.
    ZelImage draw(ZelSceneObject root, unsigned width, unsigned height, ZelImage *depth = nullptr)
    {
        // The root is set before the projection is rebuilt. Camera selection reads the tree, so
        // the projection depends on the current root.
        ZelSceneRenderer_setRootSceneObject(renderer, root);
        ZelSceneRenderer_regenerateProjectionMatrix(renderer, width, height);
        // The image starts as null so that a render which makes nothing leaves null behind.
        ZelImage image = nullptr;
        ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, depth);
        return image;
    }

    ZelGlContext context = nullptr;
    ZelSceneRenderer renderer = nullptr;
};

// Renders layers and keeps the images.
class Scene : public SceneRendering {
protected:
    void TearDown() override
    {
        // Images and lists are released before the base fixture lets go of the renderer and
        // context.
        for (ZelImage image : kept) ZelImage_release(image);
        for (ZelList_ZelLayer list : lists) ZelList_ZelLayer_release(list);
        SceneRendering::TearDown();
    }
    ZelImage keep(ZelImage image)
    {
        ZelImage_retain(image);
        kept.push_back(image);
        return image;
    }
    ZelList_ZelLayer keepList(ZelList_ZelLayer list)
    {
        ZelList_ZelLayer_retain(list);
        lists.push_back(list);
        return list;
    }

    // Draws the layers into a width × height image (and a depth image when asked).
    ZelImage render(ZelList_ZelLayer layers, unsigned width, unsigned height, ZelImage *depth = nullptr)
    {
        // The layers are wrapped in an identity group so the renderer gets one root. The group
        // itself is not retained here.
        ZelLayer group = ZelLayer_makeGroup(layers, ZelTransform2d_makeIdentity());
        ZelImage image = draw(group.sceneObject, width, height, depth);
        // The depth image belongs to the caller, so it is kept and freed in TearDown just like the
        // colour image.
        if (depth) keep(*depth);
        return keep(image);
    }

    // RGBA bytes, row 0 at the bottom.
    struct Pixels {
        std::vector<unsigned char> bytes;
        unsigned width = 0, height = 0;
        Pixel at(unsigned x, unsigned y) const
        {
            // Rows are stored bottom-up, 4 bytes per pixel. For example, in a 64-wide image, pixel
            // (3, 2) starts at byte (2 × 64 + 3) × 4 = 524.
            size_t i = (static_cast<size_t>(y) * width + x) * 4;
            return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
        }
        // Columns of row y whose alpha is above 127.
        unsigned coveredColumns(unsigned y) const
        {
            unsigned n = 0;
            // An alpha above 127 counts a pixel as covered, so half-transparent edge pixels are
            // left out.
            for (unsigned x = 0; x < width; ++x) n += at(x, y).a > 127;
            return n;
        }
        unsigned coveredRows(unsigned x) const
        {
            unsigned n = 0;
            for (unsigned y = 0; y < height; ++y) n += at(x, y).a > 127;
            return n;
        }
    };
    static Pixels read(ZelImage image)
    {
        Pixels p;
        // A null image gives a Pixels of width and height 0, so every covered count is 0.
        if (!image) return p;
        unsigned char *buffer = ZelImage_copyBuffer(image, GL_RGBA);
        p.width = static_cast<unsigned>(image->pixelsWide);
        p.height = static_cast<unsigned>(image->pixelsHigh);
        // If the copy fails, the size is still reported but no bytes are stored, and any call to
        // at() would read out of range.
        if (buffer) p.bytes.assign(buffer, buffer + static_cast<size_t>(p.width) * p.height * 4);
        std::free(buffer);
        return p;
    }

    std::vector<ZelImage> kept;
    std::vector<ZelList_ZelLayer> lists;
};

ZelImage colorImage(float r, float g, float b, float a, unsigned w, unsigned h)
{
    return ZelImage_makeColorImage(ZelColor{r, g, b, a}, w, h);
}

// ---- scene objects ---------------------------------------------------------

TEST(SceneObject, JsonReadsGroupsAsMeshesAndLightsByTheirOwnKeys)
{
    // A group read from JSON comes back as a mesh object with no mesh, shader or children.
    ZelSceneObject group = ZelSceneObject_makeFromString("{\"type\":\"group\"}");
    EXPECT_EQ(group.type, ZelSceneObject_TypeMesh);
    EXPECT_EQ(group.mesh, nullptr);
    EXPECT_EQ(group.shader, nullptr);
    EXPECT_EQ(group.childObjects, nullptr);

    ZelSceneObject ambient = ZelSceneObject_makeAmbientLight(ZelColor{1, 0, 0, 1}, 0.5f);
    std::string json = takeString(ZelSceneObject_getString(ambient));
    // An ambient light's JSON is expected to leave out the transform key altogether.
    EXPECT_EQ(json.find("transform"), std::string::npos) << json;
    EXPECT_NE(json.find("\"type\":\"light-ambient\""), std::string::npos) << json;

    ZelSceneObject point = ZelSceneObject_makeFromString(
        "{\"type\":\"light-point\",\"lightBrightness\":0.5,\"lightRange\":3,\"lightSharpness\":7,"
        "\"transform\":{\"translation\":[1,2,3]},\"name\":\"lamp\"}");
    EXPECT_EQ(point.type, ZelSceneObject_TypeLightPoint);
    EXPECT_FLOAT_EQ(point.transform.translation.x, 1);
    EXPECT_FLOAT_EQ(point.transform.translation.z, 3);
    // The sharpness of 7 in the text is clamped to 1.
    EXPECT_FLOAT_EQ(point.lightSharpness, 1) << "clamped to 0..1";
    EXPECT_EQ(point.name, nullptr) << "lights from JSON carry no name";

    EXPECT_EQ(ZelSceneObject_typeFromCString("nonsense"), ZelSceneObject_TypeEmpty);
    // An out-of-range type value prints as "empty", just as an unknown name reads as the empty
    // type.
    EXPECT_STREQ(ZelSceneObject_cStringForType(static_cast<ZelSceneObject_Type>(42)), "empty");

    // A camera goes through its text form unchanged.
    ZelSceneObject camera = ZelSceneObject_makeOrthographicCamera(text("top"), translation(0, 1, 2), 4,
                                                                  0.5f, 20);
    ZelSceneObject back = held(ZelSceneObject_makeFromString(takeString(ZelSceneObject_getString(camera)).c_str()),
                               ZelSceneObject_retain, ZelSceneObject_release);
    EXPECT_EQ(back.type, ZelSceneObject_TypeCameraOrthographic);
    EXPECT_STREQ(back.name, "top");
    EXPECT_FLOAT_EQ(back.cameraWidth, 4);
    EXPECT_FLOAT_EQ(back.cameraDistanceMax, 20);
    EXPECT_FLOAT_EQ(back.transform.translation.y, 1);
}

// A group of layers (type "empty" with children, as the root of rendered
// layers is) goes through its text form with its name, transform and
// children, so rendered layers read back from JSON still hit-test their
// layers; an empty object without children reads as a plain empty object.
TEST(SceneObject, GroupsGoThroughJsonWithTheirChildren)
{
    zel::test::useHeadlessGl();
    // Red is centred at x 0.5 and blue at x -0.5, each 0.5 wide and 0.5 high.
    ZelLayer red = ZelLayer_makeColor(text("red"), ZelColor{1, 0, 0, 1}, ZelPoint2d{0.5f, 0}, 0, 0.5, 0.5);
    ZelLayer blue = ZelLayer_makeColor(text("blue"), ZelColor{0, 0, 1, 1}, ZelPoint2d{-0.5f, 0}, 0, 0.5, 0.5);
    // The inner group raises blue by 0.25, and the root group below moves everything right by 0.1.
    ZelLayer inner = ZelLayer_makeGroup(layerList({blue}), ZelTransform2d_make(ZelPoint2d{0, 0.25f}, 0, ZelPoint2d{1, 1}));
    inner.sceneObject.name = text("inner");
    ZelLayer made = ZelLayer_makeGroup(layerList({red, inner}), ZelTransform2d_make(ZelPoint2d{0.1f, 0}, 0, ZelPoint2d{1, 1}));
    made.sceneObject.name = text("root");
    ZelLayer root = heldLayer(made);

    const std::string json = takeString(ZelSceneObject_getString(root.sceneObject));
    ZelSceneObject back = held(ZelSceneObject_makeFromString(json.c_str()), ZelSceneObject_retain, ZelSceneObject_release);
    EXPECT_EQ(back.type, ZelSceneObject_TypeEmpty);
    EXPECT_STREQ(back.name, "root");
    EXPECT_FLOAT_EQ(back.transform.translation.x, 0.1f);
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(back.childObjects), 2u) << json;
    // List positions start at 1, so 1 is the first child, red.
    ZelSceneObject first = ZelListGetValue_ZelSceneObject(back.childObjects, 1);
    EXPECT_STREQ(first.name, "red");
    // The child read back shares the shader of the layer it was written from.
    EXPECT_EQ(first.shader, red.sceneObject.shader);
    ZelSceneObject second = ZelListGetValue_ZelSceneObject(back.childObjects, 2);
    EXPECT_EQ(second.type, ZelSceneObject_TypeEmpty);
    EXPECT_STREQ(second.name, "inner");
    EXPECT_FLOAT_EQ(second.transform.translation.y, 0.25f);
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(second.childObjects), 1u);
    EXPECT_STREQ(ZelListGetValue_ZelSceneObject(second.childObjects, 1).name, "blue");
    // Writing the object read back gives the same text as the first write, so the round trip loses
    // nothing.
    EXPECT_EQ(takeString(ZelSceneObject_getString(back)), json) << "written again, the same text";

    ZelRenderedLayers rendered = ZelRenderedLayers_make(root.sceneObject, 640, 480, 1);
    ZelRenderedLayers copy = held(
        ZelRenderedLayers_makeFromString(takeString(ZelRenderedLayers_getString(rendered)).c_str()),
        ZelRenderedLayers_retain, ZelRenderedLayers_release);
    struct Hit {
        const char *layer;
        ZelPoint2d point;
        bool hit;
    } hits[] = {{"red", {0.6f, 0}, true}, {"blue", {-0.4f, 0.25f}, true}, {"blue", {-0.4f, -0.1f}, false},
                {"red", {-0.4f, 0.25f}, false}};
    for (const Hit &h : hits) {
        EXPECT_EQ(ZelRenderedLayers_isPointInLayer(rendered, h.layer, h.point), h.hit) << h.layer;
        // The copy was rebuilt from text, so it has to give the same answers as the original for
        // every point.
        EXPECT_EQ(ZelRenderedLayers_isPointInLayer(copy, h.layer, h.point), h.hit) << h.layer << " read back";
    }

    // Without children, the name and translation in the text are dropped, and the object keeps an
    // identity translation.
    ZelSceneObject plain = ZelSceneObject_makeFromString(
        "{\"type\":\"empty\",\"name\":\"a\",\"transform\":{\"translation\":[1,2,3]}}");
    EXPECT_EQ(plain.name, nullptr);
    EXPECT_EQ(plain.childObjects, nullptr);
    EXPECT_FLOAT_EQ(plain.transform.translation.x, 0);
}

TEST(SceneObject, FindCameraMatchesSubstringsWithWorldTransforms)
{
    ZelList_ZelSceneObject children = ZelListCreate_ZelSceneObject();
    ZelListAppendValue_ZelSceneObject(children, ZelSceneObject_makePerspectiveCamera(
                                                    text("My camera 2"), translation(0, 0, 3), 60, 1, 5));
    // The root's translation of 1 in x is added to the camera's own position when the camera is
    // found.
    ZelSceneObject root = ZelSceneObject_make(nullptr, nullptr, children, translation(1, 0, 0));
    ZelSceneObject_retain(root);

    bool found = false;
    // "cam" matches as a substring of "My camera 2". The returned transform is the world one: x 1
    // from the parent, z 3 from the camera.
    ZelSceneObject camera = ZelSceneObject_findCamera(root, "cam", &found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(camera.name, "My camera 2");
    EXPECT_FLOAT_EQ(camera.transform.translation.x, 1) << "the parent's translation applies";
    EXPECT_FLOAT_EQ(camera.transform.translation.z, 3);
    ZelSceneObject_findCamera(root, "Cam", &found);
    EXPECT_FALSE(found) << "case-sensitive";

    ZelSceneObject empty = ZelSceneObject_makeEmpty();
    // With no camera in the tree, found is false and the default camera is returned: perspective,
    // field of view 90, at z 1.
    camera = ZelSceneObject_findCamera(empty, "", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(camera.type, ZelSceneObject_TypeCameraPerspective);
    EXPECT_STREQ(camera.name, "default camera");
    EXPECT_FLOAT_EQ(camera.cameraFieldOfView, 90);
    EXPECT_FLOAT_EQ(camera.transform.translation.z, 1);
    ZelSceneObject_release(root);
}

TEST(SceneObject, LightsReplaceTheDefaultLightingOnlyWhenPresent)
{
    ZelColor ambient;
    float brightness;
    ZelList_ZelSceneObject points, spots;
    // A tree without lights gets the default lighting: three point lights and an ambient
    // brightness of 0.05.
    ZelSceneObject_findLights(ZelSceneObject_makeEmpty(), &ambient, &brightness, &points, &spots);
    EXPECT_EQ(ZelListGetCount_ZelSceneObject(points), 3u);
    EXPECT_FLOAT_EQ(brightness, 0.05f);
    EXPECT_FLOAT_EQ(ZelListGetValue_ZelSceneObject(points, 1).lightBrightness, 0.7f);
    EXPECT_FLOAT_EQ(ZelListGetValue_ZelSceneObject(points, 1).lightSharpness, 0.5f);
    // The returned lists are retained and released at once, so they are let go once the checks are
    // done.
    ZelList_ZelSceneObject_retain(points);
    ZelList_ZelSceneObject_release(points);
    ZelList_ZelSceneObject_retain(spots);
    ZelList_ZelSceneObject_release(spots);

    // One point light, inside a translated group: no defaults, an empty ambient average.
    ZelList_ZelSceneObject children = ZelListCreate_ZelSceneObject();
    ZelListAppendValue_ZelSceneObject(children,
                                      ZelSceneObject_makePointLight(ZelColor{1, 1, 1, 1}, 1, {0, 1, 0}, 2, 0.5f));
    // The group moves the light from (0, 1, 0) to (2, 1, 0) in world space. With no ambient light
    // in the tree, brightness and ambient alpha are both 0.
    ZelSceneObject root = ZelSceneObject_make(nullptr, nullptr, children, translation(2, 0, 0));
    ZelSceneObject_retain(root);
    ZelSceneObject_findLights(root, &ambient, &brightness, &points, &spots);
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(points), 1u);
    EXPECT_FLOAT_EQ(ZelListGetValue_ZelSceneObject(points, 1).transform.translation.x, 2);
    EXPECT_FLOAT_EQ(ZelListGetValue_ZelSceneObject(points, 1).transform.translation.y, 1);
    EXPECT_FLOAT_EQ(brightness, 0);
    EXPECT_FLOAT_EQ(ambient.a, 0);
    ZelList_ZelSceneObject_retain(points);
    ZelList_ZelSceneObject_release(points);
    ZelList_ZelSceneObject_retain(spots);
    ZelList_ZelSceneObject_release(spots);
    ZelSceneObject_release(root);
}

TEST(SceneObject, BoundsNormalizeAndFind)
{
    zel::test::useHeadlessGl();
    // Without vertices nothing changes.
    ZelSceneObject empty = ZelSceneObject_make(nullptr, nullptr, nullptr, translation(3, 0, 0));
    // With no mesh there are no bounds to normalise by, so the translation of 3 and the scale of 1
    // stay as they were.
    ZelSceneObject_normalize(&empty);
    EXPECT_FLOAT_EQ(empty.transform.translation.x, 3);
    EXPECT_FLOAT_EQ(empty.transform.scale.x, 1);

    // A real-size object is a point at its world position.
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 8, 8);
    ZelImage_retain(image);
    ZelLayer realSize = ZelLayer_makeRealSize(text("real"), image, ZelPoint2d{0.25f, -0.5f}, 1);
    // A real-size object has a zero-size box at its position, whatever the size of its image.
    ZelBox box = ZelSceneObject_bounds(realSize.sceneObject);
    EXPECT_FLOAT_EQ(box.center.x, 0.25f);
    EXPECT_FLOAT_EQ(box.center.y, -0.5f);
    EXPECT_FLOAT_EQ(box.size.x, 0);
    EXPECT_FLOAT_EQ(box.size.y, 0);

    // An oval's bounds hug the visible half of its doubled quad; normalizing scales by the largest size.
    ZelLayer oval = ZelLayer_makeOval(nullptr, ZelColor{1, 1, 1, 1}, ZelPoint2d{1, 0}, 0, 2, 1, 1);
    box = ZelSceneObject_bounds(oval.sceneObject);
    EXPECT_FLOAT_EQ(box.size.x, 2);
    EXPECT_FLOAT_EQ(box.size.y, 1);
    // Normalising by the largest size, 2, brings the translation from 1 to 0.5.
    ZelSceneObject_normalize(&oval.sceneObject);
    EXPECT_FLOAT_EQ(oval.sceneObject.transform.translation.x, 0.5f);
    EXPECT_FLOAT_EQ(oval.sceneObject.transform.scale.x, 2);

    // find: the path from the root to the match's parent.
    ZelList_ZelLayer inner = layerList({realSize});
    ZelLayer innerGroup = ZelLayer_makeGroup(inner, ZelTransform2d_makeIdentity());
    innerGroup.sceneObject.name = text("inner");
    ZelList_ZelLayer outer = layerList({oval, innerGroup});
    // The tree is root → {oval, inner → {real}}. Finding "real" therefore records two ancestors:
    // the root and then inner.
    ZelLayer root = ZelLayer_makeGroup(outer, ZelTransform2d_makeIdentity());
    ZelLayer_retain(root);
    ZelList_ZelSceneObject ancestors = ZelListCreate_ZelSceneObject();
    ZelList_ZelSceneObject_retain(ancestors);
    ZelSceneObject found;
    ASSERT_TRUE(ZelSceneObject_find(root.sceneObject, "real", ancestors, &found));
    EXPECT_TRUE(found.isRealSize);
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(ancestors), 2u);
    EXPECT_STREQ(ZelListGetValue_ZelSceneObject(ancestors, 2).name, "inner");
    // The list is emptied first, so the count after a failed search shows that a miss appends
    // nothing.
    ZelListRemoveAll_ZelSceneObject(ancestors);
    EXPECT_FALSE(ZelSceneObject_find(root.sceneObject, "nothing", ancestors, &found));
    EXPECT_EQ(ZelListGetCount_ZelSceneObject(ancestors), 0u);

    // Shader names: distinct, each at its last occurrence.
    ZelList_ZelText names = ZelSceneObject_findShaderNames(root.sceneObject);
    ZelList_ZelText_retain(names);
    ASSERT_EQ(ZelListGetCount_ZelText(names), 2u);
    EXPECT_STREQ(ZelListGetValue_ZelText(names, 1), "Circle Shader");
    EXPECT_STREQ(ZelListGetValue_ZelText(names, 2), "Image Shader (Unlit)");
    ZelList_ZelText_release(names);

    std::string summary = takeString(ZelSceneObject_getSummary(root.sceneObject));
    // Two children (oval and inner) and three descendants (oval, inner and real).
    EXPECT_NE(summary.find("2 child objects<br>3 descendants"), std::string::npos) << summary;
    EXPECT_NE(summary.find("<li>Circle Shader</li>"), std::string::npos) << summary;

    ZelList_ZelSceneObject_release(ancestors);
    ZelLayer_release(root);
    ZelImage_release(image);
}

TEST(SceneObject, TypeModulesAreRegistered)
{
    for (const char *name : {"ZelSceneObject", "ZelLayer", "ZelRenderedLayers", "ZelList_ZelLayer",
                             "ZelList_ZelSceneObject"}) {
        // A type module is looked up by its type name. A null result means the type was never
        // registered.
        const zel::type::TypeModule *module = zel::type::findTypeModule(name);
        ASSERT_NE(module, nullptr) << name;
    }
    EXPECT_EQ(zel::type::findTypeModule("ZelLayer")->valueSize, sizeof(ZelLayer));
    // A layer read from a text and printed again: an empty object keeps only its transform.
    const zel::type::TypeModule *layer = zel::type::findTypeModule("ZelLayer");
    // Raw storage with the layer's alignment and size, so the module can build a layer value into
    // it in place.
    alignas(ZelLayer) unsigned char slot[sizeof(ZelLayer)];
    layer->makeFromString("{\"type\":\"empty\",\"name\":\"a\"}", slot);
    layer->retain(slot);
    // The name is dropped on reading, so only the identity transform is printed.
    EXPECT_EQ(takeString(layer->getString(slot)),
              "{\"type\":\"empty\",\"transform\":" +
                  takeString(ZelTransform_getString(ZelTransform_makeIdentity())) + "}");
    layer->release(slot);
}

// ---- renderer ------------------------------------------------------------

TEST_F(Scene, DefaultCameraProjectionNumbers)
{
    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 640, 480);
    const float *p = renderer->projectionMatrix;
    // P with the camera at z = 1 undone first: only the translation column changes.
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_NEAR(p[5], 1.3333333f, 1e-5);
    EXPECT_NEAR(p[10], (0.1f + 10) / (0.1f - 10), 1e-5);
    EXPECT_FLOAT_EQ(p[11], -1);
    // Undoing the camera's z of 1 multiplies by a translation of -1 in z. This adds -p[10] to
    // p[14] and -p[11] = 1 to p[15].
    EXPECT_NEAR(p[14], 2 * 10 * 0.1f / (0.1f - 10) - (0.1f + 10) / (0.1f - 10), 1e-5);
    EXPECT_FLOAT_EQ(p[15], 1);
    EXPECT_STREQ(renderer->camera.name, "default camera");
}

TEST_F(Scene, CamerasFromTheTreeAndTheirFallbacks)
{
    ZelList_ZelSceneObject children = ZelListCreate_ZelSceneObject();
    ZelListAppendValue_ZelSceneObject(
        children, ZelSceneObject_makeOrthographicCamera(text("ortho"), translation(0, 0, 0), 2, -1, 1));
    ZelListAppendValue_ZelSceneObject(children, ZelSceneObject_makeStereoCamera(text("stereo"),
                                                                                translation(0, 0, 0), 90, 1, 10, 2, 0.5f));
    ZelSceneRenderer_setRootSceneObject(renderer, ZelSceneObject_make(nullptr, nullptr, children,
                                                                      ZelTransform_makeIdentity()));
    // No camera has this name, so the renderer falls back to the first camera in the tree.
    ZelSceneRenderer_setCameraName(renderer, text("no such camera"), 0);
    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 200, 100);
    EXPECT_STREQ(renderer->camera.name, "ortho") << "falls back to the first camera";
    const float *p = renderer->projectionMatrix;
    // At 200 × 100, x runs from -1 to 1, giving p[0] = 2 / 2 = 1. The height covers y from -0.5 to
    // 0.5, giving p[5] = 2. A depth range of -1 to 1 gives p[10] = -1.
    EXPECT_FLOAT_EQ(p[0], 1) << "x from -1 to 1 fills the width";
    EXPECT_FLOAT_EQ(p[5], 2);
    EXPECT_FLOAT_EQ(p[10], -1);
    EXPECT_FLOAT_EQ(p[15], 1);

    // The pointer p still points into the renderer's matrix, so each pass reads the freshly
    // regenerated values.
    for (uint64_t left : {0, 1}) {
        ZelSceneRenderer_setCameraName(renderer, text("stereo"), left);
        ZelSceneRenderer_regenerateProjectionMatrix(renderer, 200, 100);
        EXPECT_STREQ(renderer->camera.name, "stereo");
        float s = 1 * 0.25f / 2 * (left ? 1 : -1);
        // The left eye (1) is expected to shift by +0.25 in p[12] and the right by -0.25. Either
        // way, p[8] is ±0.125.
        EXPECT_NEAR(p[8], 2 * s / (2 * 1 * 1), 1e-6) << left;
        EXPECT_FLOAT_EQ(p[12], left ? 0.25f : -0.25f);
    }
}

TEST_F(Scene, NothingIsDrawnBeforeARootIsSet)
{
    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 8, 4);
    ZelImage image = nullptr;
    // With no root set, the render still gives an image of the requested size, fully transparent.
    ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, nullptr);
    keep(image);
    Pixels pixels = read(image);
    ASSERT_EQ(pixels.width, 8u);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(pixels.at(x, y).a, 0);
    // No size: no image.
    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 0, 4);
    ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, nullptr);
    EXPECT_EQ(image, nullptr);
}

TEST_F(Scene, LaterLayersAreDrawnOverEarlierOnes)
{
    ZelImage red = keep(colorImage(1, 0, 0, 1, 4, 4));
    ZelImage blue = keep(colorImage(0, 0, 1, 1, 4, 4));
    // Red fills the left half, blue a square in the middle over it.
    ZelList_ZelLayer layers = keepList(layerList({
        ZelLayer_make(nullptr, red, ZelPoint2d{-0.5f, 0}, 0, 1, 1),
        ZelLayer_make(nullptr, blue, ZelPoint2d{0, 0}, 0, 0.5f, 1),
    }));
    Pixels pixels = read(render(layers, 64, 32));
    ASSERT_EQ(pixels.width, 64u);
    Pixel left = pixels.at(4, 16), middleLeft = pixels.at(28, 16), middleRight = pixels.at(36, 16),
          right = pixels.at(60, 16);
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(left.b, 0);
    EXPECT_EQ(middleLeft.b, 255) << "blue over red";
    EXPECT_EQ(middleLeft.r, 0);
    EXPECT_EQ(middleRight.b, 255);
    EXPECT_EQ(right.a, 0);
    // The reverse order shows red over blue.
    ZelList_ZelLayer reversed = keepList(layerList({
        ZelLayer_make(nullptr, blue, ZelPoint2d{0, 0}, 0, 0.5f, 1),
        ZelLayer_make(nullptr, red, ZelPoint2d{-0.5f, 0}, 0, 1, 1),
    }));
    pixels = read(render(reversed, 64, 32));
    EXPECT_EQ(pixels.at(28, 16).r, 255);
    EXPECT_EQ(pixels.at(36, 16).b, 255);
}

TEST_F(Scene, ScaledAndRealSizeLayersCoverTheirPixels)
{
    // 200 × 100 pixels at width 0.5: a 0.5 × 0.25 quad, 160 × 80 pixels of a 640-wide rendering.
    ZelImage wide = keep(colorImage(1, 1, 1, 1, 200, 100));
    ZelLayer scaled = ZelLayer_make(nullptr, wide, ZelPoint2d{0, 0}, 0, 0.5, 1);
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.scale.x, 0.5f);
    EXPECT_FLOAT_EQ(scaled.sceneObject.transform.scale.y, 0.25f);
    Pixels pixels = read(render(keepList(layerList({scaled})), 640, 480));
    // At 640 px across 2 units, there are 320 px per unit: 0.5 × 320 = 160 columns and 0.25 × 320
    // = 80 rows, give or take a pixel at the edges.
    EXPECT_NEAR(pixels.coveredColumns(240), 160u, 1);
    EXPECT_NEAR(pixels.coveredRows(320), 80u, 1);

    // A real-size 64 × 64 image spans 64 pixels, 0.2 scene units, whatever the layer's width.
    ZelImage square = keep(colorImage(0, 1, 0, 1, 64, 64));
    ZelLayer real = ZelLayer_makeRealSize(text("real"), square, ZelPoint2d{0.5f, 0}, 1);
    ZelList_ZelLayer list = keepList(layerList({real}));
    pixels = read(render(list, 640, 480));
    // 64 px over 320 px per unit is 0.2 units. Centred at 0.5, it spans pixels 448 to 511, so
    // pixel 440 is uncovered.
    EXPECT_EQ(pixels.coveredColumns(240), 64u);
    EXPECT_EQ(pixels.coveredRows(480), 64u);
    EXPECT_EQ(pixels.at(480, 240).g, 255) << "centred at x = 0.5, that is pixel 480";
    EXPECT_EQ(pixels.at(440, 240).a, 0);

    ZelLayer group = heldLayer(ZelLayer_makeGroup(list, ZelTransform2d_makeIdentity()));
    ZelRenderedLayers rendered = ZelRenderedLayers_make(group.sceneObject, 640, 480, 1);
    ZelList_ZelSceneObject ancestors = ZelListCreate_ZelSceneObject();
    ZelList_ZelSceneObject_retain(ancestors);
    ZelSceneObject found;
    ASSERT_TRUE(ZelRenderedLayers_findLayer(rendered, "real", ancestors, &found));
    ZelPoint2d center, corners[4];
    ZelRenderedLayers_getTransformedLayer(rendered, ancestors, found, &center, corners);
    // The hit-test geometry has to agree with the pixels: a box 0.2 wide centred at x 0.5.
    ZelRectangle box = ZelRenderedLayers_getBoundingBox(corners);
    EXPECT_FLOAT_EQ(box.size.x, 0.2f);
    EXPECT_FLOAT_EQ(box.size.y, 0.2f);
    EXPECT_FLOAT_EQ(center.x, 0.5f);
    ZelList_ZelSceneObject_release(ancestors);
}

TEST_F(Scene, RealSizeWithoutATextureImageKeepsItsModelview)
{
    // A colour quad flagged real-size has no "texture" image: drawn at its own 0.5 × 0.5 size.
    ZelLayer layer = ZelLayer_makeColor(nullptr, ZelColor{1, 1, 1, 1}, ZelPoint2d{0, 0}, 0, 0.5, 0.5);
    layer.sceneObject.isRealSize = true;
    Pixels pixels = read(render(keepList(layerList({layer})), 64, 64));
    // A 0.5 × 0.5 quad on a 64-pixel, 2-unit-wide image covers 16 × 16 pixels.
    EXPECT_EQ(pixels.coveredColumns(32), 16u);
    EXPECT_EQ(pixels.coveredRows(32), 16u);
}

TEST_F(Scene, MultiplyAndScreenBlendModes)
{
    ZelImage background = keep(colorImage(0.5f, 1, 1, 1, 4, 4));
    ZelImage top = keep(colorImage(1, 0.5f, 0.25f, 1, 4, 4));
    // The background is 2 wide and covers the whole image. The top layer is 1 wide and covers the
    // middle half.
    ZelLayer under = ZelLayer_make(nullptr, background, ZelPoint2d{0, 0}, 0, 2, 1);
    ZelLayer over = ZelLayer_make(nullptr, top, ZelPoint2d{0, 0}, 0, 1, 1);
    over.sceneObject.blendMode = ZelBlendMode_Multiply;
    Pixels pixels = read(render(keepList(layerList({under, over})), 32, 32));
    Pixel p = pixels.at(16, 16);
    // Multiplying (0.5, 1, 1) by (1, 0.5, 0.25) gives (0.5, 0.5, 0.25), that is 128, 128 and 64 in
    // bytes.
    EXPECT_NEAR(p.r, 128, 1) << "destination colour × source";
    EXPECT_NEAR(p.g, 128, 1);
    EXPECT_NEAR(p.b, 64, 1);
    // Pixel 2 of 32 is at x ≈ -0.875, outside the top layer's -0.5 to 0.5, so it shows the
    // background alone.
    EXPECT_NEAR(pixels.at(2, 16).r, 128, 1) << "outside the top layer";
    EXPECT_EQ(pixels.at(2, 16).g, 255);

    // With a depth buffer, a second layer at the same depth fails the depth
    // test in normal mode; "screen" turns depth testing off and blends as
    // normal alpha blending (half of the green over the red).
    ZelImage red = keep(colorImage(1, 0, 0, 1, 4, 4));
    ZelImage green = keep(colorImage(0, 1, 0, 1, 4, 4));
    for (ZelBlendMode mode : {ZelBlendMode_Normal, ZelBlendMode_Screen}) {
        ZelLayer first = ZelLayer_make(nullptr, red, ZelPoint2d{0, 0}, 0, 1, 1);
        // The last argument, 0.5, gives the half-strength green that screen mode blends over the
        // red.
        ZelLayer second = ZelLayer_make(nullptr, green, ZelPoint2d{0, 0}, 0, 1, 0.5);
        second.sceneObject.blendMode = mode;
        ZelImage depth = nullptr;
        pixels = read(render(keepList(layerList({first, second})), 32, 32, &depth));
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->glInternalFormat, static_cast<GLuint>(GL_DEPTH_COMPONENT));
        p = pixels.at(16, 16);
        if (mode == ZelBlendMode_Normal) {
            EXPECT_EQ(p.r, 255);
            EXPECT_EQ(p.g, 0) << "hidden by the depth test";
        } else {
            EXPECT_NEAR(p.r, 128, 1);
            EXPECT_NEAR(p.g, 128, 1);
            EXPECT_EQ(p.a, 255);
        }
    }
}

TEST_F(Scene, SettingARootReplacesTheVertexArraysOfTheLastOne)
{
    size_t before = zel::graphics::sceneRendererVertexArrayCount();
    ZelImage image = keep(colorImage(1, 1, 1, 1, 2, 2));
    ZelList_ZelLayer layers = keepList(layerList({ZelLayer_make(nullptr, image, {0, 0}, 0, 1, 1),
                                                  ZelLayer_make(nullptr, image, {0, 0}, 0, 1, 1)}));
    render(layers, 4, 4);
    // Each of the two layers adds one vertex array.
    EXPECT_EQ(zel::graphics::sceneRendererVertexArrayCount(), before + 2);
    render(layers, 4, 4);
    // Rendering again sets the same layers as the root once more. The old arrays are replaced, so
    // the count does not grow.
    EXPECT_EQ(zel::graphics::sceneRendererVertexArrayCount(), before + 2);
    ZelSceneRenderer_setRootSceneObject(renderer, ZelSceneObject_makeEmpty());
    // Swapping in an empty root frees the arrays of the last tree.
    EXPECT_EQ(zel::graphics::sceneRendererVertexArrayCount(), before);
}

TEST_F(Scene, ThreadsSharingARendererTakeTheLocksInOneOrder)
{
    // One thread renders into images with the renderer's context already
    // current, as a window's draw thread holds its context while it draws;
    // the other replaces the tree, which needs the context and the scene
    // lock too. Taken in opposite orders, the two would soon hold one lock
    // each and wait for ever.
    ZelImage white = keep(colorImage(1, 1, 1, 1, 2, 2));
    ZelList_ZelLayer layers = keepList(layerList({ZelLayer_make(nullptr, white, ZelPoint2d{0, 0}, 0, 1, 1)}));
    ZelSceneRenderer_setRootSceneObject(renderer,
                                        ZelLayer_makeGroup(layers, ZelTransform2d_makeIdentity()).sceneObject);
    ZelSceneRenderer_regenerateProjectionMatrix(renderer, 8, 8);
    constexpr int rounds = 300;
    auto rendering = std::async(std::launch::async, [&] {
        size_t covered = 0;
        for (int i = 0; i < rounds; ++i) {
            // Keeps the renderer's context current for both renders of a round, so the renderer is
            // entered with the context already held.
            zel::gl::Current current(renderer->glContext);
            for (int j = 0; j < 2; ++j) {
                ZelImage image = nullptr;
                ZelSceneRenderer_renderToImage(renderer, &image, ZelImageColorDepth_8bpc, nullptr);
                ZelImage_retain(image);
                covered += image != nullptr;
                ZelImage_release(image);
            }
        }
        return covered;
    });
    auto replacing = std::async(std::launch::async, [&] {
        for (int i = 0; i < rounds; ++i)
            ZelSceneRenderer_setRootSceneObject(
                renderer, ZelLayer_makeGroup(layers, ZelTransform2d_makeIdentity()).sceneObject);
    });
    ASSERT_EQ(replacing.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the renderer deadlocked";
    ASSERT_EQ(rendering.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the renderer deadlocked";
    // Two renders a round for 300 rounds: each one has to give an image.
    EXPECT_EQ(rendering.get(), size_t(2 * rounds)) << "every render gave an image";
    // The tree left behind still draws the layer.
    Pixels pixels = read(render(layers, 8, 8));
    EXPECT_EQ(pixels.at(4, 4).a, 255);
}

// ---- hit testing ---------------------------------------------------------

TEST(RenderedLayers, HitTesting)
{
    zel::test::useHeadlessGl();
    ZelLayer oval = ZelLayer_makeOval(text("oval"), ZelColor{1, 1, 1, 1}, ZelPoint2d{0, 0}, 0, 1, 1, 1);
    ZelLayer quad = ZelLayer_makeColor(text("quad"), ZelColor{1, 1, 1, 1}, ZelPoint2d{0.5f, 0.25f}, 90, 0.2,
                                       0.4);
    ZelList_ZelLayer inner = layerList({quad});
    ZelLayer innerGroup = ZelLayer_makeGroup(inner, ZelTransform2d_make(ZelPoint2d{0.1f, 0}, 0, ZelPoint2d{1, 1}));
    innerGroup.sceneObject.name = text("group");
    ZelLayer corner = ZelLayer_makeColor(text("corner"), ZelColor{1, 1, 1, 1}, ZelPoint2d{0, 0}, 0, 0.5,
                                         0.5);
    ZelList_ZelLayer list = layerList({oval, innerGroup, corner});
    ZelLayer root = ZelLayer_makeGroup(list, ZelTransform2d_makeIdentity());
    ZelLayer_retain(root);
    ZelRenderedLayers rendered = ZelRenderedLayers_make(root.sceneObject, 640, 480, 1);

    struct Case {
        const char *layer;
        float x, y;
        bool hit;
    } cases[] = {
        {"oval", 0.49f, 0, true},   {"oval", 0.51f, 0, false}, {"oval", 0, 0.49f, true},
        {"oval", 0, 0.8f, false},   {"group", 0, 0, false},    // a group has no quad
        // Translated by the group and rotated: 0.4 along x (0.4..0.8), 0.2 along y (0.15..0.35).
        {"quad", 0.45f, 0.25f, true}, {"quad", 0.75f, 0.3f, true},  {"quad", 0.85f, 0.25f, false},
        {"quad", 0.6f, 0.4f, false},  {"corner", 0.25f, 0.25f, true},  // the corner counts
        {"corner", -0.25f, -0.25f, true}, {"corner", 0.25f, 0.26f, false}, {"nothing", 0, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelRenderedLayers_isPointInLayer(rendered, c.layer, ZelPoint2d{c.x, c.y}), c.hit)
            << c.layer << " at " << c.x << ", " << c.y;

    // Outside the output, whatever the layers.
    ZelLayer big = heldLayer(ZelLayer_makeColor(text("big"), ZelColor{1, 1, 1, 1}, ZelPoint2d{0, 0}, 0, 4, 4));
    ZelRenderedLayers bigRendered = ZelRenderedLayers_make(big.sceneObject, 640, 480, 1);
    EXPECT_TRUE(ZelRenderedLayers_isPointInLayer(bigRendered, "big", ZelPoint2d{0, 0.74f}));
    EXPECT_FALSE(ZelRenderedLayers_isPointInLayer(bigRendered, "big", ZelPoint2d{0, 0.8f}));

    std::string json = takeString(ZelRenderedLayers_getString(rendered));
    EXPECT_NE(json.find("\"pixelsWide\":640,\"pixelsHigh\":480"), std::string::npos) << json;
    ZelRenderedLayers back = ZelRenderedLayers_makeFromString("{\"pixelsWide\":3}");
    EXPECT_EQ(back.pixelsWide, 3u);
    EXPECT_EQ(back.pixelsHigh, 0u);
    EXPECT_FLOAT_EQ(back.backingScaleFactor, 1);
    EXPECT_EQ(back.rootSceneObject.type, ZelSceneObject_TypeEmpty);
    std::string summary = takeString(ZelRenderedLayers_getSummary(rendered));
    EXPECT_EQ(summary.rfind("640x480<br>", 0), 0u) << summary;
    ZelLayer_release(root);
}

TEST(Layers, MakersAndTheirQuads)
{
    zel::test::useHeadlessGl();
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 400, 200);
    ZelImage_retain(image);
    ZelLayer layer = ZelLayer_make(text("a"), image, ZelPoint2d{0.1f, 0.2f}, 30, 2, 1);
    EXPECT_FLOAT_EQ(layer.sceneObject.transform.scale.x, 2);
    EXPECT_FLOAT_EQ(layer.sceneObject.transform.scale.y, 1);
    EXPECT_NEAR(layer.sceneObject.transform.eulerRotation.z, 30 * M_PI / 180, 1e-6);

    ZelLayer none = ZelLayer_make(text("kept"), nullptr, ZelPoint2d{1, 1}, 30, 2, 1);
    EXPECT_EQ(none.sceneObject.type, ZelSceneObject_TypeEmpty);
    EXPECT_STREQ(none.sceneObject.name, "kept");
    EXPECT_TRUE(ZelTransform_isIdentity(none.sceneObject.transform));

    ZelLayer tall = heldLayer(ZelLayer_makeRoundedRectangle(nullptr, ZelColor{1, 1, 1, 1}, ZelPoint2d{0, 0}, 0, 0.5, 1, 0.5,
                                                  0.5));
    EXPECT_FLOAT_EQ(tall.sceneObject.transform.scale.x, 2);
    EXPECT_FLOAT_EQ(tall.sceneObject.transform.scale.y, 1);
    EXPECT_NEAR(tall.sceneObject.transform.eulerRotation.z, M_PI / 2, 1e-6);

    // A group's JSON carries its children beside its transform.
    ZelList_ZelLayer list = layerList({layer});
    ZelLayer group = ZelLayer_makeGroup(list, ZelTransform2d_makeIdentity());
    ZelLayer_retain(group);
    std::string json = takeString(ZelLayer_getString(group));
    EXPECT_EQ(json.rfind("{\"type\":\"empty\",\"childObjects\":[{\"type\":\"mesh\",", 0), 0u) << json;
    EXPECT_NE(json.find("\"name\":\"a\""), std::string::npos) << json;
    EXPECT_NE(json.find("],\"transform\":"), std::string::npos) << json;
    ZelLayer_release(group);
    ZelImage_release(image);
}

}  // namespace

namespace {

class SceneLighting : public SceneRendering {
protected:
    // The centre pixel of the tree rendered at 32 × 32.
    Pixel centre(ZelSceneObject root)
    {
        ZelImage image = draw(root, 32, 32);
        ZelImage_retain(image);
        unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
        size_t i = (16 * 32 + 16) * 4;
        Pixel p{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
        std::free(bytes);
        ZelImage_release(image);
        return p;
    }
};

// A root with no mesh or shader and an identity transform, whose only job is to hold the children
// in order.
ZelSceneObject tree(std::initializer_list<ZelSceneObject> children)
{
    ZelList_ZelSceneObject list = ZelListCreate_ZelSceneObject();
    for (const ZelSceneObject &child : children) ZelListAppendValue_ZelSceneObject(list, child);
    return ZelSceneObject_make(nullptr, nullptr, list, ZelTransform_makeIdentity());
}

TEST_F(SceneLighting, LitShadersSeeTheTreesLights)
{
    auto litQuad = [] {
        // A 2 × 2 quad with normals and a mid-grey diffuse colour of 0.5.
        return ZelSceneObject_makeQuadWithNormals(
            ZelShader_makeLitColorShader(ZelColor{0.5f, 0.5f, 0.5f, 1}, ZelColor{0, 0, 0, 0}, 0), {0, 0, 0},
            {0, 0, 0}, 2, 2);
    };
    // Ambient light alone: the diffuse colour × brightness.
    Pixel ambient = centre(tree({ZelSceneObject_makeAmbientLight(ZelColor{1, 1, 1, 1}, 0.5f), litQuad()}));
    // 0.5 diffuse × 0.5 ambient = 0.25, about 64 in bytes.
    EXPECT_NEAR(ambient.r, 64, 2);
    EXPECT_EQ(ambient.a, 255);
    // A point light in front adds its diffuse share (falloff at distance 1 of range 5: 0.896).
    Pixel lit = centre(tree({ZelSceneObject_makeAmbientLight(ZelColor{1, 1, 1, 1}, 0.5f),
                             ZelSceneObject_makePointLight(ZelColor{1, 1, 1, 1}, 1, {0, 0, 1}, 5, 0), litQuad()}));
    // This adds 0.5 × 0.896 to the 0.25 ambient share: (0.25 + 0.448) × 255 ≈ 178.
    EXPECT_NEAR(lit.r, (0.25 + 0.5 * 0.896) * 255, 3);
    // A spotlight pointing away adds nothing.
    ZelTransform away = ZelTransform_makeEuler({0, 0, 1}, {0, 0, 0}, {1, 1, 1});
    Pixel spot = centre(tree({ZelSceneObject_makeAmbientLight(ZelColor{1, 1, 1, 1}, 0.5f),
                              ZelSceneObject_makeSpotlight(ZelColor{1, 1, 1, 1}, 1, away, 0.5f, 5, 0), litQuad()}));
    EXPECT_NEAR(spot.r, 64, 2);
}

TEST_F(SceneLighting, BackFacesAreCulledUnlessCullingIsOff)
{
    // Turned 180° about y, the quad shows its back to the camera.
    ZelSceneObject turned = ZelSceneObject_makeQuad(ZelShader_makeUnlitColorShader(ZelColor{1, 1, 1, 1}), {0, 0, 0},
                                                    {0, 180, 0}, 1, 1);
    ZelSceneObject root = tree({turned});
    EXPECT_EQ(centre(root).a, 0) << "back face culled";
    // The quad mesh is shared: switching culling off reaches every holder, so switch it back.
    ZelSceneObject_setFaceCullingMode(&root, 0);
    EXPECT_EQ(centre(root).a, 255);
    ZelSceneObject_setFaceCullingMode(&root, GL_BACK);
    // The quad mesh returned by the maker reports GL_BACK again, which shows the setting went to
    // the shared mesh.
    EXPECT_EQ(ZelMesh_makeQuadWithoutNormals()->submeshes[0].faceCullingMode, static_cast<GLenum>(GL_BACK));

    ZelSceneObject_setBlendMode(&root, ZelBlendMode_Multiply);
    // The blend mode set on the root reaches its child as well.
    EXPECT_EQ(ZelListGetValue_ZelSceneObject(root.childObjects, 1).blendMode, ZelBlendMode_Multiply);
}

}  // namespace

namespace {

TEST(LayerShadows, ShadowUnderTheImageOffsetInLayerWidths)
{
    zel::test::useHeadlessGl();
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 20, 10);
    ZelImage_retain(image);
    ZelText name = text("a");
    ZelText_retain(name);
    // Once first, so the filters' shared shaders and programs exist before counting.
    ZelLayer warmUp = ZelLayer_makeWithShadow(name, image, {0, 0}, 0, 1, 1, {0, 0, 0, 1}, 2, 0, 1);
    ZelLayer_retain(warmUp);
    ZelLayer_release(warmUp);
    // Taken after the warm-up, so that only the tinted and blurred images made in the loop can
    // change the count.
    const size_t live = zel::heap::liveCount();
    struct Case {
        double blur, angle, distance;
        float expectedX, expectedY;  // shadow centre
    } cases[] = {
        {0, 0, 0, 0.5f, 0},      // distance 0: exactly under the image
        {0, 0, 0.5, 0.75f, 0},   // half a width (0.5) to the right
        {0, 90, 1, 0.5f, 0.5f},  // one width up
        {2, 0, 0, 0.5f, 0},      // blurred: wider by the margins
    };
    for (const Case &c : cases) {
        ZelLayer layer = ZelLayer_makeWithShadow(name, image, ZelPoint2d{0.5f, 0}, 0, 0.5,
                                                 1, ZelColor{0, 0, 0, 0.5f}, c.blur, c.angle, c.distance);
        ZelLayer_retain(layer);
        ASSERT_EQ(ZelListGetCount_ZelSceneObject(layer.sceneObject.childObjects), 2u);
        // The shadow is the first child, so it is drawn under the image, which is the second
        // child.
        ZelSceneObject shadow = ZelListGetValue_ZelSceneObject(layer.sceneObject.childObjects, 1);
        ZelSceneObject main = ZelListGetValue_ZelSceneObject(layer.sceneObject.childObjects, 2);
        EXPECT_STREQ(main.name, "a");
        EXPECT_EQ(shadow.name, nullptr);
        EXPECT_FLOAT_EQ(main.transform.translation.x, 0.5f);
        EXPECT_NEAR(shadow.transform.translation.x, c.expectedX, 1e-5) << c.angle << " " << c.distance;
        EXPECT_NEAR(shadow.transform.translation.y, c.expectedY, 1e-5);
        ZelImage shadowImage = ZelShader_getUniform_ZelImage(shadow.shader, "texture");
        ASSERT_NE(shadowImage, nullptr);
        // Blur adds ceil(blur) pixels on each side. A blur of 2 makes a 24-pixel-wide shadow
        // image, scaled to 0.5 × 24 / 20 = 0.6.
        const double margin = std::ceil(c.blur);
        EXPECT_EQ(shadowImage->pixelsWide, 20 + 2 * margin);
        EXPECT_NEAR(shadow.transform.scale.x, 0.5 * (20 + 2 * margin) / 20, 1e-6);
        ZelLayer_release(layer);
    }
    ZelLayer realSize = ZelLayer_makeRealSizeWithShadow(nullptr, image, ZelPoint2d{0, 0}, 1, ZelColor{0, 0, 0, 1}, 0,
                                                        0, 0);
    // Both the shadow and the image carry the real-size flag.
    EXPECT_TRUE(ZelListGetValue_ZelSceneObject(realSize.sceneObject.childObjects, 1).isRealSize);
    EXPECT_TRUE(ZelListGetValue_ZelSceneObject(realSize.sceneObject.childObjects, 2).isRealSize);
    ZelLayer_retain(realSize);
    ZelLayer_release(realSize);
    EXPECT_EQ(ZelLayer_makeWithShadow(nullptr, nullptr, {0, 0}, 0, 1, 1, {0, 0, 0, 1}, 1, 0, 1).sceneObject.type,
              ZelSceneObject_TypeEmpty);
    EXPECT_EQ(zel::heap::liveCount(), live) << "the tinted and blurred images are freed with the layers";
    ZelText_release(name);
    ZelImage_release(image);
}

}  // namespace

namespace {

TEST(SceneObject, CopiesAreDeepForMeshesChildrenAndNames)
{
    zel::test::useHeadlessGl();
    ZelSceneObject cube = ZelSceneObject_makeCube(ZelTransform_makeIdentity(), nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr);
    cube.name = text("cube");
    ZelSceneObject_retain(cube);
    // One child per face. Face 4 sits at z -0.5.
    ASSERT_EQ(ZelListGetCount_ZelSceneObject(cube.childObjects), 6u);
    ZelSceneObject back = ZelListGetValue_ZelSceneObject(cube.childObjects, 4);
    EXPECT_FLOAT_EQ(back.transform.translation.z, -0.5f);
    EXPECT_EQ(back.shader, ZelShader_makeDefaultShader()) << "a mesh without a shader gets the default shader";

    // The copy gets its own name, child list and meshes, while shaders stay shared between the
    // cube and its copy.
    ZelSceneObject copy = ZelSceneObject_copy(cube);
    ZelSceneObject_retain(copy);
    EXPECT_NE(copy.name, cube.name);
    EXPECT_STREQ(copy.name, "cube");
    EXPECT_NE(copy.childObjects, cube.childObjects);
    ZelSceneObject copiedBack = ZelListGetValue_ZelSceneObject(copy.childObjects, 4);
    EXPECT_NE(copiedBack.mesh, back.mesh);
    EXPECT_EQ(copiedBack.mesh->submeshes[0].vertexCount, back.mesh->submeshes[0].vertexCount);
    EXPECT_EQ(copiedBack.shader, back.shader) << "shaders are shared";

    unsigned long descendants = 0, vertices = 0, elements = 0;
    ZelSceneObject_getStatistics(copy, &descendants, &vertices, &elements);
    EXPECT_EQ(descendants, 6u);
    // 6 faces × 4 vertices = 24, and 6 faces × 6 elements (two triangles each) = 36.
    EXPECT_EQ(vertices, 24u);
    EXPECT_EQ(elements, 36u);
    // A cube face has exactly four vertices but the cube itself, a group, is no layer.
    ZelRenderedLayers rendered = ZelRenderedLayers_make(copy, 100, 100, 1);
    EXPECT_FALSE(ZelRenderedLayers_isPointInLayer(rendered, "cube", ZelPoint2d{0, 0}));
    ZelSceneObject_release(copy);
    ZelSceneObject_release(cube);
}

}  // namespace
