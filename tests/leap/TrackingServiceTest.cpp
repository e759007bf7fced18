// The tracking-service client against a small libwebsockets server in the
// test: the recorded frames over a real socket, the configuration the client
// sends, reconnection after the service goes away, and hostile messages.
#include <gtest/gtest.h>
#include <libwebsockets.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "leap/LeapTestSupport.h"
#include "leap/ZelLeap.h"

using namespace std::chrono_literals;

namespace {

// Serves a fixed list of messages to every client, after the version
// message, as fast as the socket takes them; records what clients send.
class TestService {
public:
    explicit TestService(std::vector<std::string> messages, int port = 0) : messages_(std::move(messages))
    {
        lws_set_log_level(0, nullptr);
        lws_context_creation_info info{};
        info.port = port;
        info.iface = "127.0.0.1";
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        info.user = this;
        info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
        context_ = lws_create_context(&info);
        if (!context_) return;
        port_ = lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default"));
        thread_ = std::thread([this] {
            while (!stop_.load()) lws_service(context_, 0);
        });
    }
    ~TestService()
    {
        if (!context_) return;
        stop_ = true;
        lws_cancel_service(context_);
        thread_.join();
        lws_context_destroy(context_);
    }
    int port() const { return port_; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/v6.json"; }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    struct Session {
        size_t next;  // 0: the version message; then messages_[next - 1]
    };

    static int callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t length)
    {
        auto *session = static_cast<Session *>(user);
        lws_context *context = lws_get_context(wsi);
        auto *self = context ? static_cast<TestService *>(lws_context_user(context)) : nullptr;
        switch (reason) {
        case LWS_CALLBACK_ESTABLISHED:
            session->next = 0;
            lws_callback_on_writable(wsi);
            break;
        case LWS_CALLBACK_SERVER_WRITEABLE: {
            if (session->next > self->messages_.size()) break;
            const std::string &text = session->next == 0 ? version : self->messages_[session->next - 1];
            ++session->next;
            std::vector<unsigned char> buffer(LWS_PRE + text.size());
            std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
            if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < 0) return -1;
            if (session->next <= self->messages_.size()) lws_callback_on_writable(wsi);
            break;
        }
        case LWS_CALLBACK_RECEIVE: {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->received_.emplace_back(static_cast<const char *>(in), length);
            break;
        }
        default: break;
        }
        return 0;
    }

    static inline const std::string version = R"({"serviceVersion":"2.3.1+33747","version":6})";
    static inline const lws_protocols protocols[] = {
        {"tracking", callback, sizeof(Session), 0, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };

    std::vector<std::string> messages_;
    lws_context *context_ = nullptr;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> received_;
};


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

}  // namespace
