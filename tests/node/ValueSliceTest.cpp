// A value-only slice of the painting graph, with its constants: Fire on Start
// -> Make 3D Transform -> Make List (list builder) -> Combine Transforms ->
// rotation / translation -> point values -> absolute -> limit -> scale -> HSL
// colour, and -> Make 2D Point. Its start event gives the brush colour and
// position.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixture.h"
#include "leap/ZelLeapHand.h"
#include "engine/Identifiers.h"
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

using namespace fixture;

namespace {

// Runs the value part of the painting graph, one Running per case, and checks the HSL colour and
// 2D point the start event produces, and that every node except the trigger's ran once. slice()
// builds the Description. A constant identity transform is item 1 of a two-item list builder, and
// the case's optional transform is item 2. The trigger's S1 sequence combines them, then S2
// (colour) and S3 (position) both run after S1. The colour chain takes the x of the composite's
// rotation, makes it absolute, limits it to 0..80, scales it to 0..1 and uses it as the hue. A
// separate case calls the spatial node functions directly on edge inputs.
Description slice(const char *secondTransform)
{
    using namespace zel::node;
    std::vector<Constant> listItems;
    // Without a second transform, item 2 gets no constant in the description.
    if (secondTransform) listItems.push_back({"2", secondTransform});
    return Description{
        .name = "value slice",
        .nodes = {{"FireOnStart", &fireOnStart, 0},
                  {"Make3DTransform2", &make3dTransform, 1,
                   {{"translation", "{\"x\":0,\"y\":0,\"z\":0}"}, {"rotation", "{\"x\":0,\"y\":0,\"z\":0}"},
                    {"scale", "{\"x\":1.000000,\"y\":1.000000,\"z\":1.000000}"}}},
                  {"MakeList13", &makeListTransform2, 2, listItems},
                  {"CombineTransforms", &combineTransforms, 3},
                  {"GetTransformRotation", &getTransformRotation, 4},
                  {"Get3DPointValues2", &get3dPointValues, 5, {{"point", "{\"x\":0,\"y\":0,\"z\":0}"}}},
                  {"CalculateAbsoluteValue", &absoluteReal, 6, {{"signedValue", "0.000000"}}},
                  {"LimitToRange5", &limitToRangeReal, 7,
                   {{"value", "0"}, {"minimum", "0.000000"}, {"maximum", "80.000000"}, {"wrapMode", "\"saturate\""}}},
                  {"Scale3", &scaleReal, 8,
                   {{"value", "0.000000"}, {"start", "0.000000"}, {"end", "80.000000"}, {"scaledStart", "0.000000"},
                    {"scaledEnd", "1.000000"}}},
                  {"MakeHSLColor", &makeHslColor, 9,
                   {{"hue", "0.000000"}, {"saturation", "1.000000"}, {"lightness", "0.500000"}, {"opacity", "1.000000"}}},
                  {"GetTransformTranslation2", &getTransformTranslation, 10},
                  {"Get3DPointValues3", &get3dPointValues, 11, {{"point", "{\"x\":0,\"y\":0,\"z\":0}"}}},
                  {"Make2DPoint", &make2dPoint, 12, {{"x", "0.000000"}, {"y", "0.000000"}}}},
        .cables = {{{"FireOnStart", "started"}, {"Make3DTransform2", "refresh"}, CableKind::EventOnly},
                   {{"Make3DTransform2", "transform"}, {"MakeList13", "1"}},
                   {{"MakeList13", "list"}, {"CombineTransforms", "transforms"}},
                   {{"CombineTransforms", "composite"}, {"GetTransformRotation", "transform"}},
                   {{"CombineTransforms", "composite"}, {"GetTransformTranslation2", "transform"}},
                   {{"GetTransformRotation", "rotation"}, {"Get3DPointValues2", "point"}},
                   {{"Get3DPointValues2", "x"}, {"CalculateAbsoluteValue", "signedValue"}},
                   {{"CalculateAbsoluteValue", "absoluteValue"}, {"LimitToRange5", "value"}},
                   {{"LimitToRange5", "limitedValue"}, {"Scale3", "value"}},
                   {{"Scale3", "scaledValue"}, {"MakeHSLColor", "hue"}},
                   {{"GetTransformTranslation2", "translation"}, {"Get3DPointValues3", "point"}},
                   {{"Get3DPointValues3", "x"}, {"Make2DPoint", "x"}},
                   {{"Get3DPointValues3", "y"}, {"Make2DPoint", "y"}}},
        .triggers = {{{"FireOnStart", "started"},
                      Throttling::Enqueue,
                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                      {{"S1", {}, {{"Make3DTransform2", {2}}, {"MakeList13", {3}}, {"CombineTransforms", {4, 5, 6, 7, 8, 9, 10, 11, 12}}}},
                       {"S2", {"S1"}, {{"GetTransformRotation", {5}}, {"Get3DPointValues2", {6}}, {"CalculateAbsoluteValue", {7}},
                                       {"LimitToRange5", {8}}, {"Scale3", {9}}, {"MakeHSLColor", {}}}},
                       {"S3", {"S1"}, {{"GetTransformTranslation2", {11}}, {"Get3DPointValues3", {12}}, {"Make2DPoint", {}}}}}}},
        .listBuilders = {"MakeList13"},
    };
}

// The transform Get Hand Values gives for `hand`: palm position, rotation,
// and the palm width as a uniform scale.
std::string handTransformText(const ZelLeapHand &hand)
{
    // The palm width becomes a uniform scale on all three axes, so the empty hand's width of 0
    // gives a zero scale.
    const float width = static_cast<float>(hand.palmWidth);
    // ZelTransform_getString returns a heap string released with free, so the text is copied into
    // a std::string before the free.
    char *text = ZelTransform_getString(ZelTransform_makeQuaternion(hand.palmPosition, hand.rotation,
                                                                    {width, width, width}));
    std::string result = text;
    free(text);
    return result;
}

TEST(ValueSlice, StartEventProducesTheBrushColourAndPosition)
{
    // A frame without hands gives the empty hand: rotation (0, 0, 0, 0), palm width 0.
    const std::string emptyHand = handTransformText(ZelLeapHand{});
    // emptyHand is built before the table because each case keeps only its c_str pointer, which
    // must stay valid for the whole loop.
    struct Case {
        const char *name;
        const char *secondTransform;  // MakeList13.2, where the hand's transform arrives
        ZelColor colour;
        ZelPoint2d point;
    } cases[] = {
        // The composition's constants: identity everywhere, hue 0 is red at the origin.
        {"constants", nullptr, {1, 0, 0, 1}, {0, 0}},
        // A hand at (0.3, -0.2) turned -40 degrees about z. The composite is a
        // quaternion transform, whose first Euler angle is the asin term, the
        // turn about z: |-40| in 0..80 gives hue 0.5, cyan.
        {"turned hand", "{\"translation\":[0.3,-0.2,0],\"eulerRotation\":[0,0,-0.6981317],\"scale\":[1,1,1]}",
         {0, 1, 1, 1}, {0.3f, -0.2f}},
        // Turned 60 degrees: hue 0.75, violet (0.5, 0, 1).
        {"turned further", "{\"translation\":[0,0,0],\"eulerRotation\":[0,0,1.0471976],\"scale\":[1,1,1]}",
         {0.5f, 0, 1, 1}, {0, 0}},
        // No rotation and a zero scale: hue 0 at the origin, never NaN.
        {"empty hand", emptyHand.c_str(), {1, 0, 0, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds and runs its own graph, so the ports and the recorder's counts start
        // fresh.
        const Description description = slice(c.secondTransform);
        ASSERT_TRUE(checkDescription(description).empty()) << checkDescription(description)[0];
        Recorder recorder;
        Running run(description, &recorder);
        const std::string hsl = nodeIdentifier("zel.color.make.hsl", "MakeHSLColor");
        const std::string point = nodeIdentifier("zel.point.make.ZelPoint2d", "Make2DPoint");
        // Both branch ends must finish once. S2 and S3 both follow S1 and may finish in either
        // order.
        ASSERT_TRUE(recorder.waitFor([&] {
            return recorder.count(Message::Finished, hsl) == 1 && recorder.count(Message::Finished, point) == 1;
        }));
        ASSERT_TRUE(settle(recorder));
        PortHandle colour, position;
        ASSERT_TRUE(findPortByName("MakeHSLColor", "color", false, &colour));
        ASSERT_TRUE(findPortByName("Make2DPoint", "point", false, &position));
        // The port's value pointer holds the output in its own type; here a ZelColor is copied
        // out.
        const ZelColor rgba = *static_cast<ZelColor *>(colour.value);
        EXPECT_NEAR(rgba.r, c.colour.r, 1e-4);
        EXPECT_NEAR(rgba.g, c.colour.g, 1e-4);
        EXPECT_NEAR(rgba.b, c.colour.b, 1e-4);
        EXPECT_NEAR(rgba.a, c.colour.a, 1e-4);
        const ZelPoint2d xy = *static_cast<ZelPoint2d *>(position.value);
        // Both coordinates must be finite, which the empty hand case, with its zero scale, exists
        // to check.
        EXPECT_TRUE(std::isfinite(xy.x) && std::isfinite(xy.y));
        EXPECT_NEAR(xy.x, c.point.x, 1e-6);
        EXPECT_NEAR(xy.y, c.point.y, 1e-6);
        // Every node of the slice ran exactly once for the start event.
        for (const NodeSpec &node : description.nodes) {
            // FireOnStart, the only node with claim index 0, is where the event comes from, so its
            // Started count is not checked.
            if (node.claimIndex == 0) continue;
            EXPECT_EQ(recorder.count(Message::Started, nodeIdentifier(node.nodeClass->key, node.name)), 1u) << node.name;
        }
    }
}

TEST(SpatialNodes, MainPathsAndEdgeCases)
{
    ZelTransform identity = ZelTransform_makeIdentity();
    ZelTransform composite{};
    // A null list stands for an absent or empty list and combines to the identity.
    zel_transform_combine__nodeEvent(nullptr, &composite);
    EXPECT_TRUE(ZelTransform_isIdentity(composite)) << "an empty (absent) list gives the identity";

    ZelTransform made{};
    // Rotation is given in degrees and get_rotation returns degrees, so 90 about x comes back
    // within 1e-3.
    zel_transform_make__nodeEvent({1, 2, 3}, {90, 0, 0}, {1, 1, 1}, &made);
    ZelPoint3d degrees{}, translation{};
    zel_transform_get_rotation__nodeEvent(made, &degrees);
    zel_transform_get_translation__nodeEvent(made, &translation);
    EXPECT_NEAR(degrees.x, 90, 1e-3);
    EXPECT_EQ(translation.x, 1);
    EXPECT_EQ(translation.z, 3);

    ZelList_ZelTransform list = nullptr;
    zel_list_make_2_ZelTransform__nodeEvent(identity, made, &list);
    // The list is retained after the make call and released after use, balancing the reference the
    // test holds.
    ZelList_ZelTransform_retain(list);
    EXPECT_EQ(ZelListGetCount_ZelTransform(list), 2u);
    // Combining the identity with a transform translated by (1, 2, 3) keeps y at 2.
    zel_transform_combine__nodeEvent(list, &composite);
    zel_transform_get_translation__nodeEvent(composite, &translation);
    EXPECT_EQ(translation.y, 2);
    ZelList_ZelTransform_release(list);

    ZelReal x = 0, y = 0, z = 0;
    zel_point_get_ZelPoint3d__nodeEvent({0.1f, -2.5f, 3}, &x, &y, &z);
    // 0.1f widened to double is 0.100000001490116..., and it is compared exactly against the same
    // widening.
    EXPECT_EQ(x, static_cast<double>(0.1f)) << "widened, not rounded to 0.1";
    EXPECT_EQ(y, -2.5);
    ZelPoint2d point{};
    // Values are narrowed to float: 0.1 becomes 0.1f, and 1e300, beyond float's range, becomes
    // infinity.
    zel_point_make_ZelPoint2d__nodeEvent(0.1, 1e300, &point);
    EXPECT_EQ(point.x, 0.1f);
    EXPECT_TRUE(std::isinf(point.y));

    ZelColor colour{};
    // Hue 1/3 with full saturation and lightness 0.5 is pure green. The fourth argument, 0.25,
    // passes unchanged into alpha.
    zel_color_make_hsl__nodeEvent(1.0 / 3, 1, 0.5, 0.25, &colour);
    EXPECT_NEAR(colour.g, 1, 1e-5);
    EXPECT_NEAR(colour.r, 0, 1e-5);
    EXPECT_NEAR(colour.a, 0.25, 1e-6);
}

}  // namespace
