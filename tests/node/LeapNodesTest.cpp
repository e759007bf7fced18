// Get First Item in List over hands.
#include <gtest/gtest.h>

#include "heap/ZelHeap.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "node/LeapNodes.h"

namespace {

TEST(GetFirstHand, GivesItemOneOrTheEmptyHand)
{
    const size_t live = zel::heap::liveCount();
    for (bool absent : {true, false}) {
        ZelList_ZelLeapHand hands = absent ? nullptr : ZelListCreate_ZelLeapHand();
        ZelList_ZelLeapHand_retain(hands);
        ZelLeapHand first{};
        first.id = 99;
        zel_list_get_first_ZelLeapHand__nodeEvent(hands, &first);
        ZelLeapHand_retain(first);  // what the composition does with a fresh output
        EXPECT_EQ(first.id, 0);
        EXPECT_EQ(first.confidence, 0);
        EXPECT_NE(first.fingers, nullptr);
        EXPECT_EQ(ZelListGetCount_ZelLeapPointable(first.fingers), 0u);
        ZelLeapHand_release(first);
        ZelList_ZelLeapHand_release(hands);
    }

    ZelList_ZelLeapHand hands = ZelListCreate_ZelLeapHand();
    ZelList_ZelLeapHand_retain(hands);
    for (ZelInteger id : {7, 8}) {
        ZelLeapHand hand{};
        hand.id = id;
        hand.fingers = ZelListCreate_ZelLeapPointable();
        ZelListAppendValue_ZelLeapHand(hands, hand);
    }
    ZelLeapHand first{};
    zel_list_get_first_ZelLeapHand__nodeEvent(hands, &first);
    EXPECT_EQ(first.id, 7);
    ZelList_ZelLeapHand_release(hands);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

}  // namespace
