// Get First Item in List (hands): item 1 through the list's clamping get,
// which gives the empty hand for an empty or absent list.
#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

const char *zel_list_get_first_ZelLeapHand__moduleDetails =
    "{\"title\":\"Get First Item in List\",\"keywords\":[\"pick\",\"select\",\"choose\",\"element\",\"member\","
    "\"front\",\"beginning\"],\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[]}}";

void zel_list_get_first_ZelLeapHand__nodeEvent(ZelList_ZelLeapHand list, ZelLeapHand *firstItem)
{
    *firstItem = ZelListGetValue_ZelLeapHand(list, 1);
}

namespace zel::node {

const engine::NodeClass getFirstHand{
    .key = "zel.list.get.first.ZelLeapHand",
    .title = "Get First Item in List",
    .version = "1.0.0",
    .inputs = {{"list", "ZelList_ZelLeapHand"}},
    .outputs = {{"firstItem", "ZelLeapHand"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_list_get_first_ZelLeapHand__nodeEvent(call.in<ZelList_ZelLeapHand>(0), call.out<ZelLeapHand>(0));
        },
};

}  // namespace zel::node
