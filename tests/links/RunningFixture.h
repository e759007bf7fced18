#pragma once
// composition-fixture run as a child process with its control and telemetry
// links on ipc:// sockets in a private temporary folder, a request socket to
// talk to it and a subscriber thread that records every telemetry message it
// receives (of every type, or of the types a test asks for).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ProcessFigures.h"
#include "support/RunnerLink.h"
#include "support/Spawn.h"

namespace links {

using Clock = std::chrono::steady_clock;
using zel::test::Frames;

#ifdef ZEL_FIXTURE_PATH
inline const std::string fixturePath = ZEL_FIXTURE_PATH;
#else
inline const std::string fixturePath;
#endif
#ifdef ZEL_HOST_PATH
inline const std::string hostPath = ZEL_HOST_PATH;
#endif

// Port and node identifiers of composition-fixture.
namespace id {
inline const std::string scaleStart = "zel_math_scale_ZelReal__Scale__runtime__start_event";
inline const std::string scaleEnd = "zel_math_scale_ZelReal__Scale__runtime__end_event";
inline const std::string scaleValue = "zel_math_scale_ZelReal__Scale__runtime__value_event";
inline const std::string scaledValue = "zel_math_scale_ZelReal__Scale__runtime__scaledValue_event";
inline const std::string limitWrapMode = "zel_math_limitToRange_ZelReal__Limit__runtime__wrapMode_event";
inline const std::string absoluteNode = "zel_math_absolute_ZelReal__Absolute";
inline const std::string started = "zel_event_fireOnStart__FireOnStart__runtime__started";
inline const std::string ticked = "fixture_ticker__Ticker__runtime__ticked";
inline const std::string manualFired = "fixture_trigger_ZelReal__Manual__runtime__fired";
inline const std::string slowNode = "fixture_slow_ZelReal__Slow";
inline const std::string slowIn = "fixture_slow_ZelReal__Slow__runtime__in_event";
inline const std::string makeListNode = "zel_list_make_2_ZelTransform__MakeList";
inline const std::string makeListItem1 = "zel_list_make_2_ZelTransform__MakeList__runtime__1_event";
inline const std::string makeListItem2 = "zel_list_make_2_ZelTransform__MakeList__runtime__2_event";
inline const std::string makeListList = "zel_list_make_2_ZelTransform__MakeList__runtime__list_event";
inline const std::string combineNode = "zel_transform_combine__Combine";
inline const std::string combineTransforms = "zel_transform_combine__Combine__runtime__transforms_event";
inline const std::string combineComposite = "zel_transform_combine__Combine__runtime__composite_event";
}  // namespace id

using zel::test::boolFrame;
using zel::test::intFrame;
using zel::test::intOf;
using zel::test::receiveAll;
using zel::test::textFrame;
using zel::test::textOf;
using zel::test::uint64Of;

struct TelemetryMessage {
    int type = -1;
    Frames parts;
    Clock::time_point at;
    std::string identifier() const { return type >= 1 && type <= 5 && !parts.empty() ? textOf(parts[0]) : ""; }
};

struct FixtureOptions {
    bool paused = false;
    int slowNodeMilliseconds = 0;    // how long the Slow node takes
    double slowStopSeconds = 0;      // how long the Ticker's finalisation takes
    std::string program = fixturePath;                               // composition-fixture or fixture-host
    std::vector<std::string> arguments = {};                         // after the two addresses
    std::vector<std::pair<std::string, std::string>> environment = {};  // set for the program only
    std::function<void(const std::string &folder)> beforeStart = {};   // given the sockets' folder
    std::vector<int> telemetryTypes = {};  // the telemetry message types recorded (empty: all)
};

class RunningFixture {
public:
    RunningFixture() : RunningFixture(FixtureOptions{}) {}
    explicit RunningFixture(FixtureOptions options) : folder_("zel-links")
    {
        control_ = folder_.ipc("control");
        telemetryAddress_ = folder_.ipc("telemetry");
        context_ = zmq_ctx_new();

        // Subscribe before the program starts, so little is missed.
        subscriber_ = std::thread([this, types = options.telemetryTypes] { record(types); });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return subscribing_; });
        }

        if (options.beforeStart) options.beforeStart(folder_.path());
        std::vector<std::string> args = {options.program, "--zel-control=" + control_,
                                         "--zel-telemetry=" + telemetryAddress_};
        if (options.paused) args.push_back("--zel-pause");
        args.insert(args.end(), options.arguments.begin(), options.arguments.end());
        // Set for the child only, in the environment it starts with: the test
        // process's own stays as it is (other threads may be reading it).
        std::map<std::string, std::string> variables = {
            {"ZEL_FIXTURE_SLOW_NODE_MS", std::to_string(options.slowNodeMilliseconds)},
            {"ZEL_FIXTURE_SLOW_STOP_SECONDS", std::to_string(options.slowStopSeconds)}};
        for (const auto &[name, value] : options.environment) variables[name] = value;
        std::vector<std::string> names, added;
        for (const auto &[name, value] : variables) {
            names.push_back(name);
            added.push_back(name + "=" + value);
        }
        process_ = std::make_unique<zel::test::ChildProcess>(args, false, zel::test::environmentWith(names, added));
        openRequester();
    }

    ~RunningFixture()
    {
        stopRecording_ = true;
        if (subscriber_.joinable()) subscriber_.join();
        if (requester_) zmq_close(requester_);
        zmq_ctx_term(context_);
        process_.reset();  // kills the program if it still runs; the folder goes after it
    }

    zel::test::ChildProcess &process() { return *process_; }
    // Replaces the request socket by a new connection to the control address.
    void reconnect()
    {
        zmq_close(requester_);
        openRequester();
    }
    const std::string &controlAddress() const { return control_; }
    const std::string &telemetryAddress() const { return telemetryAddress_; }

    // Sends one request (`message` holds every frame, the type frame first)
    // and gives the reply's frames, type frame included; nullopt when no
    // reply came within `seconds` (the request socket is then replaced).
    std::optional<Frames> exchange(const Frames &message, double seconds = 10)
    {
        int timeout = static_cast<int>(seconds * 1000);
        zmq_setsockopt(requester_, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
        Frames reply = zel::test::sendAll(requester_, message) ? receiveAll(requester_) : Frames{};
        if (reply.empty()) {
            zmq_close(requester_);
            openRequester();
            return std::nullopt;
        }
        return reply;
    }

    // Sends request `code` with `parts`; the reply's parts (type frame
    // removed). A missing reply or one of another type fails the test.
    Frames ask(int code, const Frames &parts = {}, double seconds = 10)
    {
        Frames message = {intFrame(code)};
        message.insert(message.end(), parts.begin(), parts.end());
        std::optional<Frames> reply = exchange(message, seconds);
        if (!reply) {
            ADD_FAILURE() << "no reply to request " << code << " within " << seconds << " s";
            return {};
        }
        EXPECT_EQ(reply->front().size(), 4u) << "request " << code;
        EXPECT_EQ(intOf(reply->front()), code) << "reply type of request " << code;
        reply->erase(reply->begin());
        return *reply;
    }

    std::vector<TelemetryMessage> telemetry()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    size_t telemetryCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }

    // Waits until `predicate` holds for the messages recorded so far.
    bool waitForTelemetry(const std::function<bool(const std::vector<TelemetryMessage> &)> &predicate,
                          double seconds = 10)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return predicate(messages_); });
    }

    // Waits until at least one message has arrived from index `from` on that
    // matches (type, identifier); empty identifier: any.
    bool waitFor(int type, const std::string &identifier = "", size_t from = 0, double seconds = 10)
    {
        return waitForTelemetry(
            [&](const std::vector<TelemetryMessage> &messages) {
                for (size_t i = from; i < messages.size(); ++i)
                    if (messages[i].type == type && (identifier.empty() || messages[i].identifier() == identifier))
                        return true;
                return false;
            },
            seconds);
    }

    // Waits until telemetry reaches the subscriber (the statistics timer
    // sends every half second, paused or not).
    bool waitUntilSubscribed() { return waitFor(0); }

    // The program's resident memory in kB (0 when unknown).
    long residentKilobytes() const { return zel::test::residentKilobytes(process_->id()); }

    bool alive() const { return kill(process_->id(), 0) == 0; }

    // How many times the program wrote `line` to its standard error.
    size_t errLines(const std::string &line) const
    {
        std::string err = process_->err();
        size_t count = 0;
        for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + line.size())) ++count;
        return count;
    }

private:
    void openRequester() { requester_ = zel::test::openRequester(context_, control_); }

    void record(const std::vector<int> &types)
    {
        void *socket = zel::test::openSubscriber(context_, telemetryAddress_, std::nullopt, types);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            subscribing_ = true;
        }
        changed_.notify_all();
        while (!stopRecording_) {
            zmq_pollitem_t item = {socket, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 50) <= 0) continue;
            Frames frames = receiveAll(socket);
            if (frames.empty()) continue;
            TelemetryMessage message{intOf(frames[0]), Frames(frames.begin() + 1, frames.end()), Clock::now()};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(std::move(message));
            }
            changed_.notify_all();
        }
        zmq_close(socket);
    }

    zel::test::TemporaryFolder folder_;  // first made, last removed
    std::string control_, telemetryAddress_;
    void *context_ = nullptr;
    void *requester_ = nullptr;
    std::unique_ptr<zel::test::ChildProcess> process_;
    std::thread subscriber_;
    std::atomic<bool> stopRecording_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribing_ = false;
    std::vector<TelemetryMessage> messages_;
};

}  // namespace links
