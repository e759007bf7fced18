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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int fdCalls = 0;
    const int id = platform::runLoopAddFd(fds[0], [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1) ++fdCalls;
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    int ran = 0;
    dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    platform::runLoopRunFor(0.1);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 0.099);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fdCalls, 1);

    // Zero, negative and NaN slices serve what is ready and return.
    for (double seconds : {0.0, -1.0, std::nan("")}) {
        dispatch::async(dispatch::mainQueue(), [&] { ++ran; });
        platform::runLoopRunFor(seconds);
    }
    EXPECT_EQ(ran, 4);
    platform::runLoopRemoveFd(id);
    close(fds[0]);
    close(fds[1]);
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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    bool onMain = false;
    const int id = platform::runLoopAddFd(fds[0], [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1) ++calls;
        onMain = platform::isMainThread();
    });
    ASSERT_GT(id, 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    EXPECT_TRUE(runUntil([&] { return calls == 1; }));
    writer.join();
    EXPECT_TRUE(onMain);

    platform::runLoopRemoveFd(id);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    platform::runLoopRunFor(0.03);
    EXPECT_EQ(calls, 1) << "called after removal";
    platform::runLoopRemoveFd(id);  // unknown by now: ignored

    EXPECT_EQ(platform::runLoopAddFd(-1, [] {}), 0);
    EXPECT_EQ(platform::runLoopAddFd(fds[0], nullptr), 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(RunLoopTest, IterationHookReplacesThePollWait)
{
    // A hook that waits the way a toolkit's main context would: on the fds the
    // loop names, for at most the time it is given.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int fdCalls = 0;
    const int id = platform::runLoopAddFd(fds[0], [&] {
        char byte;
        if (read(fds[0], &byte, 1) == 1) ++fdCalls;
    });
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
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    EXPECT_TRUE(runUntil([&] { return ran == 1 && fdCalls == 1; }));
    producer.join();
    EXPECT_GT(hookCalls.load(), 0);
    EXPECT_TRUE(watchedWakeFd);
    EXPECT_GE(largestWait.load(), 1);
    EXPECT_LE(largestWait.load(), 10) << "the hook was allowed to wait past the slice";

    platform::runLoopSetIterationHook(nullptr);
    const int callsBefore = hookCalls;
    platform::runLoopRunFor(0.01);
    EXPECT_EQ(hookCalls.load(), callsBefore);
    platform::runLoopRemoveFd(id);
    close(fds[0]);
    close(fds[1]);
}
