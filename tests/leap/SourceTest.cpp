// Choosing the frame source, the replay source and the listener's stop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "heap/ZelHeap.h"
#include "leap/FreshSourcePerTest.h"
#include "leap/LeapTestSupport.h"
#include "leap/ZelLeap.h"
#include "platform/PointerInput.h"

using namespace zel::leap;
using Kind = SourceChoice::Kind;
using namespace std::chrono_literals;

namespace {

TEST(LeapSourceText, ParsesEveryFormAndRefusesTheRest)
{
    struct Case {
        const char *text;
        bool ok;
        Kind kind;
        const char *where;  // host:port/path or file
        bool loop, fast;
    } cases[] = {
        {"", true, Kind::Default, "", false, false},
        {"none", true, Kind::None, "", false, false},
        {"pointer", true, Kind::Pointer, "", false, false},
        {"ws://127.0.0.1:6437/v6.json", true, Kind::TrackingService, "127.0.0.1:6437/v6.json", false, false},
        {"ws://localhost/", true, Kind::TrackingService, "localhost:80/", false, false},
        {"ws://tracker.local:9000", true, Kind::TrackingService, "tracker.local:9000/", false, false},
        {"replay:/tmp/a.jsonl", true, Kind::Replay, "/tmp/a.jsonl", false, false},
        {"replay:a.jsonl,loop", true, Kind::Replay, "a.jsonl", true, false},
        {"replay:a.jsonl,fast", true, Kind::Replay, "a.jsonl", false, true},
        {"replay:a,b.jsonl,fast,loop", true, Kind::Replay, "a,b.jsonl", true, true},
        {"Pointer", false, Kind::Default, "", false, false},
        {"wss://127.0.0.1:6437/v6.json", false, Kind::Default, "", false, false},
        {"ws://:6437/", false, Kind::Default, "", false, false},
        {"ws://host:99999/", false, Kind::Default, "", false, false},
        {"ws://host:12x/", false, Kind::Default, "", false, false},
        {"ws://ho st/", false, Kind::Default, "", false, false},
        {"replay:", false, Kind::Default, "", false, false},
        {"replay:,loop", false, Kind::Default, "", false, false},
        {"leap", false, Kind::Default, "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SourceChoice choice;
        choice.file = "untouched";
        ASSERT_EQ(parseSourceText(c.text, &choice), c.ok);
        if (!c.ok) {
            EXPECT_EQ(choice.file, "untouched");
            continue;
        }
        EXPECT_EQ(choice.kind, c.kind);
        if (c.kind == Kind::TrackingService) {
            EXPECT_EQ(choice.host + ":" + std::to_string(choice.port) + choice.path, c.where);
        }
        if (c.kind == Kind::Replay) {
            EXPECT_EQ(choice.file, c.where);
            EXPECT_EQ(choice.loop, c.loop);
            EXPECT_EQ(choice.fast, c.fast);
        }
    }
}

TEST(LeapSourceText, DefaultPrefersTheServiceThenThePointer)
{
    EXPECT_EQ(defaultSource(true, true).kind, Kind::TrackingService);
    EXPECT_EQ(defaultSource(true, false).url, defaultServiceUrl);
    EXPECT_EQ(defaultSource(false, true).kind, Kind::Pointer);
    EXPECT_EQ(defaultSource(false, false).kind, Kind::None);
    const std::string line = sourceLogLine(defaultSource(false, true), true);
    EXPECT_NE(line.find("pointer"), std::string::npos);
    EXPECT_NE(line.find("ZEL_HAND_TRACKING"), std::string::npos);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string old_;
};

// Starts a listener on `source` (nullptr: from the environment) and stops it
// when the scope ends, marking the recorder closed once the stop has returned.
class Listening {
public:
    Listening(leaptest::FrameRecorder &recorder, const char *source) : recorder_(recorder)
    {
        handle = source ? startListening(&leaptest::FrameRecorder::trigger, source)
                        : ZelLeap_startListening(&leaptest::FrameRecorder::trigger);
    }
    ~Listening() { stop(); }
    void stop()
    {
        if (!handle) return;
        ZelLeap_stopListening(handle);
        handle = nullptr;
        recorder_.closed = true;
    }
    ZelLeapListening *handle = nullptr;

private:
    leaptest::FrameRecorder &recorder_;
};

TEST(LeapReplay, DeliversTheRecordingAtItsOwnPace)
{
    const auto lines = leaptest::recordingLines("pinch.jsonl");
    ASSERT_EQ(lines.size(), 307u);
    leaptest::FrameRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    Listening listening(recorder, ("replay:" + leaptest::recording("pinch.jsonl")).c_str());
    ASSERT_TRUE(recorder.waitForCount(307));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    listening.stop();
    const auto frames = recorder.snapshot();
    ASSERT_EQ(frames.size(), 307u);  // played once, no loop
    size_t pinched = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].hands, 1u);
        if (i) {
            EXPECT_GT(frames[i].id, frames[i - 1].id);
        }
        if (frames[i].pinch > 0.9) ++pinched;
        EXPECT_NEAR(frames[i].palmWidth, 85 / 235.247 * 2, 1e-6);
    }
    EXPECT_EQ(pinched, 106u);
    // The recording spans about 2.7 s: a replay at its own timestamps cannot be much quicker.
    EXPECT_GT(elapsed, 2.0);
    EXPECT_FALSE(recorder.calledAfterStop);
}

