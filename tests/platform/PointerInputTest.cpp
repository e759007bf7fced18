// The pointer seam: listeners hear events in order, removal is final, and a
// listener may remove itself while being called.
#include <gtest/gtest.h>

#include <vector>

#include "platform/PointerInput.h"

using zel::platform::PointerEvent;

TEST(PointerInput, ListenersHearEventsInOrderUntilRemoved)
{
    std::vector<int> heard;
    const int a = zel::platform::addPointerListener([&](const PointerEvent &e) { heard.push_back(10 + e.button); });
    const int b = zel::platform::addPointerListener([&](const PointerEvent &e) { heard.push_back(20 + e.button); });
    // Ids are positive and distinct, so zero can mean a refused listener, which is what a null
    // listener gets below.
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    zel::platform::publishPointerEvent({.kind = PointerEvent::Kind::ButtonPress, .button = 1});
    zel::platform::removePointerListener(a);
    zel::platform::publishPointerEvent({.kind = PointerEvent::Kind::ButtonPress, .button = 3});
    zel::platform::removePointerListener(b);
    zel::platform::removePointerListener(12345);  // unknown: ignored
    zel::platform::publishPointerEvent({.kind = PointerEvent::Kind::ButtonPress, .button = 2});
    // Press 1 reaches both listeners in the order they were added (11, 21), press 3 reaches only b
    // (23), and press 2 reaches neither.
    EXPECT_EQ(heard, (std::vector<int>{11, 21, 23}));
    EXPECT_EQ(zel::platform::addPointerListener(nullptr), 0);
}

TEST(PointerInput, ListenerMayRemoveItselfWhileCalled)
{
    int calls = 0;
    int id = 0;
    // The lambda captures id by reference, so it sees the id stored once addPointerListener
    // returns, not the initial zero.
    id = zel::platform::addPointerListener([&](const PointerEvent &) {
        ++calls;
        zel::platform::removePointerListener(id);
    });
    zel::platform::publishPointerEvent({.kind = PointerEvent::Kind::Motion});
    // The second motion finds the listener already gone, so calls stays at one.
    zel::platform::publishPointerEvent({.kind = PointerEvent::Kind::Motion});
    EXPECT_EQ(calls, 1);
}
