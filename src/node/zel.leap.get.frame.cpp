// Get Frame Values: the frame's id and lists; a null list (a frame read from
// JSON) becomes a new empty one.
#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

// Splits a Leap frame into its id, hand list and pointable list with no instance state. Each event
// reads only the frame it is given.
const char *zel_leap_get_frame__moduleDetails =
    "{\"title\":\"Get Frame Values\",\"keywords\":[\"gesture\",\"controller\",\"motion\",\"hand\",\"palm\","
    "\"pointable\",\"finger\",\"tool\"],\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":["
    "\"DisplayLeapHand.zel\",\"HighlightExtendedFingers.zel\",\"TwirlImageWithLeap.zel\"]}}";

// Each null list is replaced by a list created in this call, so every such event yields a new
// empty list. Non-null lists pass through as the same list object.
void zel_leap_get_frame__nodeEvent(ZelLeapFrame frame, ZelInteger *id, ZelList_ZelLeapHand *hands,
                                   ZelList_ZelLeapPointable *pointables)
{
    *id = frame.id;
    *hands = frame.hands ? frame.hands : ZelListCreate_ZelLeapHand();
    *pointables = frame.pointables ? frame.pointables : ZelListCreate_ZelLeapPointable();
}

namespace zel::node {

const engine::NodeClass getFrameValues{
    .key = "zel.leap.get.frame",
    .title = "Get Frame Values",
    .version = "1.0.0",
    .inputs = {{"frame", "ZelLeapFrame"}},
    .outputs = {{"id", "ZelInteger"}, {"hands", "ZelList_ZelLeapHand"}, {"pointables", "ZelList_ZelLeapPointable"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_leap_get_frame__nodeEvent(call.in<ZelLeapFrame>(0), call.out<ZelInteger>(0),
                                          call.out<ZelList_ZelLeapHand>(1), call.out<ZelList_ZelLeapPointable>(2));
        },
};

}  // namespace zel::node