TEST(LeapReplay, FastFiresEachFrameOnlyOnceThePreviousHasFinished)
{
    leaptest::FrameRecorder recorder;
    std::atomic<int> outstanding{0};
    std::atomic<bool> overlapped{false};
    std::atomic<ZelLeapListening *> handle{nullptr};
    std::vector<std::thread> finishers;
    std::mutex finishersMutex;
    std::mutex stopMutex;
    bool stopped = false;
    // Each frame "leaves the graph" a little later, on another thread.
    recorder.onFrame = [&](ZelLeapFrame) {
        if (outstanding.fetch_add(1) != 0) overlapped = true;
        std::lock_guard<std::mutex> lock(finishersMutex);
        finishers.emplace_back([&] {
            std::this_thread::sleep_for(1ms);
            outstanding.fetch_sub(1);
            while (!handle.load()) std::this_thread::yield();
            // Not after stop: the handle is freed then.
            std::lock_guard<std::mutex> stopLock(stopMutex);
            if (!stopped) frameFinished(handle.load());
        });
    };
    Listening listening(recorder, ("replay:" + leaptest::recording("wave.jsonl") + ",fast,loop").c_str());
    handle = listening.handle;
    ASSERT_TRUE(recorder.waitForCount(250));  // more than the 111 frames: it loops
    {
        std::lock_guard<std::mutex> stopLock(stopMutex);
        stopped = true;
    }
    listening.stop();
    {
        std::lock_guard<std::mutex> lock(finishersMutex);
        for (std::thread &t : finishers) t.join();
    }
    EXPECT_FALSE(overlapped);
    const auto frames = recorder.snapshot();
    EXPECT_EQ(frames[111].id, frames[0].id);  // the loop starts again at the first frame
    EXPECT_FALSE(recorder.calledAfterStop);
}

TEST(LeapReplay, BadLinesAreSkippedAndAMissingFileSendsNothing)
{
    const std::string path = ::testing::TempDir() + "leap-bad-replay.jsonl";
    {
        std::ofstream out(path);
        const auto lines = leaptest::recordingLines("wave.jsonl");
        out << "not json\n\n" << std::string(300000, 'x') << "\n" << lines[0] << "\n[]\n" << lines[1] << "\n"
            << R"({"id":"bad"})" << "\n" << lines[2];  // no final newline
    }
    leaptest::FrameRecorder recorder;
    {
        Listening listening(recorder, ("replay:" + path).c_str());
        ASSERT_TRUE(recorder.waitForCount(3));
    }
    EXPECT_EQ(recorder.count(), 3u);
    std::remove(path.c_str());

    leaptest::FrameRecorder nothing;
    Listening missing(nothing, "replay:/nonexistent/recording.jsonl");
    ASSERT_TRUE(chosenSource(missing.handle, 10s).has_value());
    missing.stop();
    EXPECT_EQ(nothing.count(), 0u);
}

