#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/dispatch/Dispatch.h"

namespace dispatch = zel::dispatch;
namespace platform = zel::platform;

namespace {

// Turns the loop in short slices until `predicate` holds (or a generous limit).
template <typename Predicate>
bool runUntil(Predicate predicate)
{
    for (int i = 0; i < 1000 && !predicate(); ++i) platform::runLoopRunFor(0.01);
    return predicate();
}

struct RunLoopTest : ::testing::Test {
    void SetUp() override
    {
        platform::markMainThread();
        dispatch::drainMainQueue();  // wake-ups left by earlier tests
    }
    void TearDown() override { platform::runLoopSetIterationHook(nullptr); }
};

// A pipe whose read end the run loop watches: each call reads one byte and
// counts it. The watch is removed and the pipe closed when this goes.
struct WatchedPipe {
    int fds[2] = {-1, -1};
    int id = 0;           // the run loop's id for the watch; 0 when there is none
    int calls = 0;        // bytes read by the watch
    bool onMain = false;  // whether the last call came on the main thread
    WatchedPipe()
    {
        if (pipe(fds) != 0) return;
        id = platform::runLoopAddFd(fds[0], [this] {
            char byte;
            if (read(fds[0], &byte, 1) == 1) ++calls;
            onMain = platform::isMainThread();
        });
    }
    ~WatchedPipe()
    {
        platform::runLoopRemoveFd(id);  // ignored when removed already
        close(fds[0]);
        close(fds[1]);
    }
    WatchedPipe(const WatchedPipe &) = delete;
    WatchedPipe &operator=(const WatchedPipe &) = delete;
    bool write(const char *byte) const { return ::write(fds[1], byte, 1) == 1; }
};

}  // namespace

TEST_F(RunLoopTest, DrainsMainQueueTasksFromOtherThreadsInOrderOnTheMainThread)
{
    constexpr int perThread = 200;
    std::vector<int> order[2];  // touched only on the main thread
    std::atomic<int> offMain{0};
    std::atomic<int> wrongQueue{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                dispatch::async(dispatch::mainQueue(), [&, t, i] {
                    offMain += !platform::isMainThread();
                    wrongQueue += dispatch::currentQueue() != dispatch::mainQueue();
                    order[t].push_back(i);
                });
            }
        });
    }
    EXPECT_TRUE(runUntil([&] { return order[0].size() + order[1].size() == 2 * perThread; }));
    for (auto &producer : producers) producer.join();
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(wrongQueue.load(), 0);
    for (auto &seen : order) {
        ASSERT_EQ(seen.size(), static_cast<size_t>(perThread));
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    EXPECT_TRUE(platform::isMainThread());
    bool otherThreadIsMain = true;
    std::thread([&] { otherThreadIsMain = platform::isMainThread(); }).join();
    EXPECT_FALSE(otherThreadIsMain);
}

TEST_F(RunLoopTest, DrainReportsHowManyTasksRan)
{
    int ran = 0;
    for (int i = 0; i < 3; ++i) dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
    EXPECT_EQ(dispatch::drainMainQueue(), 3);
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(dispatch::drainMainQueue(), 0);
}

TEST_F(RunLoopTest, RunsForTheWholeSliceAfterServingItsSources)
{
    // A task and an fd are ready before the slice starts: both are served, and
    // the loop still runs until the slice is over.
    WatchedPipe watched;
    ASSERT_GT(watched.id, 0);
    ASSERT_TRUE(watched.write("x"));
    int ran = 0;
    dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    platform::runLoopRunFor(0.1);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.099);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(watched.calls, 1);

    // Zero, negative and NaN slices serve what is ready and return.
    for (double seconds : {0.0, -1.0, std::nan("")}) {
        dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
        platform::runLoopRunFor(seconds);
    }
    EXPECT_EQ(ran, 4);
}

TEST_F(RunLoopTest, SyncOnTheMainQueueFromAWorkerRunsOnTheMainThread)
{
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    dispatch::async(dispatch::globalQueue(), [&] {
        dispatch::sync(dispatch::mainQueue(), [&] { ranOnMain = platform::isMainThread(); });
        returned = true;
    });
    EXPECT_TRUE(runUntil([&] { return returned.load(); }));
    EXPECT_TRUE(ranOnMain.load());
}

TEST_F(RunLoopTest, MainQueueTimerFiresInsideTheLoop)
{
    std::atomic<int> events{0};
    std::atomic<int> offMain{0};
    std::atomic<bool> cancelled{false};
    dispatch::TimerSource *timer = dispatch::timerCreate(dispatch::mainQueue());
    dispatch::timerSet(timer, dispatch::TIME_NOW, 2 * dispatch::NSEC_PER_MSEC, 0);
    dispatch::timerSetEventHandler(timer, [&] {
        offMain += !platform::isMainThread();
        ++events;
    });
    dispatch::timerSetCancelHandler(timer, [&] { cancelled = true; });
    dispatch::timerResume(timer);
    EXPECT_TRUE(runUntil([&] { return events >= 3; }));
    dispatch::timerCancel(timer);
    EXPECT_TRUE(runUntil([&] { return cancelled.load(); }));
    EXPECT_EQ(offMain.load(), 0);
    dispatch::release(timer);
}

TEST_F(RunLoopTest, FdSourceCallsBackWhenReadableUntilRemoved)
{
    WatchedPipe watched;
    ASSERT_GT(watched.id, 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(watched.write("x"));
    });
    EXPECT_TRUE(runUntil([&] { return watched.calls == 1; }));
    writer.join();
    EXPECT_TRUE(watched.onMain);

    platform::runLoopRemoveFd(watched.id);
    ASSERT_TRUE(watched.write("y"));
    platform::runLoopRunFor(0.03);
    EXPECT_EQ(watched.calls, 1) << "called after removal";
    platform::runLoopRemoveFd(watched.id);  // unknown by now: ignored

    EXPECT_EQ(platform::runLoopAddFd(-1, [] {}), 0);
    EXPECT_EQ(platform::runLoopAddFd(watched.fds[0], nullptr), 0);
}

TEST_F(RunLoopTest, IterationHookReplacesThePollWait)
{
    // A hook that waits the way a toolkit's main context would: on the fds the
    // loop names, for at most the time it is given.
    WatchedPipe watched;
    ASSERT_GT(watched.id, 0);
    std::atomic<int> hookCalls{0};
    std::atomic<int> largestWait{-1};
    bool watchedWakeFd = false;
    platform::runLoopSetIterationHook([&](int maxWaitMs) {
        ++hookCalls;
        largestWait = std::max(largestWait.load(), maxWaitMs);
        std::vector<pollfd> polled;
        for (int fd : platform::runLoopWaitFds()) {
            polled.push_back(pollfd{fd, POLLIN, 0});
            watchedWakeFd = watchedWakeFd || fd == dispatch::mainQueueWakeFd();
        }
        poll(polled.data(), polled.size(), maxWaitMs);
    });
    std::atomic<int> ran{0};
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
        EXPECT_TRUE(watched.write("x"));
    });
    EXPECT_TRUE(runUntil([&] { return ran == 1 && watched.calls == 1; }));
    producer.join();
    EXPECT_GT(hookCalls.load(), 0);
    EXPECT_TRUE(watchedWakeFd);
    EXPECT_GE(largestWait.load(), 1);
    EXPECT_LE(largestWait.load(), 10) << "the hook was allowed to wait past the slice";

    platform::runLoopSetIterationHook(nullptr);
    const int callsBefore = hookCalls;
    platform::runLoopRunFor(0.01);
    EXPECT_EQ(hookCalls.load(), callsBefore);
}
