// Sort Hands by Distance: a new list of the hands ordered by the squared
// distance of their palms from `target` (single precision), nearest first.
#include <algorithm>
#include <cmath>
#include <vector>

#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

const char *zel_leap_hand_sort_distance__moduleDetails =
    "{\"title\":\"Sort Hands by Distance\",\"keywords\":[\"organize\",\"order\",\"nearest\",\"point\"],"
    "\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[\"DisplayLeapHand.zel\","
    "\"HighlightExtendedFingers.zel\"]}}";

void zel_leap_hand_sort_distance__nodeEvent(ZelList_ZelLeapHand Hands, ZelPoint3d target,
                                            ZelList_ZelLeapHand *sortedHands)
{
    const uint64_t count = ZelListGetCount_ZelLeapHand(Hands);
    std::vector<std::pair<float, uint64_t>> order;
    order.reserve(count);
    for (uint64_t i = 1; i <= count; ++i) {
        const ZelPoint3d p = ZelListGetValue_ZelLeapHand(Hands, i).palmPosition;
        const float dx = p.x - target.x, dy = p.y - target.y, dz = p.z - target.z;
        order.emplace_back(dx * dx + dy * dy + dz * dz, i);
    }
    // Stable, so hands at equal distance keep their order; NaN distances go last.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        if (std::isnan(a.first)) return false;
        return std::isnan(b.first) || a.first < b.first;
    });
    *sortedHands = ZelListCreate_ZelLeapHand();
    for (const auto &entry : order) ZelListAppendValue_ZelLeapHand(*sortedHands, ZelListGetValue_ZelLeapHand(Hands, entry.second));
}

namespace zel::node {

const engine::NodeClass sortHandsByDistance{
    .key = "zel.leap.hand.sort.distance",
    .title = "Sort Hands by Distance",
    .version = "1.0.0",
    .inputs = {{"Hands", "ZelList_ZelLeapHand"}, {"target", "ZelPoint3d"}},
    .outputs = {{"sortedHands", "ZelList_ZelLeapHand"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_leap_hand_sort_distance__nodeEvent(call.in<ZelList_ZelLeapHand>(0), call.in<ZelPoint3d>(1),
                                                   call.out<ZelList_ZelLeapHand>(0));
        },
};

}  // namespace zel::node
