// The live set of windows: queued work keeps a ticket (address and serial), so
// an item closed and another made at the same address are told apart.
#include <gtest/gtest.h>

#include "window/LiveSet.h"

namespace {

using Set = zel::window::LiveSet<const int *>;

TEST(LiveSet, ATicketHoldsOnlyForTheItemItWasTakenFor)
{
    Set set;
    int a = 0, b = 0;
    set.add(&a);
    Set::Ticket ticket = set.ticket(&a);
    EXPECT_TRUE(set.contains(ticket));
    EXPECT_TRUE(set.contains(&a));

    struct Step {
        const char *what;
        void (*apply)(Set &, const int *a, const int *b);
        bool ticketHolds;
        bool addressLive;
    } steps[] = {
        {"another item added", [](Set &s, const int *, const int *b) { s.add(b); }, true, true},
        {"another item removed", [](Set &s, const int *, const int *b) { s.remove(b); }, true, true},
        {"the item removed", [](Set &s, const int *a, const int *) { s.remove(a); }, false, false},
        {"a new item at the same address", [](Set &s, const int *a, const int *) { s.add(a); }, false, true},
    };
    for (const Step &step : steps) {
        step.apply(set, &a, &b);
        EXPECT_EQ(set.contains(ticket), step.ticketHolds) << "after " << step.what;
        EXPECT_EQ(set.contains(&a), step.addressLive) << "after " << step.what;
    }
    // The new item's own ticket holds.
    EXPECT_TRUE(set.contains(set.ticket(&a)));
}

TEST(LiveSet, ATicketForAnItemNotAliveNeverHolds)
{
    Set set;
    int a = 0;
    Set::Ticket early = set.ticket(&a);  // taken before the item is added
    set.add(&a);
    EXPECT_FALSE(set.contains(early));
    EXPECT_FALSE(set.contains(Set::Ticket{}));
    EXPECT_FALSE(set.whileLive(nullptr, [] { ADD_FAILURE() << "read of an item not alive"; }));
    bool read = false;
    EXPECT_TRUE(set.whileLive(&a, [&] { read = true; }));
    EXPECT_TRUE(read);
}

}  // namespace