// A recording that is a FIFO: the stop must not wait for a writer that never
// comes or that has gone quiet.
TEST(LeapReplay, StopReturnsWhenTheRecordingIsAFifoWithoutWriterOrIdle)
{
    const auto lines = leaptest::recordingLines("wave.jsonl");
    for (const bool withWriter : {false, true}) {
        SCOPED_TRACE(withWriter ? "writer idle after one frame" : "no writer");
        const std::string path = ::testing::TempDir() + "leap-replay-fifo-" + std::to_string(getpid());
        std::remove(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        leaptest::FrameRecorder recorder;
        ZelLeapListening *handle = startListening(&leaptest::FrameRecorder::trigger, ("replay:" + path).c_str());
        ASSERT_NE(handle, nullptr);
        int writer = -1;
        if (withWriter) {
            writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the replay to open its end
            ASSERT_GE(writer, 0);
            const std::string line = lines[0] + "\n";
            ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ASSERT_TRUE(recorder.waitForCount(1));
        } else {
            ASSERT_TRUE(chosenSource(handle, 10s).has_value());
            std::this_thread::sleep_for(50ms);  // let the source reach its read
        }
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        // The stop detaches; closing the process's source is what must not
        // wait for the FIFO (at exit, or here before the next FIFO of the
        // same name).
        std::thread stopper([&] {
            ZelLeap_stopListening(handle);
            closeSources();
            stopped.set_value();
        });
        const bool prompt = done.wait_for(10s) == std::future_status::ready;
        if (!prompt) {
            // Free a source stuck in open or read so the test can end: a writer
            // that comes and goes gives it the end of the file.
            const int unblock = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (unblock >= 0) close(unblock);
            if (writer >= 0) close(writer);
            writer = -1;
        }
        stopper.join();
        recorder.closed = true;
        if (writer >= 0) close(writer);
        std::remove(path.c_str());
        EXPECT_TRUE(prompt) << "the stop waited on the FIFO's writer";
        EXPECT_EQ(recorder.count(), withWriter ? 1u : 0u);
    }
}

// Frames counted over a stretch of wall time cannot exceed one per period
// plus the first (a slower machine only sends fewer).
size_t mostFramesAtSixtyPerSecond(std::chrono::steady_clock::duration elapsed)
{
    return static_cast<size_t>(std::chrono::duration<double>(elapsed).count() * 60) + 2;
}

TEST(LeapReplay, LoopingAOneFrameRecordingIsPaced)
{
    const std::string path = ::testing::TempDir() + "leap-one-frame.jsonl";
    {
        std::ofstream out(path);
        out << leaptest::recordingLines("wave.jsonl")[0] << "\n";
    }
    leaptest::FrameRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    Listening listening(recorder, ("replay:" + path + ",loop").c_str());
    std::this_thread::sleep_for(300ms);
    listening.stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::remove(path.c_str());
    EXPECT_GE(recorder.count(), 2u) << "the recording loops";
    EXPECT_LE(recorder.count(), mostFramesAtSixtyPerSecond(elapsed)) << "a one-frame loop must not spin";
}

// Stopping wakes whatever the source's thread is waiting in, and no frame
// arrives after the stop has returned.
TEST(LeapListener, StopWakesEverySourceAndNoFrameFollows)
{
    const std::string replay = "replay:" + leaptest::recording("pinch.jsonl");
    ScopedEnv noDisplay("DISPLAY", nullptr);
    struct Case {
        const char *name;
        std::string source;
        size_t waitFrames;  // frames to see before stopping
    } cases[] = {
        {"none", "none", 0},
        {"replay paced", replay + ",loop", 5},
        {"replay fast, never finished", replay + ",fast", 1},
        {"pointer", "pointer", 0},
        {"service not answering (back-off)", "ws://127.0.0.1:9/v6.json", 0},
        {"default (probe)", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        leaptest::FrameRecorder recorder;
        Listening listening(recorder, c.source.c_str());
        ASSERT_NE(listening.handle, nullptr);
        if (c.waitFrames) {
            ASSERT_TRUE(recorder.waitForCount(c.waitFrames));
        }
        if (c.name == std::string("service not answering (back-off)")) {
            ASSERT_TRUE(chosenSource(listening.handle, 10s).has_value());
        }
        listening.stop();
        const size_t seen = recorder.count();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(recorder.count(), seen);
        EXPECT_FALSE(recorder.calledAfterStop);
    }
}

TEST(LeapListener, EnvironmentChoosesTheSourceAndAnUnknownValueFallsBack)
{
    ScopedEnv noDisplay("DISPLAY", nullptr);
    struct Case {
        const char *value;
        Kind expected;
    } cases[] = {
        {"none", Kind::None},
        {"pointer", Kind::Pointer},
        {"ws://127.0.0.1:9/v6.json", Kind::TrackingService},
        {nullptr, Kind::None},  // unset, no service, no display
        {"bogus", Kind::None},  // unknown: logged, then the default
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv variable(sourceVariable, c.value);
        leaptest::FrameRecorder recorder;
        testing::internal::CaptureStderr();
        Listening listening(recorder, nullptr);
        const auto choice = chosenSource(listening.handle, 10s);
        listening.stop();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->kind, c.expected);
        EXPECT_NE(log.find("Hand tracking: using"), std::string::npos) << log;
        EXPECT_EQ(log.find("is not a source") != std::string::npos, c.value && std::string(c.value) == "bogus")
            << log;
    }
    {
        ScopedEnv display("DISPLAY", ":99");
        ScopedEnv variable(sourceVariable, nullptr);
        leaptest::FrameRecorder recorder;
        Listening listening(recorder, nullptr);
        const auto choice = chosenSource(listening.handle, 10s);
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->kind, Kind::Pointer);
    }
    // A replay chosen through the environment delivers frames.
    ScopedEnv variable(sourceVariable, ("replay:" + leaptest::recording("wave.jsonl")).c_str());
    leaptest::FrameRecorder recorder;
    Listening listening(recorder, nullptr);
    EXPECT_TRUE(recorder.waitForCount(111));
}

