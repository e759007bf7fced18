// The node classes over hand-tracking values: Get First Item in List, Get
// Frame Values, Get Hand Values, Sort Hands by Distance, and Receive Leap
// Frame driving a small graph from a recording.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Fixture.h"
#include "engine/Identifiers.h"
#include "heap/ZelHeap.h"
#include "leap/FreshSourcePerTest.h"
#include "leap/LeapTestSupport.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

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

ZelLeapHand handAt(ZelInteger id, float x, float y = 0, float z = 0)
{
    ZelLeapHand hand{};
    hand.id = id;
    hand.palmPosition = {x, y, z};
    hand.fingers = ZelListCreate_ZelLeapPointable();
    return hand;
}

TEST(SortHandsByDistance, NearestFirstWhateverTheInput)
{
    const size_t live = zel::heap::liveCount();
    struct Case {
        const char *name;
        std::vector<float> xs;  // palm x of each hand (ids 1, 2, ...)
        ZelPoint3d target;
        std::vector<ZelInteger> expectedIds;  // empty: check only that every hand appears once
    } cases[] = {
        {"absent list", {}, {0, 0, 0}, {}},
        {"empty list", {}, {0, 0, 0}, {}},
        {"by x", {0.9f, 0.3f, 0.6f}, {0, 0, 0}, {2, 3, 1}},
        {"towards a target", {0.9f, 0.3f, 0.6f}, {1, 0, 0}, {1, 3, 2}},
        {"negative side counts by square", {-0.5f, 0.4f}, {0, 0, 0}, {2, 1}},
        {"equal distances", {0.5f, -0.5f, 0.1f}, {0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZelList_ZelLeapHand hands = std::string(c.name) == "absent list" ? nullptr : ZelListCreate_ZelLeapHand();
        ZelList_ZelLeapHand_retain(hands);
        for (size_t i = 0; i < c.xs.size(); ++i) ZelListAppendValue_ZelLeapHand(hands, handAt(ZelInteger(i + 1), c.xs[i]));
        ZelList_ZelLeapHand sorted = nullptr;
        zel_leap_hand_sort_distance__nodeEvent(hands, c.target, &sorted);
        ZelList_ZelLeapHand_retain(sorted);
        ASSERT_NE(sorted, nullptr);
        ASSERT_EQ(ZelListGetCount_ZelLeapHand(sorted), c.xs.size());
        std::vector<ZelInteger> ids;
        for (uint64_t i = 1; i <= c.xs.size(); ++i) ids.push_back(ZelListGetValue_ZelLeapHand(sorted, i).id);
        if (!c.expectedIds.empty()) {
            EXPECT_EQ(ids, c.expectedIds);
        } else {
            std::vector<ZelInteger> all;
            for (size_t i = 0; i < c.xs.size(); ++i) all.push_back(ZelInteger(i + 1));
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, all);
            if (c.xs.size() == 3) {
                EXPECT_EQ(ZelListGetValue_ZelLeapHand(sorted, 1).id, 3);
            }
        }
        // The input is left as it was.
        for (uint64_t i = 1; i <= c.xs.size(); ++i) EXPECT_EQ(ZelListGetValue_ZelLeapHand(hands, i).id, ZelInteger(i));
        ZelList_ZelLeapHand_release(sorted);
        ZelList_ZelLeapHand_release(hands);
    }
    EXPECT_EQ(zel::heap::liveCount(), live);
}

TEST(GetHandValues, TransformFromPalmRotationAndWidthFieldsUnchanged)
{
    const size_t live = zel::heap::liveCount();
    ZelLeapHand hand = handAt(5, 0.25f, -0.5f, 0.75f);
    hand.rotation = {0, 0, 0.70710677f, 0.70710677f};  // 90 degrees about z
    hand.palmWidth = 0.5;
    hand.palmVelocity = {1, 2, 3};
    hand.wristPosition = {4, 5, 6};
    hand.sphereRadius = 0.4;
    hand.sphereCenter = {7, 8, 9};
    hand.pinchAmount = 0.95;
    hand.grabAmount = 0.1;
    hand.isLeftHand = 1;
    hand.timeVisible = 3.5;
    hand.confidence = 0.8;
    ZelListAppendValue_ZelLeapPointable(hand.fingers, ZelLeapPointable{});
    ZelLeapHand_retain(hand);

    ZelInteger id;
    ZelTransform transform;
    ZelPoint3d velocity, wrist, center;
    ZelReal radius, pinch, grab, visible, confidence;
    uint64_t left;
    ZelList_ZelLeapPointable fingers;
    zel_leap_get_hand__nodeEvent(hand, &id, &transform, &velocity, &wrist, &radius, &center, &pinch, &grab, &left,
                                 &visible, &confidence, &fingers);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(transform.type, ZelTransformTypeQuaternion);
    EXPECT_FLOAT_EQ(transform.translation.x, 0.25f);
    EXPECT_FLOAT_EQ(transform.translation.y, -0.5f);
    EXPECT_FLOAT_EQ(transform.translation.z, 0.75f);
    EXPECT_FLOAT_EQ(transform.scale.x, 0.5f);
    EXPECT_FLOAT_EQ(transform.scale.y, 0.5f);
    EXPECT_FLOAT_EQ(transform.scale.z, 0.5f);
    EXPECT_FLOAT_EQ(transform.quaternionRotation.z, 0.70710677f);
    EXPECT_FLOAT_EQ(velocity.z, 3);
    EXPECT_FLOAT_EQ(wrist.y, 5);
    EXPECT_FLOAT_EQ(center.x, 7);
    EXPECT_DOUBLE_EQ(radius, 0.4);
    EXPECT_DOUBLE_EQ(pinch, 0.95);
    EXPECT_DOUBLE_EQ(grab, 0.1);
    EXPECT_EQ(left, 1u);
    EXPECT_DOUBLE_EQ(visible, 3.5);
    EXPECT_DOUBLE_EQ(confidence, 0.8);
    EXPECT_EQ(fingers, hand.fingers);
    ZelLeapHand_release(hand);

    // A hand without a fingers list (the empty hand) gives a new empty list.
    zel_leap_get_hand__nodeEvent(ZelLeapHand{}, &id, &transform, &velocity, &wrist, &radius, &center, &pinch, &grab,
                                 &left, &visible, &confidence, &fingers);
    ASSERT_NE(fingers, nullptr);
    EXPECT_EQ(ZelListGetCount_ZelLeapPointable(fingers), 0u);
    ZelList_ZelLeapPointable_retain(fingers);
    ZelList_ZelLeapPointable_release(fingers);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

TEST(GetFrameValues, NullListsBecomeEmptyLists)
{
    const size_t live = zel::heap::liveCount();
    ZelInteger id = 0;
    ZelList_ZelLeapHand hands = nullptr;
    ZelList_ZelLeapPointable pointables = nullptr;
    zel_leap_get_frame__nodeEvent(ZelLeapFrame_makeFromString("{\"id\":7}"), &id, &hands, &pointables);
    EXPECT_EQ(id, 7);
    ASSERT_NE(hands, nullptr);
    ASSERT_NE(pointables, nullptr);
    EXPECT_EQ(ZelListGetCount_ZelLeapHand(hands), 0u);
    ZelList_ZelLeapHand_retain(hands);
    ZelList_ZelLeapPointable_retain(pointables);
    // A frame's own lists pass through.
    ZelLeapFrame frame = ZelLeapFrame_make(8, hands, pointables);
    ZelList_ZelLeapHand outHands = nullptr;
    ZelList_ZelLeapPointable outPointables = nullptr;
    zel_leap_get_frame__nodeEvent(frame, &id, &outHands, &outPointables);
    EXPECT_EQ(outHands, hands);
    EXPECT_EQ(outPointables, pointables);
    ZelList_ZelLeapHand_release(hands);
    ZelList_ZelLeapPointable_release(pointables);
    EXPECT_EQ(zel::heap::liveCount(), live);
}

// The instance data is registered with the heap under the name "context",
// which the heap's messages about it carry (here: a release it ignores,
// since a new instance has a count of 0).
TEST(ReceiveLeapFrame, InstanceDataIsRegisteredAsContext)
{
    ZelLeapListening **instance = zel_leap_receive__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    testing::internal::CaptureStderr();
    ZelRelease(instance);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("('context') with a count of 0"), std::string::npos) << log;
    ZelRetain(instance);
    zel_leap_receive__nodeInstanceFini(&instance);
    ZelRelease(instance);
}

// Receive Leap Frame in a graph shaped like the painting's Leap chain, fed by
// a fast replay: every frame is fired only once the previous frame's event
// has left the graph, so the drop trigger drops none once frames flow, and
// all frames arrive.
TEST(ReceiveLeapFrame, FastReplayDrivesTheGraphWithoutDrops)
{
    using namespace fixture;
    using namespace zel::node;
    const std::string source = std::string("replay:") + ZEL_LEAP_RECORDINGS + "/pinch.jsonl,fast";
    setenv("ZEL_HAND_TRACKING", source.c_str(), 1);
    const Description description{
        .name = "leap chain",
        .nodes = {{"ReceiveLeapFrame", &receiveLeapFrame, 0},
                  {"GetFrameValues2", &getFrameValues, 1},
                  {"SortHandsByDistance", &sortHandsByDistance, 2, {{"target", "{\"x\":0,\"y\":0,\"z\":0}"}}},
                  {"GetFirstItemInList", &getFirstHand, 3},
                  {"GetHandValues2", &getHandValues, 4}},
        .cables = {{{"ReceiveLeapFrame", "receivedFrame"}, {"GetFrameValues2", "frame"}},
                   {{"GetFrameValues2", "hands"}, {"SortHandsByDistance", "Hands"}},
                   {{"SortHandsByDistance", "sortedHands"}, {"GetFirstItemInList", "list"}},
                   {{"GetFirstItemInList", "firstItem"}, {"GetHandValues2", "hand"}}},
        .triggers = {{{"ReceiveLeapFrame", "receivedFrame"},
                      Throttling::Drop,
                      {0, 1, 2, 3, 4},
                      {{"L1", {}, {{"GetFrameValues2", {2}}, {"SortHandsByDistance", {3}},
                                   {"GetFirstItemInList", {4}}, {"GetHandValues2", {}}}}}}},
    };
    ASSERT_TRUE(checkDescription(description).empty()) << checkDescription(description)[0];
    Recorder recorder;
    const std::string hand = nodeIdentifier("zel.leap.get.hand", "GetHandValues2");
    const std::string trigger = portIdentifier(nodeIdentifier("zel.leap.receive", "ReceiveLeapFrame"), "receivedFrame", true);
    {
        Running run(description, &recorder);
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, hand) >= 307; }, std::chrono::seconds(60)));
        ASSERT_TRUE(settle(recorder));
    }
    // Every frame's pinch reached Get Hand Values' output: 106 above 0.9.
    const std::string pinch = portIdentifier(hand, "pinchAmount", false);
    size_t pinched = 0, pinchUpdates = 0;
    for (const Message &m : recorder.messages()) {
        if (m.kind != Message::Output || m.identifier != pinch) continue;
        ++pinchUpdates;
        if (std::strtod(m.summary.c_str(), nullptr) > 0.9) ++pinched;
    }
    EXPECT_EQ(pinchUpdates, 307u);
    EXPECT_EQ(pinched, 106u);
    unsetenv("ZEL_HAND_TRACKING");
    EXPECT_EQ(recorder.count(Message::Finished, hand), 307u);
    // The first frame may meet trigger start still holding every node (the
    // replay is paced from inside that start): it is dropped and sent again.
    // Once frames reach the graph, each waits for the one before: none is dropped.
    const std::vector<Message> messages = recorder.messages();
    const auto firstFinished = std::find_if(messages.begin(), messages.end(), [&](const Message &m) {
        return m.kind == Message::Finished && m.identifier == hand;
    });
    EXPECT_EQ(std::count_if(firstFinished, messages.end(),
                            [&](const Message &m) { return m.kind == Message::Dropped && m.identifier == trigger; }),
              0);
    EXPECT_LE(recorder.count(Message::Dropped, trigger), 1u);
}

