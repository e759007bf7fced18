// The pointer-driven hand, and the brush hue that a hand's rotation gives
// through the painting graph's value nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "leap/FrameConverter.h"
#include "leap/LeapTestSupport.h"
#include "leap/PointerHand.h"
#include "leap/TrackingJson.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "node/LeapNodes.h"
#include "node/SpatialNodes.h"
#include "type/color/ZelColor.h"
#include "type/geometry/ZelList_ZelTransform.h"

using namespace zel::leap;
using zel::platform::PointerEvent;

namespace {

// The first hand of a converted frame.
ZelLeapHand firstHand(const DeviceFrame &frame, ZelLeapFrame *keep)
{
    EXPECT_TRUE(convertFrame(frame, keep));
    ZelLeapFrame_retain(*keep);
    EXPECT_EQ(ZelListGetCount_ZelLeapHand(keep->hands), 1u);
    return ZelListGetValue_ZelLeapHand(keep->hands, 1);
}

// The x of Get Transform Rotation for the hand's transform combined after the
// composition's identity transform: what the brush hue is made from.
double rotationX(const ZelLeapHand &hand)
{
    ZelInteger id;
    ZelTransform transform, identity = ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    ZelPoint3d velocity, wrist, sphereCenter;
    ZelReal radius, pinch, grab, visible, confidence;
    uint64_t left;
    ZelList_ZelLeapPointable fingers;
    zel_leap_get_hand__nodeEvent(hand, &id, &transform, &velocity, &wrist, &radius, &sphereCenter, &pinch, &grab,
                                 &left, &visible, &confidence, &fingers);
    ZelList_ZelLeapPointable_retain(fingers);
    ZelList_ZelLeapPointable_release(fingers);
    ZelList_ZelTransform list = ZelListCreate_ZelTransform();
    ZelList_ZelTransform_retain(list);
    ZelListAppendValue_ZelTransform(list, identity);
    ZelListAppendValue_ZelTransform(list, transform);
    ZelTransform composite;
    zel_transform_combine__nodeEvent(list, &composite);
    ZelList_ZelTransform_release(list);
    ZelPoint3d rotation;
    zel_transform_get_rotation__nodeEvent(composite, &rotation);
    return rotation.x;
}

TEST(PointerHand, LandsUnderThePointerVisibleWhileTheLeftButtonIsHeld)
{
    struct Case {
        double px, py, width, height;
        float x, y;
    } cases[] = {
        {400, 300, 800, 600, 0, 0},          // centre
        {800, 300, 800, 600, 1, 0},          // right edge
        {0, 0, 800, 600, -1, 0.75f},         // top left: y = (H/2) * 2 / W
        {200, 600, 800, 600, -0.5f, -0.75f},
        {512, 0, 1024, 768, 0, 0.75f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.px);
        PointerHand hand;
        hand.apply({PointerEvent::Kind::Motion, c.px, c.py, c.width, c.height}, 1.0);
        EXPECT_FALSE(hand.active());
        EXPECT_TRUE(hand.frame(1.0).hands.empty());
        hand.apply({PointerEvent::Kind::ButtonPress, c.px, c.py, c.width, c.height, 1}, 1.0);
        ZelLeapFrame frame{};
        const ZelLeapHand h = firstHand(hand.frame(1.5), &frame);
        EXPECT_NEAR(h.palmPosition.x, c.x, 1e-5);
        EXPECT_NEAR(h.palmPosition.y, c.y, 1e-5);
        EXPECT_NEAR(h.palmPosition.z, 0, 1e-6);
        EXPECT_DOUBLE_EQ(h.timeVisible, 0.5);
        EXPECT_EQ(h.pinchAmount, 0);
        EXPECT_EQ(h.isLeftHand, 0u);
        EXPECT_GT(h.palmWidth, 0);
        ZelLeapFrame_release(frame);
    }
}

TEST(PointerHand, RightButtonPinchesWheelTurnsTheHueReleaseHides)
{
    PointerHand hand;
    hand.apply({PointerEvent::Kind::ButtonPress, 10, 10, 100, 100, 1}, 0);
    hand.apply({PointerEvent::Kind::ButtonPress, 10, 10, 100, 100, 3}, 0);
    ZelLeapFrame frame{};
    EXPECT_EQ(firstHand(hand.frame(0), &frame).pinchAmount, 1);
    ZelLeapFrame_release(frame);
    hand.apply({PointerEvent::Kind::ButtonRelease, 10, 10, 100, 100, 3}, 0);

    // Each notch turns 2.5 degrees, 1/32 of the 80 degrees the painting maps
    // onto the hue circle: up one way, down the other, from 0 to 31 notches
    // (smooth scrolling moves by parts of a notch). The graph's angle, and so
    // the hue, follows it.
    struct Step {
        double notches;
        double degrees;
    } steps[] = {{2, 5}, {2, 10}, {-1, 7.5}, {0.5, 8.75}, {100, 77.5}, {1, 77.5}, {-1, 75}, {-100, 0}, {-1, 0},
                 {1, 2.5}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.degrees);
        hand.apply({PointerEvent::Kind::Scroll, 10, 10, 100, 100, 0, s.notches}, 0);
        EXPECT_DOUBLE_EQ(hand.rollDegrees(), s.degrees);
        EXPECT_DOUBLE_EQ(hand.hue(), s.degrees / 80);
        ZelLeapFrame f{};
        const double angle = rotationX(firstHand(hand.frame(0), &f));
        EXPECT_NEAR(std::fabs(angle), s.degrees, 0.05);
        ZelLeapFrame_release(f);
    }
    hand.apply({PointerEvent::Kind::ButtonRelease, 10, 10, 100, 100, 1}, 0);
    EXPECT_FALSE(hand.active());
    EXPECT_TRUE(hand.frame(0).hands.empty());
    // Leaving the window hides the hand too.
    hand.apply({PointerEvent::Kind::ButtonPress, 10, 10, 100, 100, 1}, 0);
    hand.apply({PointerEvent::Kind::Leave}, 0);
    EXPECT_FALSE(hand.handVisible());
}

