// The tracking-service client against a small libwebsockets server in the
// test: the recorded frames over a real socket, the configuration the client
// sends, reconnection after the service goes away, and hostile messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "leap/FreshSourcePerTest.h"
#include "leap/LeapTestSupport.h"
#include "leap/TrackingTestService.h"
#include "leap/ZelLeap.h"

using namespace std::chrono_literals;

namespace {

using leaptest::TestService;

TEST(TrackingService, RecordedPinchReachesTheTrigger)
{
    const auto lines = leaptest::recordingLines("pinch.jsonl");
    ASSERT_EQ(lines.size(), 307u);
    TestService service(lines);
    ASSERT_GT(service.port(), 0);
    leaptest::FrameRecorder recorder;
    ZelLeapListening *handle = zel::leap::startListening(&leaptest::FrameRecorder::trigger, service.url().c_str());
    ASSERT_TRUE(recorder.waitForCount(307));
    ZelLeap_stopListening(handle);
    recorder.closed = true;

    const auto frames = recorder.snapshot();
    ASSERT_EQ(frames.size(), 307u);
    size_t pinched = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].hands, 1u);
        EXPECT_EQ(frames[i].pointables, 5u);
        if (frames[i].pinch > 0.9) ++pinched;
        if (i) {
            EXPECT_GT(frames[i].id, frames[i - 1].id);
        }
    }
    EXPECT_EQ(frames.front().id, 132892);
    EXPECT_EQ(pinched, 106u);
    // After the version message the client asked for background frames and gestures.
    const auto sent = service.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"background":true})");
    EXPECT_EQ(sent[1], R"({"enableGestures":true})");
}

TEST(TrackingService, ReconnectsWhenTheServiceComesBack)
{
    const auto lines = leaptest::recordingLines("wave.jsonl");
    leaptest::FrameRecorder recorder;
    testing::internal::CaptureStderr();
    auto first = std::make_unique<TestService>(lines);
    ASSERT_GT(first->port(), 0);
    const int port = first->port();
    const std::string url = first->url();
    ZelLeapListening *handle = zel::leap::startListening(&leaptest::FrameRecorder::trigger, url.c_str());
    ASSERT_TRUE(recorder.waitForCount(lines.size()));
    first.reset();  // the service goes away
    std::this_thread::sleep_for(300ms);  // a few failed attempts while it is away
    TestService second(lines, port);
    ASSERT_EQ(second.port(), port);
    const bool resumed = recorder.waitForCount(2 * lines.size());
    ZelLeap_stopListening(handle);
    recorder.closed = true;
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(resumed) << log;
    auto occurrences = [&](const char *text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("lost the tracking service"), 1u) << log;
    EXPECT_EQ(occurrences("reconnected to the tracking service"), 1u) << log;
    EXPECT_EQ(second.received().size(), 2u);  // configuration sent again
    EXPECT_FALSE(recorder.calledAfterStop);
}

TEST(TrackingService, HostileMessagesAreSkippedAndTheConnectionLives)
{
    const auto lines = leaptest::recordingLines("wave.jsonl");
    std::string manyHands = R"({"id":1,"hands":[)";
    for (int i = 0; i < 5000; ++i) manyHands += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + "}";
    manyHands += "]}";
    const std::vector<std::string> messages = {
        "not json",
        std::string(50u << 20, ' '),  // 50 MB
        R"({"id":"x"})",
        manyHands,
        R"({"id":2,"hands":[{"id":1,"palmPosition":[NaN,1e308,2]}]})",
        R"({"event":{"type":"deviceEvent"}})",
        lines[0],
    };
    TestService service(messages);
    ASSERT_GT(service.port(), 0);
    leaptest::FrameRecorder recorder;
    testing::internal::CaptureStderr();
    ZelLeapListening *handle = zel::leap::startListening(&leaptest::FrameRecorder::trigger, service.url().c_str());
    const bool arrived = recorder.waitForCount(3);
    ZelLeap_stopListening(handle);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived) << log;
    const auto frames = recorder.snapshot();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].hands, 8u);  // thousands of hands: the first few kept
    EXPECT_EQ(frames[1].id, 2);
    EXPECT_EQ(frames[2].hands, 1u);  // the real frame after them
    // Each kind of trouble is logged once.
    EXPECT_NE(log.find("longer than 256 KiB"), std::string::npos) << log;
    EXPECT_NE(log.find("not a JSON object"), std::string::npos) << log;
}

// The connection belongs to the process: a stop detaches the listener, a
// start attaches it again, and the client stays connected meanwhile (the
// service configures one client once and goes on with its frames; what it
// sends while nobody listens is discarded).
TEST(TrackingService, StartingAgainKeepsTheConnection)
{
    constexpr long long firstId = 5000;
    TestService service(leaptest::numberedFrames(firstId, 4000, 5000), 0, std::chrono::microseconds(5000));
    ASSERT_GT(service.port(), 0);
    leaptest::FrameRecorder recorder;
    testing::internal::CaptureStderr();
    [&] {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            recorder.closed = false;
            ZelLeapListening *handle = zel::leap::startListening(&leaptest::FrameRecorder::trigger, service.url().c_str());
            ASSERT_NE(handle, nullptr);
            const bool arrived = recorder.waitForCount(recorder.count() + 10);
            ZelLeap_stopListening(handle);
            recorder.closed = true;
            ASSERT_TRUE(arrived);
            const size_t seen = recorder.count();
            std::this_thread::sleep_for(50ms);  // frames keep coming over the connection
            EXPECT_EQ(recorder.count(), seen);
        }
    }();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaptest::occurrences(log, "Hand tracking: using"), 1u) << log;
    EXPECT_EQ(leaptest::occurrences(log, "lost the tracking service"), 0u) << log;
    EXPECT_EQ(leaptest::occurrences(log, "reconnected"), 0u) << log;
    EXPECT_EQ(service.received().size(), 2u) << "configured more than once: the client reconnected";
    EXPECT_FALSE(recorder.calledAfterStop);
    const auto frames = recorder.snapshot();
    ASSERT_GE(frames.size(), 30u);
    EXPECT_EQ(frames[0].id, firstId);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].id, frames[i - 1].id) << "frame " << i;
}

}  // namespace
