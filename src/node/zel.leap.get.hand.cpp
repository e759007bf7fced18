// Get Hand Values: the hand's fields; its palm position reaches the graph only
// as the translation of `transform`, whose uniform scale is the palm width.
#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

// Unpacks a Leap hand into separate outputs with no instance state. The palm position, rotation
// quaternion and palm width are folded into one transform. The other fields pass through
// unchanged, and a null finger list becomes a new empty list.
const char *zel_leap_get_hand__moduleDetails =
    "{\"title\":\"Get Hand Values\",\"keywords\":[\"controller\",\"motion\",\"hand\",\"palm\"],"
    "\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[\"DisplayLeapHand.zel\",\"ShowHandStatus.zel\","
    "\"HoldEgg.zel\",\"HighlightExtendedFingers.zel\",\"TwirlImageWithLeap.zel\"]}}";

// isLeftHand is written through a uint64_t pointer while its port type is ZelBoolean; the wrapper
// below passes call.out<uint64_t>(8) to match.
void zel_leap_get_hand__nodeEvent(ZelLeapHand hand, ZelInteger *id, ZelTransform *transform,
                                  ZelPoint3d *palmVelocity, ZelPoint3d *wristPosition, ZelReal *sphereRadius,
                                  ZelPoint3d *sphereCenter, ZelReal *pinchAmount, ZelReal *grabAmount,
                                  uint64_t *isLeftHand, ZelReal *timeVisible, ZelReal *confidence,
                                  ZelList_ZelLeapPointable *fingers)
{
    // palmWidth is narrowed to float for the scale, so a palm width of 80 gives a scale of (80,
    // 80, 80). An object one unit wide under this transform then spans the palm's width.
    const float width = static_cast<float>(hand.palmWidth);
    *id = hand.id;
    *transform = ZelTransform_makeQuaternion(hand.palmPosition, hand.rotation, ZelPoint3d{width, width, width});
    *palmVelocity = hand.palmVelocity;
    *wristPosition = hand.wristPosition;
    *sphereRadius = hand.sphereRadius;
    *sphereCenter = hand.sphereCenter;
    *pinchAmount = hand.pinchAmount;
    *grabAmount = hand.grabAmount;
    *isLeftHand = hand.isLeftHand;
    *timeVisible = hand.timeVisible;
    *confidence = hand.confidence;
    *fingers = hand.fingers ? hand.fingers : ZelListCreate_ZelLeapPointable();
}

namespace zel::node {

const engine::NodeClass getHandValues{
    .key = "zel.leap.get.hand",
    .title = "Get Hand Values",
    .version = "2.0.0",
    .inputs = {{"hand", "ZelLeapHand"}},
    .outputs = {{"id", "ZelInteger"},
                {"transform", "ZelTransform"},
                {"palmVelocity", "ZelPoint3d"},
                {"wristPosition", "ZelPoint3d"},
                {"sphereRadius", "ZelReal"},
                {"sphereCenter", "ZelPoint3d"},
                {"pinchAmount", "ZelReal"},
                {"grabAmount", "ZelReal"},
                {"isLeftHand", "ZelBoolean"},
                {"timeVisible", "ZelReal"},
                {"confidence", "ZelReal"},
                {"fingers", "ZelList_ZelLeapPointable"}},
    .event =
        [](const engine::NodeCall &call) {
            // Output indices follow the .outputs order, from id at 0 through fingers at 11.
            zel_leap_get_hand__nodeEvent(call.in<ZelLeapHand>(0), call.out<ZelInteger>(0), call.out<ZelTransform>(1),
                                         call.out<ZelPoint3d>(2), call.out<ZelPoint3d>(3), call.out<ZelReal>(4),
                                         call.out<ZelPoint3d>(5), call.out<ZelReal>(6), call.out<ZelReal>(7),
                                         call.out<uint64_t>(8), call.out<ZelReal>(9), call.out<ZelReal>(10),
                                         call.out<ZelList_ZelLeapPointable>(11));
        },
};

}  // namespace zel::node