// Every notch is a hue of its own, in order round the circle, and the two ends
// of the wheel's travel are different colours; the hint the cursor shows is
// the brush's colour (full saturation, half lightness) of that hue.
TEST(PointerHand, EachNotchIsAHueOfItsOwnAndTheHintShowsIt)
{
    PointerHand hand;
    double previous = -1;
    for (int notch = 0; notch < 32; ++notch) {
        SCOPED_TRACE(notch);
        if (notch) hand.apply({PointerEvent::Kind::Scroll, 10, 10, 100, 100, 0, 1}, 0);
        EXPECT_DOUBLE_EQ(hand.hue(), notch / 32.0);
        EXPECT_GT(hand.hue(), previous);
        previous = hand.hue();
        const zel::platform::PointerHint hint = hand.hint();
        const ZelColor brush = ZelColor_makeWithHSLA(notch / 32.0, 1, 0.5, 1);
        EXPECT_TRUE(hint.hasColor);
        EXPECT_FLOAT_EQ(static_cast<float>(hint.red), brush.r);
        EXPECT_FLOAT_EQ(static_cast<float>(hint.green), brush.g);
        EXPECT_FLOAT_EQ(static_cast<float>(hint.blue), brush.b);
    }
    // The far end is 31/32 of the circle: a crimson, not the red of the start.
    hand.apply({PointerEvent::Kind::Scroll, 10, 10, 100, 100, 0, 5}, 0);
    EXPECT_DOUBLE_EQ(hand.hue(), 31 / 32.0);
    EXPECT_GT(hand.hint().blue, 0.15);
    hand.apply({PointerEvent::Kind::Scroll, 10, 10, 100, 100, 0, -40}, 0);
    EXPECT_DOUBLE_EQ(hand.hue(), 0);
    EXPECT_NEAR(hand.hint().blue, 0, 1e-6);
}

TEST(HandHue, AHandWithoutPalmWidthGivesAFiniteHue)
{
    // Older services send no palmWidth (a zero width would make the
    // transform's scale 0 and the rotation 0/0). Real frames and a bare hand.
    std::vector<std::string> texts = {leaptest::recordingLines("pinch.jsonl").front(),
                                      leaptest::recordingLines("grab.jsonl").back(),
                                      R"({"id":1,"hands":[{"id":2,"palmNormal":[0.5,-0.8,0.2],"direction":[0,0.3,-0.9]}]})",
                                      // Palm up, fingers forward: half a turn from the rest position.
                                      R"({"id":1,"hands":[{"id":2,"palmNormal":[0,1,0],"direction":[0,0,-1]}]})"};
    for (const std::string &text : texts) {
        TrackingMessage m = readTrackingMessage(text.data(), text.size());
        ASSERT_EQ(m.kind, TrackingMessage::Kind::Frame);
        ZelLeapFrame frame{};
        const ZelLeapHand hand = firstHand(m.frame, &frame);
        EXPECT_GT(hand.palmWidth, 0);
        const double angle = rotationX(hand);
        EXPECT_TRUE(std::isfinite(angle)) << text.substr(0, 80);
        ZelLeapFrame_release(frame);
    }
}

}  // namespace
