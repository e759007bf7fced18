// Device frames -> ZelLeapFrame: scene units from a made-up interaction box,
// touch zones, hand rotation, fingers twice.
#include <gtest/gtest.h>

#include <cmath>

#include "heap/ZelHeap.h"
#include "leap/FrameConverter.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"

using namespace zel::leap;

namespace {

// Width 200 mm (so 100 mm is one unit), deliberately unlike height and depth.
const ZelLeapInteractionBox box{{10, 250, -30}, {200, 120, 80}};

void expectPoint(ZelPoint3d p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

TEST(LeapConversion, PositionsVectorsAndDistancesUseTheBoxWidthOnEveryAxis)
{
    struct Case {
        ZelPoint3d position;
        ZelPoint3d expected;
    } positions[] = {
        {{10, 250, -30}, {0, 0, 0}},    // the centre
        {{110, 250, -30}, {1, 0, 0}},   // + width/2 on x
        {{10, 350, -30}, {0, 1, 0}},    // + width/2 on y, whatever the height
        {{10, 250, 70}, {0, 0, 1}},     // + width/2 on z, whatever the depth
        {{-90, 150, -130}, {-1, -1, -1}},
    };
    for (const Case &c : positions) {
        SCOPED_TRACE(c.position.x);
        expectPoint(ZelLeap_zelPointFromLeapPosition(c.position, box), c.expected.x, c.expected.y, c.expected.z);
    }
    // Vectors are not offset by the centre.
    expectPoint(ZelLeap_zelPointFromLeapVector({200, 0, 0}, box), 2, 0, 0);
    expectPoint(ZelLeap_zelPointFromLeapVector({0, -100, 50}, box), 0, -1, 0.5f);
    EXPECT_DOUBLE_EQ(ZelLeap_zelDistanceFromLeapMillimeters(200, box), 2);
    EXPECT_DOUBLE_EQ(ZelLeap_zelDistanceFromLeapMillimeters(85, box), 0.85);
}

DevicePointable pointable(int64_t id, int64_t handId, bool tool, int zone)
{
    DevicePointable p;
    p.id = id;
    p.handId = handId;
    p.isTool = tool;
    p.length = 50;
    p.width = 20;
    p.direction = {0, 0.6f, -0.8f};
    p.stabilizedTipPosition = {110, 250, -30};
    p.tipVelocity = {200, 0, 0};
    p.timeVisible = 1.5f;
    p.touchDistance = -0.25f;
    p.touchZone = zone;
    p.isExtended = true;
    return p;
}

TEST(LeapConversion, FrameWithHandsAndPointables)
{
    const size_t live = zel::heap::liveCount();
    DeviceFrame frame;
    frame.valid = true;
    frame.id = 4711;
    frame.box = box;
    // Touch zones outside 1 and 2 become 0; tools stay tools among the frame's pointables.
    const int zones[] = {-1, 0, 1, 2, 3, 7};
    const int expectedZones[] = {0, 0, 1, 2, 0, 0};
    for (int i = 0; i < 6; ++i) frame.pointables.push_back(pointable(100 + i, 7, i == 5, zones[i]));
    DeviceHand hand;
    hand.id = 7;
    hand.stabilizedPalmPosition = {60, 300, -30};
    hand.palmVelocity = {100, 0, 0};
    hand.sphereRadius = 200;
    hand.sphereCenter = {10, 250, -30};
    hand.palmWidth = 85;
    hand.wristPosition = {10, 200, 20};
    hand.pinchStrength = 0.25f;
    hand.grabStrength = 0.5f;
    hand.timeVisible = 2;
    hand.confidence = 0.75f;
    // The hand's fingers are typed finger, even one the device calls a tool.
    hand.fingers = {pointable(100, 7, false, 1), pointable(105, 7, true, 2)};
    frame.hands.push_back(hand);

    ZelLeapFrame out{};
    ASSERT_TRUE(convertFrame(frame, &out));
    ZelLeapFrame_retain(out);
    EXPECT_EQ(out.id, 4711);
    ASSERT_EQ(ZelListGetCount_ZelLeapPointable(out.pointables), 6u);
    for (uint64_t i = 1; i <= 6; ++i) {
        const ZelLeapPointable p = ZelListGetValue_ZelLeapPointable(out.pointables, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(p.id, int64_t(99 + i));
        EXPECT_EQ(p.type, i == 6 ? ZelLeapPointableType_Tool : ZelLeapPointableType_Finger);
        EXPECT_EQ(p.touchZone, expectedZones[i - 1]);
        EXPECT_DOUBLE_EQ(p.length, 0.5);
        EXPECT_DOUBLE_EQ(p.width, 0.2);
        expectPoint(p.direction, 0, 0.6f, -0.8f);  // unchanged
        expectPoint(p.tipPosition, 1, 0, 0);
        expectPoint(p.tipVelocity, 2, 0, 0);
        EXPECT_DOUBLE_EQ(p.timeVisible, 1.5);
        EXPECT_DOUBLE_EQ(p.touchDistance, -0.25);
        EXPECT_EQ(p.isExtended, 1u);
    }
    ASSERT_EQ(ZelListGetCount_ZelLeapHand(out.hands), 1u);
    const ZelLeapHand h = ZelListGetValue_ZelLeapHand(out.hands, 1);
    EXPECT_EQ(h.id, 7);
    expectPoint(h.palmPosition, 0.5f, 0.5f, 0);
    expectPoint(h.palmVelocity, 1, 0, 0);
    EXPECT_DOUBLE_EQ(h.sphereRadius, 2);  // a radius equal to the box width
    expectPoint(h.sphereCenter, 0, 0, 0);
    EXPECT_DOUBLE_EQ(h.palmWidth, 0.85);
    expectPoint(h.wristPosition, 0, -0.5f, 0.5f);
    EXPECT_DOUBLE_EQ(h.pinchAmount, 0.25);
    EXPECT_DOUBLE_EQ(h.grabAmount, 0.5);
    EXPECT_DOUBLE_EQ(h.timeVisible, 2);
    EXPECT_DOUBLE_EQ(h.confidence, 0.75);
    EXPECT_EQ(h.isLeftHand, 0u);
    ASSERT_EQ(ZelListGetCount_ZelLeapPointable(h.fingers), 2u);
    EXPECT_EQ(ZelListGetValue_ZelLeapPointable(h.fingers, 2).id, 105);
    EXPECT_EQ(ZelListGetValue_ZelLeapPointable(h.fingers, 2).type, ZelLeapPointableType_Finger);
    EXPECT_EQ(ZelListGetValue_ZelLeapPointable(h.fingers, 2).touchZone, ZelLeapTouchZone_Touching);
    // The identity basis of a right hand is no rotation.
    EXPECT_FLOAT_EQ(h.rotation.w, 1);
    EXPECT_FLOAT_EQ(h.rotation.x, 0);
    ZelLeapFrame_release(out);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

TEST(LeapConversion, LeftHandRotationFlipsTheXBasisVector)
{
    // A basis turned 90 degrees about y: x -> (0,0,-1), z -> (1,0,0).
    DeviceFrame frame;
    frame.valid = true;
    frame.box = box;
    DeviceHand hand;
    hand.basis.x = {0, 0, -1};
    hand.basis.y = {0, 1, 0};
    hand.basis.z = {1, 0, 0};
    frame.hands.push_back(hand);
    // The same basis with x flipped, given as a left hand (the device's left
    // hands come with a left-handed basis): the rotation is the same.
    DeviceHand left = hand;
    left.isLeft = true;
    left.basis.x = {0, 0, 1};
    frame.hands.push_back(left);
    // And the right hand's basis marked left: a different rotation.
    DeviceHand flipped = hand;
    flipped.isLeft = true;
    frame.hands.push_back(flipped);

    ZelLeapFrame out{};
    ASSERT_TRUE(convertFrame(frame, &out));
    ZelLeapFrame_retain(out);
    const ZelPoint4d right = ZelListGetValue_ZelLeapHand(out.hands, 1).rotation;
    const ZelPoint4d same = ZelListGetValue_ZelLeapHand(out.hands, 2).rotation;
    const ZelPoint4d other = ZelListGetValue_ZelLeapHand(out.hands, 3).rotation;
    // Rotation by 90 degrees about y (as the inverse of the basis).
    EXPECT_NEAR(std::fabs(right.y), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(right.w, std::sqrt(0.5), 1e-6);
    EXPECT_FLOAT_EQ(same.x, right.x);
    EXPECT_FLOAT_EQ(same.y, right.y);
    EXPECT_FLOAT_EQ(same.z, right.z);
    EXPECT_FLOAT_EQ(same.w, right.w);
    EXPECT_EQ(ZelListGetValue_ZelLeapHand(out.hands, 2).isLeftHand, 1u);
    const bool differs = other.x != right.x || other.y != right.y || other.z != right.z || other.w != right.w;
    EXPECT_TRUE(differs);
    ZelLeapFrame_release(out);
}

TEST(LeapConversion, HalfTurnedHandsHaveAFiniteRotation)
{
    // Palm up with the fingers forward: the basis is half a turn about z, where
    // the plain basis formula divides 0 by 0. Also half turns about x and y,
    // and a hand just short of a half turn (the plain formula, for comparison).
    struct Case {
        const char *name;
        Basis basis;
        ZelPoint4d expected;  // up to sign
    } cases[] = {
        {"about z", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 1, 0}},
        {"about x", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 0, 0, 0}},
        {"about y", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 0, 0}},
        {"nearly about z", {{-0.99875f, 0.0499792f, 0}, {-0.0499792f, -0.99875f, 0}, {0, 0, 1}},
         {0, 0, 0.99968755f, 0.0249974f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFrame frame;
        frame.valid = true;
        frame.box = box;
        DeviceHand hand;
        hand.basis = c.basis;
        frame.hands.push_back(hand);
        ZelLeapFrame out{};
        ASSERT_TRUE(convertFrame(frame, &out));
        ZelLeapFrame_retain(out);
        const ZelPoint4d q = ZelListGetValue_ZelLeapHand(out.hands, 1).rotation;
        const float sign = (q.x * c.expected.x + q.y * c.expected.y + q.z * c.expected.z + q.w * c.expected.w) < 0 ? -1 : 1;
        EXPECT_NEAR(sign * q.x, c.expected.x, 1e-4);
        EXPECT_NEAR(sign * q.y, c.expected.y, 1e-4);
        EXPECT_NEAR(sign * q.z, c.expected.z, 1e-4);
        EXPECT_NEAR(sign * q.w, c.expected.w, 1e-4);
        ZelLeapFrame_release(out);
    }
}

TEST(LeapConversion, InvalidFrameMakesNothingEmptyFrameHasTwoEmptyLists)
{
    const size_t live = zel::heap::liveCount();
    DeviceFrame invalid;
    invalid.hands.push_back(DeviceHand{});
    ZelLeapFrame out{};
    out.id = 99;
    EXPECT_FALSE(convertFrame(invalid, &out));
    EXPECT_EQ(out.id, 99);
    EXPECT_EQ(zel::heap::liveCount(), live);

    DeviceFrame empty;
    empty.valid = true;
    empty.id = 3;
    empty.box = box;
    ASSERT_TRUE(convertFrame(empty, &out));
    ZelLeapFrame_retain(out);
    EXPECT_EQ(out.id, 3);
    ASSERT_NE(out.hands, nullptr);
    ASSERT_NE(out.pointables, nullptr);
    EXPECT_EQ(ZelListGetCount_ZelLeapHand(out.hands), 0u);
    EXPECT_EQ(ZelListGetCount_ZelLeapPointable(out.pointables), 0u);
    ZelLeapFrame_release(out);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

}  // namespace