// A runner's pause and unpause (as the runtime does them: the paused flag,
// then trigger stop; the flag cleared, then trigger start) detach Receive
// Leap Frame from the process's hand source and attach it again: the source
// is opened once, and a fast replay goes on with the frame after the last one
// the graph got, so every frame of the recording reaches the graph once, in
// order, and none while the trigger is stopped. Frames fired as the pause
// begins (discarded by the paused composition, or dropped while the stop
// holds every node) are sent again after the unpause.
TEST(ReceiveLeapFrame, TriggerStopAndStartResumeTheSameSource)
{
    using namespace fixture;
    using namespace zel::node;
    const std::string path = ::testing::TempDir() + "leap-node-pause-" + std::to_string(getpid()) + ".jsonl";
    constexpr size_t frameCount = 150;
    leaptest::writeLines(path, leaptest::numberedFrames(1, frameCount, 10000));
    setenv("ZEL_HAND_TRACKING", ("replay:" + path + ",fast").c_str(), 1);
    const Description description{
        .name = "leap ids",
        .nodes = {{"ReceiveLeapFrame", &receiveLeapFrame, 0}, {"GetFrameValues2", &getFrameValues, 1}},
        .cables = {{{"ReceiveLeapFrame", "receivedFrame"}, {"GetFrameValues2", "frame"}}},
        .triggers = {{{"ReceiveLeapFrame", "receivedFrame"},
                      Throttling::Drop,
                      {0, 1},
                      {{"L1", {}, {{"GetFrameValues2", {}}}}}}},
    };
    ASSERT_TRUE(checkDescription(description).empty()) << checkDescription(description)[0];
    const std::string frameNode = nodeIdentifier("zel.leap.get.frame", "GetFrameValues2");
    Recorder recorder;
    bool paused = false;
    setPausedFlag(&paused);
    testing::internal::CaptureStderr();
    [&] {
        Running run(description, &recorder);
        for (size_t round = 1; round <= 3; ++round) {
            SCOPED_TRACE("pause " + std::to_string(round));
            ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, frameNode) >= 40 * round; },
                                         std::chrono::seconds(60)));
            __atomic_store_n(&paused, true, __ATOMIC_RELEASE);
            ::nodeInstanceTriggerStop();  // returns once the events under way have finished
            const size_t stopped = recorder.count(Message::Finished, frameNode);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(recorder.count(Message::Finished, frameNode), stopped) << "a frame while stopped";
            __atomic_store_n(&paused, false, __ATOMIC_RELEASE);
            ::nodeInstanceTriggerStart();
        }
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, frameNode) >= frameCount; },
                                     std::chrono::seconds(60)));
        ASSERT_TRUE(settle(recorder));
    }();
    const std::string log = testing::internal::GetCapturedStderr();
    setPausedFlag(nullptr);
    unsetenv("ZEL_HAND_TRACKING");
    std::remove(path.c_str());
    EXPECT_EQ(leaptest::occurrences(log, "Hand tracking: using"), 1u) << log;
    // A frame sent while the trigger start still holds the nodes is dropped
    // and sent again: the ids below count each frame once all the same.
    const std::string idPort = portIdentifier(frameNode, "id", false);
    std::vector<long long> ids;
    for (const Message &m : recorder.messages())
        if (m.kind == Message::Output && m.identifier == idPort) ids.push_back(std::strtoll(m.summary.c_str(), nullptr, 10));
    std::vector<long long> expected;
    for (size_t i = 1; i <= frameCount; ++i) expected.push_back(static_cast<long long>(i));
    EXPECT_EQ(ids, expected);
}

}  // namespace