TEST(LeapListener, PointerSourceTurnsPublishedEventsIntoFrames)
{
    using zel::platform::PointerEvent;
    leaptest::FrameRecorder recorder;
    Listening listening(recorder, "pointer");
    ASSERT_TRUE(chosenSource(listening.handle, 10s).has_value());
    // The source subscribes right after choosing; publish until frames flow.
    PointerEvent press{PointerEvent::Kind::ButtonPress, 300, 200, 400, 300, 1, 0};
    PointerEvent pinch{PointerEvent::Kind::ButtonPress, 300, 200, 400, 300, 3, 0};
    for (int i = 0; i < 2000 && recorder.count() == 0; ++i) {
        zel::platform::publishPointerEvent(press);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(recorder.waitForCount(1));
    zel::platform::publishPointerEvent(pinch);
    const size_t before = recorder.count();
    ASSERT_TRUE(recorder.waitForCount(before + 5));  // frames keep coming while held
    zel::platform::publishPointerEvent({PointerEvent::Kind::ButtonRelease, 300, 200, 400, 300, 1, 0});
    zel::platform::publishPointerEvent({PointerEvent::Kind::ButtonRelease, 300, 200, 400, 300, 3, 0});
    // After the release, one frame without hands, then quiet.
    for (int i = 0; i < 5000; ++i) {
        const auto frames = recorder.snapshot();
        if (frames.back().hands == 0) break;
        std::this_thread::sleep_for(1ms);
    }
    listening.stop();
    const auto frames = recorder.snapshot();
    EXPECT_EQ(frames.front().hands, 1u);
    EXPECT_EQ(frames.back().hands, 0u);
    bool pinched = false;
    for (const auto &f : frames) pinched |= f.pinch == 1;
    EXPECT_TRUE(pinched);
    EXPECT_FALSE(recorder.calledAfterStop);
}

// While the pointer drives the hand, the pointer's hint is the hue its wheel
// has chosen (red at first), told to the watcher at every turn; it is
// withdrawn when the source closes.
TEST(LeapListener, PointerSourceHintsTheHueItsWheelChooses)
{
    using zel::platform::PointerEvent;
    std::mutex mutex;
    std::vector<zel::platform::PointerHint> told;
    zel::platform::setPointerHintWatcher([&](const zel::platform::PointerHint &hint) {
        std::lock_guard lock(mutex);
        told.push_back(hint);
    });
    auto tellings = [&] {
        std::lock_guard lock(mutex);
        return told;
    };
    leaptest::FrameRecorder recorder;
    Listening listening(recorder, "pointer");
    ASSERT_TRUE(chosenSource(listening.handle, 10s).has_value());
    for (int i = 0; i < 5000 && tellings().empty(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(tellings().empty());
    zel::platform::PointerHint first = tellings().front();
    EXPECT_TRUE(first.hasColor);
    EXPECT_NEAR(first.red, 1, 1e-6);
    EXPECT_NEAR(first.green, 0, 1e-6);
    EXPECT_NEAR(first.blue, 0, 1e-6);
    // Eight notches up: a quarter of the circle, chartreuse.
    for (int i = 0; i < 8; ++i) zel::platform::publishPointerEvent({PointerEvent::Kind::Scroll, 10, 10, 100, 100, 0, 1});
    const zel::platform::PointerHint turned = zel::platform::pointerHint();
    EXPECT_TRUE(turned.hasColor);
    EXPECT_NEAR(turned.red, 0.5, 1e-6);
    EXPECT_NEAR(turned.green, 1, 1e-6);
    EXPECT_NEAR(turned.blue, 0, 1e-6);
    EXPECT_EQ(tellings().size(), 9u) << "told at the start and at every notch";
    // Stopping listening leaves the source (and its hint) to the process;
    // closing the source withdraws the hint.
    listening.stop();
    EXPECT_TRUE(zel::platform::pointerHint().hasColor);
    zel::leap::closeSources();
    EXPECT_FALSE(zel::platform::pointerHint().hasColor);
    EXPECT_FALSE(tellings().back().hasColor);
    zel::platform::setPointerHintWatcher({});
}

TEST(LeapListener, PointerSourceSendsAtMostSixtyFramesASecond)
{
    using zel::platform::PointerEvent;
    leaptest::FrameRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    Listening listening(recorder, "pointer");
    ASSERT_TRUE(chosenSource(listening.handle, 10s).has_value());
    // A button held and the pointer moving far faster than the display
    // refreshes: every event may change the hand, but frames keep their pace.
    const PointerEvent press{PointerEvent::Kind::ButtonPress, 300, 200, 400, 300, 1, 0};
    for (int i = 0; i < 2000 && recorder.count() == 0; ++i) {
        zel::platform::publishPointerEvent(press);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(recorder.waitForCount(1));
    const auto moving = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - moving < 300ms; ++i) {
        zel::platform::publishPointerEvent({PointerEvent::Kind::Motion, 100.0 + i % 200, 150, 400, 300, 0, 0});
        std::this_thread::sleep_for(100us);
    }
    listening.stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(recorder.count(), 2u);
    EXPECT_LE(recorder.count(), mostFramesAtSixtyPerSecond(elapsed));
}

// The source belongs to the process: a stop detaches the listener from it and
// a later start with the same source text attaches again (a runner's pause
// and unpause, a replaced composition's start). The source is opened, and its
// line logged, once; a replay goes on where it was; nothing reaches a
// detached trigger. A fast replay holds its next frame until a trigger is
// attached and paced again, so across the detaches every frame arrives once,
// in order; a timed replay keeps its clock and discards what falls due while
// nobody listens, so its frame ids only go on.
TEST(LeapSourceLifetime, StartingAgainAttachesToTheOpenSourceWithoutReopeningIt)
{
    ScopedEnv noDisplay("DISPLAY", nullptr);
    const std::string path = ::testing::TempDir() + "leap-numbered-" + std::to_string(getpid()) + ".jsonl";
    constexpr long long firstId = 1000;
    leaptest::writeLines(path, leaptest::numberedFrames(firstId, 4000, 5000));  // 20 s at 200 frames a second
    struct Case {
        const char *name;
        std::string source;
        size_t framesPerRound;  // 0: a source that sends nothing here
        bool everyFrameOnce;
    } cases[] = {
        {"none", "none", 0, false},
        {"pointer", "pointer", 0, false},
        {"default (no service, no display)", "", 0, false},
        {"timed replay", "replay:" + path, 20, false},
        {"fast replay", "replay:" + path + ",fast", 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        leaptest::FrameRecorder recorder;
        std::atomic<ZelLeapListening *> attached{nullptr};
        // Each frame leaves "the graph" at once: it paces the fast replay.
        recorder.onFrame = [&](ZelLeapFrame) {
            if (ZelLeapListening *handle = attached.load()) frameFinished(handle);
        };
        std::vector<size_t> roundStarts;
        testing::internal::CaptureStderr();
        [&] {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                recorder.closed = false;
                ZelLeapListening *handle = startListening(&leaptest::FrameRecorder::trigger, c.source.c_str());
                ASSERT_NE(handle, nullptr);
                attached = handle;
                pacingReady(handle);
                ASSERT_TRUE(chosenSource(handle, 10s).has_value());
                roundStarts.push_back(recorder.count());
                const bool arrived = c.framesPerRound == 0 || recorder.waitForCount(recorder.count() + c.framesPerRound);
                attached = nullptr;
                ZelLeap_stopListening(handle);
                recorder.closed = true;
                ASSERT_TRUE(arrived);
                // Detached, the source goes on; nothing of it reaches the trigger.
                const size_t seen = recorder.count();
                std::this_thread::sleep_for(50ms);
                EXPECT_EQ(recorder.count(), seen);
            }
        }();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(leaptest::occurrences(log, "Hand tracking: using"), 1u) << log;
        EXPECT_FALSE(recorder.calledAfterStop);
        if (c.framesPerRound == 0 || HasFatalFailure()) continue;
        const auto frames = recorder.snapshot();
        ASSERT_EQ(roundStarts.size(), 3u);
        ASSERT_GE(frames.size(), 3 * c.framesPerRound);
        EXPECT_EQ(frames[0].id, firstId);
        for (size_t i = 1; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            if (c.everyFrameOnce) {
                EXPECT_EQ(frames[i].id, frames[i - 1].id + 1);  // none lost, none twice, no restart
            } else {
                EXPECT_GT(frames[i].id, frames[i - 1].id);  // no restart
            }
        }
    }
    std::remove(path.c_str());
}

// Closing the process's sources (at exit, or when nothing is to run any more)
// ends them even with a listener still attached: no frame follows, the
// listener's stop still works, and the next start opens the source afresh.
TEST(LeapSourceLifetime, ClosingEndsTheSourceAndTheNextStartOpensItAfresh)
{
    const std::string path = ::testing::TempDir() + "leap-close-" + std::to_string(getpid()) + ".jsonl";
    leaptest::writeLines(path, leaptest::numberedFrames(1, 50, 5000));
    const std::string source = "replay:" + path + ",fast,loop";
    leaptest::FrameRecorder recorder;
    std::atomic<ZelLeapListening *> attached{nullptr};
    recorder.onFrame = [&](ZelLeapFrame) {
        if (ZelLeapListening *handle = attached.load()) frameFinished(handle);
    };
    testing::internal::CaptureStderr();
    size_t atClose = 0, afterClose = 0;
    [&] {
        ZelLeapListening *handle = startListening(&leaptest::FrameRecorder::trigger, source.c_str());
        ASSERT_NE(handle, nullptr);
        attached = handle;
        pacingReady(handle);
        const bool arrived = recorder.waitForCount(10);
        attached = nullptr;
        closeSources();
        atClose = recorder.count();
        std::this_thread::sleep_for(50ms);
        afterClose = recorder.count();
        ZelLeap_stopListening(handle);
        ASSERT_TRUE(arrived);

        handle = startListening(&leaptest::FrameRecorder::trigger, source.c_str());
        ASSERT_NE(handle, nullptr);
        attached = handle;
        pacingReady(handle);
        const bool again = recorder.waitForCount(afterClose + 10);
        attached = nullptr;
        ZelLeap_stopListening(handle);
        ASSERT_TRUE(again);
    }();
    const std::string log = testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    EXPECT_EQ(afterClose, atClose) << "a frame after the source was closed";
    EXPECT_EQ(leaptest::occurrences(log, "Hand tracking: using"), 2u) << log;
    const auto frames = recorder.snapshot();
    ASSERT_GT(frames.size(), afterClose);
    EXPECT_EQ(frames[0].id, 1);
    EXPECT_EQ(frames[afterClose].id, 1) << "the reopened replay starts at its beginning";
}

// At exit the process's source is ended and its thread joined, whether a
// listener is still attached or not: no frame arrives once the exit handlers
// run, and no thread of it is left (under the leak checker, nothing of it is
// reported either).
std::atomic<int> gExitFrames{0};
int gThreadsBeforeListening = 0;
ZelLeapListening *gAttachedAtExit = nullptr;  // still reachable at exit, like a running node's handle

int threadCount()
{
    int count = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) count = std::atoi(line.c_str() + 8);
    return count;
}

void countExitFrame(ZelLeapFrame) { ++gExitFrames; }

void failWhenTheSourceOutlivesTheExit()
{
    // Registered before the source opened, so it runs after the source's own exit handler.
    const int frames = gExitFrames.load();
    std::this_thread::sleep_for(50ms);  // ten frames of the looping recording
    if (gExitFrames.load() != frames) std::_Exit(3);
    if (threadCount() != gThreadsBeforeListening) std::_Exit(4);
}

TEST(LeapSourceExit, ExitingEndsTheSourceAttachedOrNot)
{
    // Children started afresh, so that the check above is registered before any source opens.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = ::testing::TempDir() + "leap-exit-replay.jsonl";  // the same in the children
    leaptest::writeLines(path, leaptest::numberedFrames(1, 20, 5000));
    const std::string source = "replay:" + path + ",loop";
    for (const bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached at exit" : "detached before exit");
        EXPECT_EXIT(
            {
                gThreadsBeforeListening = threadCount();
                std::atexit(failWhenTheSourceOutlivesTheExit);
                ZelLeapListening *handle = startListening(countExitFrame, source.c_str());
                for (int i = 0; i < 10000 && gExitFrames.load() < 3; ++i) std::this_thread::sleep_for(1ms);
                if (attached)
                    gAttachedAtExit = handle;
                else
                    ZelLeap_stopListening(handle);
                std::exit(gExitFrames.load() >= 3 ? 0 : 5);
            },
            testing::ExitedWithCode(0), "");
    }
    std::remove(path.c_str());
}

}  // namespace
