/*
 * Exercises zel::dispatch: time arithmetic, the global queue's worker pool, serial queues, groups,
 * semaphores, timers, after and once. Most cases submit closures from several threads and record
 * into atomics, a mutex-guarded Journal or a shared State. They then wait on a group or semaphore
 * with a bounded time, so a hang fails the case instead of blocking the run. The GlobalQueue
 * fixture first shrinks the pool to its base workers with a short idle timeout, and
 * SerialQueueTest gives each case its own queue. State that tasks may still touch after a failed
 * wait is held in a shared_ptr, and created objects are released at the end of each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace dispatch = zel::dispatch;
using dispatch::NSEC_PER_MSEC;
using dispatch::TIME_FOREVER;
using dispatch::TIME_NOW;

namespace {

// An absolute deadline ms milliseconds from now, in the form the timed waits take.
dispatch::Time inMs(int64_t ms) { return dispatch::time(TIME_NOW, ms * NSEC_PER_MSEC); }

// Generous: only reached when something is broken.
constexpr int64_t longWaitMs = 10000;
// For the cases that start hundreds of threads: thread starts and switches
// cost several times more under the thread sanitizer, and far more on a
// loaded machine.
#if defined(__SANITIZE_THREAD__)  // gcc
#define ZEL_THREAD_SANITIZER 1
#elif defined(__has_feature)  // clang
#if __has_feature(thread_sanitizer)
#define ZEL_THREAD_SANITIZER 1
#endif
#endif
#ifdef ZEL_THREAD_SANITIZER
// 200 seconds under the thread sanitizer, 30 seconds otherwise.
constexpr int64_t manyThreadsWaitMs = 20 * longWaitMs;
#else
constexpr int64_t manyThreadsWaitMs = 3 * longWaitMs;
#endif

// Polls predicate every millisecond. It returns true as soon as the predicate holds, and false
// once ms have passed without it holding.
template <typename Predicate>
bool eventually(Predicate predicate, int64_t ms = longWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    // Elapsed milliseconds as a double, so waits can be compared with a 1 ms allowance, such as
    // 19.0 for a 20 ms wait.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A log of strings appended from tasks.
struct Journal {
    // Guards entries, which tasks on different threads append to.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    // Returns a copy taken under the lock, so callers compare a snapshot.
    std::vector<std::string> get()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

}  // namespace

// ---- time ------------------------------------------------------------------

TEST(DispatchTime, ArithmeticSaturates)
{
    struct Case {
        dispatch::Time when;
        int64_t delta;
        dispatch::Time expected;
    };
    // Adding moves the time by delta nanoseconds, but the result is clamped. 1000 - 2000 becomes
    // 1, anything at TIME_FOREVER stays there, and TIME_FOREVER - 10 + 100 would overflow, so it
    // saturates to TIME_FOREVER.
    const Case cases[] = {
        {1000, 500, 1500},
        {1000, -400, 600},
        {1000, -2000, 1},                 // before the clock's origin: the earliest real time
        {TIME_FOREVER, 1, TIME_FOREVER},  // forever stays forever
        {TIME_FOREVER, -1000, TIME_FOREVER},
        {TIME_FOREVER - 10, 100, TIME_FOREVER},  // overflow saturates
    };
    for (const Case &c : cases) EXPECT_EQ(dispatch::time(c.when, c.delta), c.expected) << c.when << " + " << c.delta;

    const dispatch::Time a = dispatch::time(TIME_NOW, 0);
    const dispatch::Time b = dispatch::time(TIME_NOW, NSEC_PER_MSEC);
    EXPECT_GT(a, 0u);
    // A second reading, one millisecond later, is at least one millisecond past the first.
    EXPECT_GE(b, a + NSEC_PER_MSEC);
}

// ---- global queue: blocking tasks never starve ------------------------------

// Each case starts with the pool shrunk back to its base workers, so idle
// threads left by earlier cases cannot hide a pool that fails to grow.
struct GlobalQueue : ::testing::Test {
    void SetUp() override
    {
        // A 20 ms idle timeout lets workers left by earlier cases exit quickly. The wait then
        // requires no more than the base count and nothing queued. Raising the timeout to 5 s
        // afterwards keeps workers from exiting during the case.
        dispatch::globalQueueSetIdleTimeout(20 * NSEC_PER_MSEC);
        ASSERT_TRUE(eventually([] {
            const dispatch::PoolStats stats = dispatch::globalQueueStats();
            return stats.workers <= baseWorkers() && stats.queued == 0;
        })) << dispatch::globalQueueStats().workers << " workers";
        dispatch::globalQueueSetIdleTimeout(5000 * NSEC_PER_MSEC);
    }
    void TearDown() override { dispatch::globalQueueSetIdleTimeout(5000 * NSEC_PER_MSEC); }
    // At least two, even when hardware_concurrency reports 0.
    static int baseWorkers() { return std::max(2, static_cast<int>(std::thread::hardware_concurrency())); }
};

TEST_F(GlobalQueue, TasksWaitingOnGroupsCompletedByLaterTasksAllFinish)
{
    // Task i waits on group i, which only task i+1 leaves, and only once its
    // own wait has returned: every task but the last is blocked until the last
    // one runs, so the pool must grow past all 499 blocked workers.
    constexpr int count = 500;
    // Shared with the tasks, so that a failed wait below leaves them nothing
    // freed to touch while they finish.
    struct State {
        // Every group is entered once before any task starts, so each task's wait blocks until its
        // group is left.
        std::vector<dispatch::Group *> groups = std::vector<dispatch::Group *>(count);
        std::mutex mutex;
        std::vector<int> finishOrder;
    };
    auto state = std::make_shared<State>();
    for (auto &group : state->groups) {
        group = dispatch::groupCreate();
        dispatch::groupEnter(group);
    }
    dispatch::Group *done = dispatch::groupCreate();
    for (int i = 0; i < count; ++i) {
        dispatch::groupAsync(done, dispatch::globalQueue(), [state, i] {
            // The last task, 499, does not wait. It finishes first and leaves group 498, which
            // releases task 498, and so on down to task 0.
            if (i < count - 1) dispatch::groupWait(state->groups[i], TIME_FOREVER);
            {
                std::lock_guard lock(state->mutex);
                state->finishOrder.push_back(i);
            }
            if (i > 0) dispatch::groupLeave(state->groups[i - 1]);
        });
    }
    ASSERT_EQ(dispatch::groupWait(done, inMs(manyThreadsWaitMs)), 0);
    ASSERT_EQ(state->finishOrder.size(), static_cast<size_t>(count));
    // Tasks finish in the reverse of submission order: k = 0 is task 499, and k = 499 is task 0.
    for (int k = 0; k < count; ++k) ASSERT_EQ(state->finishOrder[k], count - 1 - k);
    // Group 499 was entered but no task leaves it, so it is left here to balance it before
    // release.
    dispatch::groupLeave(state->groups[count - 1]);
    for (auto *group : state->groups) dispatch::release(group);
    dispatch::release(done);
}

TEST_F(GlobalQueue, TasksRetryingSemaphoreClaimsInSlicesAllFinish)
{
    // Like node claims: each task retries 1 ms waits until it gets the
    // semaphore, which a task queued after all of them signals.
    constexpr int count = 100;
    // Shared with the tasks, which outlive a failed wait below.
    struct State {
        // Starts at zero, so no task can claim it until the extra task queued after the loop
        // signals once.
        dispatch::Semaphore *semaphore = dispatch::semaphoreCreate(0);
        std::atomic<int> claimed{0};
    };
    auto state = std::make_shared<State>();
    dispatch::Group *done = dispatch::groupCreate();
    for (int i = 0; i < count; ++i) {
        dispatch::groupAsync(done, dispatch::globalQueue(), [state] {
            // A timed-out wait returns nonzero and the task tries again. The successful claimant
            // signals once after counting, passing the single count on to the next task.
            while (dispatch::semaphoreWait(state->semaphore, inMs(1)) != 0) {
            }
            ++state->claimed;
            dispatch::semaphoreSignal(state->semaphore);
        });
    }
    dispatch::groupAsync(done, dispatch::globalQueue(), [state] { dispatch::semaphoreSignal(state->semaphore); });
    ASSERT_EQ(dispatch::groupWait(done, inMs(manyThreadsWaitMs)), 0);
    EXPECT_EQ(state->claimed.load(), count);
    dispatch::release(state->semaphore);
    dispatch::release(done);
}

TEST_F(GlobalQueue, BusyTasksThatNeverBlockInDispatchStillLetLaterTasksRun)
{
    // These tasks sleep in a loop (not a dispatch wait), so the pool only sees
    // busy workers; it must still add one for the task that releases them.
    constexpr int busy = 8;
    std::atomic<bool> release{false};
    dispatch::Group *done = dispatch::groupCreate();
    for (int i = 0; i < busy; ++i) {
        // The tasks capture release and done by reference and spin until the last task sets
        // release.
        dispatch::groupAsync(done, dispatch::globalQueue(), [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    dispatch::groupAsync(done, dispatch::globalQueue(), [&] { release = true; });
    // Nonzero when the group did not empty in time.
    const long waited = dispatch::groupWait(done, inMs(longWaitMs));
    release = true;  // so that the busy tasks end even when the pool failed
    ASSERT_EQ(waited, 0);
    // Waits without limit for the busy tasks to see release before the group is released.
    dispatch::groupWait(done, TIME_FOREVER);
    dispatch::release(done);
}

TEST_F(GlobalQueue, ExtraWorkersExitWhenIdle)
{
    constexpr int blockedTasks = 24;
    // A 50 ms idle timeout, so the extra workers exit soon after the gate opens.
    dispatch::globalQueueSetIdleTimeout(50 * NSEC_PER_MSEC);
    dispatch::Group *gate = dispatch::groupCreate();
    dispatch::groupEnter(gate);
    dispatch::Group *done = dispatch::groupCreate();
    for (int i = 0; i < blockedTasks; ++i)
        dispatch::groupAsync(done, dispatch::globalQueue(), [&] { dispatch::groupWait(gate, TIME_FOREVER); });
    EXPECT_TRUE(eventually([] { return dispatch::globalQueueStats().blocked >= blockedTasks; }));
    const dispatch::PoolStats grown = dispatch::globalQueueStats();
    // All 24 tasks run at once, so the pool must have reached at least 24 workers.
    EXPECT_GE(grown.workers, blockedTasks);
    dispatch::groupLeave(gate);
    ASSERT_EQ(dispatch::groupWait(done, inMs(longWaitMs)), 0);
    // After the gate opens and the tasks end, the extra workers must exit back down to the base
    // count.
    EXPECT_TRUE(eventually([&] { return dispatch::globalQueueStats().workers <= baseWorkers(); }))
        << dispatch::globalQueueStats().workers << " workers left";
    dispatch::release(gate);
    dispatch::release(done);
}

TEST_F(GlobalQueue, RunsTasksConcurrentlyOutsideAnySerialQueue)
{
    // Two tasks that each wait for the other can only finish side by side.
    dispatch::Semaphore *a = dispatch::semaphoreCreate(0);
    dispatch::Semaphore *b = dispatch::semaphoreCreate(0);
    dispatch::Group *done = dispatch::groupCreate();
    std::atomic<int> outsideSerial{0};
    dispatch::groupAsync(done, dispatch::globalQueue(), [&] {
        // Tasks on the global queue see no current queue.
        outsideSerial += dispatch::currentQueue() == nullptr;
        dispatch::semaphoreSignal(a);
        dispatch::semaphoreWait(b, TIME_FOREVER);
    });
    dispatch::groupAsync(done, dispatch::globalQueue(), [&] {
        outsideSerial += dispatch::currentQueue() == nullptr;
        dispatch::semaphoreSignal(b);
        dispatch::semaphoreWait(a, TIME_FOREVER);
    });
    ASSERT_EQ(dispatch::groupWait(done, inMs(longWaitMs)), 0);
    EXPECT_EQ(outsideSerial.load(), 2);
    // The global queue reports its own fixed label.
    EXPECT_STREQ(dispatch::queueLabel(dispatch::globalQueue()), "global-default");
    dispatch::release(a);
    dispatch::release(b);
    dispatch::release(done);
}

// ---- serial queues -----------------------------------------------------------

struct SerialQueueTest : ::testing::Test {
    // Each case gets a fresh serial queue, released in TearDown.
    void SetUp() override { queue = dispatch::queueCreate("org.zel.test.serial"); }
    void TearDown() override { dispatch::release(queue); }
    dispatch::Queue *queue = nullptr;
};

TEST_F(SerialQueueTest, RunsTasksOneAtATimeInOrderPerProducer)
{
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    std::vector<std::vector<int>> seen(producers);  // touched only by tasks on the queue
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongQueue{0};
    dispatch::Group *done = dispatch::groupCreate();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                dispatch::groupAsync(done, queue, [&, p, i] {
                    // A nonzero previous count means another task was running at the same time.
                    if (running.fetch_add(1) != 0) ++overlaps;
                    if (dispatch::currentQueue() != queue) ++wrongQueue;
                    seen[p].push_back(i);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto &thread : threads) thread.join();
    ASSERT_EQ(dispatch::groupWait(done, inMs(longWaitMs)), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongQueue.load(), 0);
    for (int p = 0; p < producers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(perProducer));
        // A sorted list per producer means each producer's tasks ran in the order it queued them.
        // Tasks from different producers may interleave.
        EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end())) << "producer " << p;
    }
    // On the test thread, outside any queue, currentQueue is null.
    EXPECT_EQ(dispatch::currentQueue(), nullptr);
    EXPECT_STREQ(dispatch::queueLabel(queue), "org.zel.test.serial");
    dispatch::release(done);
}

TEST_F(SerialQueueTest, SyncRunsAfterEverythingQueuedBeforeAndBeforeEverythingAfter)
{
    Journal journal;
    for (int i = 0; i < 100; ++i) dispatch::async(queue, [&, i] { journal.add("a" + std::to_string(i)); });
    size_t seenBySync = 0;
    dispatch::sync(queue, [&] {
        // The sync block sees all 100 entries, so it ran after every task queued before it.
        seenBySync = journal.get().size();
        EXPECT_EQ(dispatch::currentQueue(), queue);
        // Queued from inside the sync block: must wait until the block is over.
        dispatch::async(queue, [&] { journal.add("after"); });
        // The sleep would give the inner async time to show up early, before sync end.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        journal.add("sync end");
    });
    EXPECT_EQ(seenBySync, 100u);
    // An empty sync waits for the after task, which was queued before it.
    dispatch::sync(queue, [] {});
    const auto entries = journal.get();
    ASSERT_EQ(entries.size(), 102u);
    EXPECT_EQ(entries[99], "a99");
    // Entry 100 is sync end and entry 101 is after, so the task queued inside the block ran only
    // once the block returned.
    EXPECT_EQ(entries[100], "sync end");
    EXPECT_EQ(entries[101], "after");
}

TEST_F(SerialQueueTest, SyncFromGlobalTasksOnABusyQueueIsMutuallyExclusive)
{
    constexpr int tasks = 64;
    long counter = 0;  // deliberately unsynchronised: the queue is the lock
    dispatch::Group *done = dispatch::groupCreate();
    // Keeps the queue busy for 5 ms, so the first sync calls arrive while it is owned.
    dispatch::async(queue, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    for (int i = 0; i < tasks; ++i) {
        dispatch::groupAsync(done, dispatch::globalQueue(), [&] {
            dispatch::sync(queue, [&] {
                // Read, yield, then write: two blocks running at once could both read the same
                // before value and lose an increment.
                const long before = counter;
                std::this_thread::yield();
                counter = before + 1;
            });
            dispatch::async(queue, [&] { ++counter; });
        });
    }
    ASSERT_EQ(dispatch::groupWait(done, inMs(longWaitMs)), 0);
    // Drains the asyncs queued by the tasks before counter is read. The 64 sync increments plus 64
    // async ones make 128.
    dispatch::sync(queue, [] {});
    EXPECT_EQ(counter, 2 * tasks);
    dispatch::release(done);
}

TEST_F(SerialQueueTest, SyncFromAnotherSerialQueueNests)
{
    dispatch::Queue *outer = dispatch::queueCreate("org.zel.test.outer");
    dispatch::Queue *seenInside = nullptr;
    dispatch::Queue *seenAfter = nullptr;
    dispatch::sync(outer, [&] {
        // Sync onto another serial queue from inside outer. Inside, the current queue is the inner
        // one; after the call returns, it is outer again.
        dispatch::sync(queue, [&] { seenInside = dispatch::currentQueue(); });
        seenAfter = dispatch::currentQueue();
    });
    EXPECT_EQ(seenInside, queue);
    EXPECT_EQ(seenAfter, outer);
    dispatch::release(outer);
}

namespace {
void addOne(void *context) { ++*static_cast<std::atomic<int> *>(context); }
}  // namespace

TEST_F(SerialQueueTest, FunctionFormsAndGlobalSync)
{
    std::atomic<int> calls{0};
    // asyncF and syncF take a context pointer and a plain function. syncF runs after the earlier
    // asyncF, so both calls are counted when it returns.
    dispatch::asyncF(queue, &calls, addOne);
    dispatch::syncF(queue, &calls, addOne);
    EXPECT_EQ(calls.load(), 2);
    // syncF on the global queue also runs its function before returning.
    dispatch::syncF(dispatch::globalQueue(), &calls, addOne);
    EXPECT_EQ(calls.load(), 3);
    dispatch::Queue *insideGlobalSync = queue;
    dispatch::sync(queue, [&] {
        // A sync onto the global queue from inside a serial block runs with no current queue.
        dispatch::sync(dispatch::globalQueue(), [&] { insideGlobalSync = dispatch::currentQueue(); });
    });
    EXPECT_EQ(insideGlobalSync, nullptr);
}

TEST_F(SerialQueueTest, SyncAndAsyncFromManyThreadsKeepEachThreadsOrderAndRunAlone)
{
    // Each thread queues a task and then runs a sync block right behind it,
    // so sync callers meet a free queue, a queue owned by another sync caller
    // and a queue with tasks waiting, in every interleaving.
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::vector<std::vector<int>> seen(threads);  // touched only by blocks on the queue
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> syncBeforeItsTask{0};
    std::atomic<int> wrongQueue{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                dispatch::async(queue, [&, t, i] {
                    if (running.fetch_add(1) != 0) ++overlaps;
                    // In round i, each thread pushes 2i from its async task and 2i + 1 from its
                    // sync block, so thread t's list must read 0, 1, 2 up to 3999. For i = 3, the
                    // sync block expects 6 at the back and pushes 7.
                    seen[t].push_back(2 * i);
                    running.fetch_sub(1);
                });
                dispatch::sync(queue, [&, t, i] {
                    if (running.fetch_add(1) != 0) ++overlaps;
                    if (dispatch::currentQueue() != queue) ++wrongQueue;
                    // The sync block is queued behind this thread's own async task, so that task's
                    // entry must already be last.
                    if (seen[t].empty() || seen[t].back() != 2 * i) ++syncBeforeItsTask;
                    seen[t].push_back(2 * i + 1);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto &worker : workers) worker.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(syncBeforeItsTask.load(), 0);
    EXPECT_EQ(wrongQueue.load(), 0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(2 * rounds)) << "thread " << t;
        for (int k = 0; k < 2 * rounds; ++k) ASSERT_EQ(seen[t][k], k) << "thread " << t;
    }
}

TEST_F(SerialQueueTest, SyncGetsItsTurnWhileTasksKeepArriving)
{
    // A task that queues its successor keeps the queue owned for as long as
    // it runs; sync callers must still get their turns.
    std::atomic<bool> stop{false};
    std::atomic<long> tasks{0};
    // Each run queues a copy of again, which refers back to the local again, until stop is set.
    std::function<void()> again = [&] {
        ++tasks;
        if (!stop) dispatch::async(queue, again);
    };
    dispatch::async(queue, again);
    std::atomic<int> syncs{0};
    std::thread caller([&] {
        // 200 sync calls from one thread, each of which must get a turn between the self-queuing
        // tasks.
        for (int i = 0; i < 200; ++i) dispatch::sync(queue, [&] { ++syncs; });
    });
    const bool finished = eventually([&] { return syncs == 200; });
    // Set after the wait, even when the wait failed, so the task chain ends and the caller can
    // finish its syncs.
    stop = true;
    caller.join();
    EXPECT_TRUE(finished) << syncs.load() << " of 200 sync blocks ran beside " << tasks.load() << " tasks";
    // Waits for the task queued before it, which sees stop and queues no successor.
    dispatch::sync(queue, [] {});
}

TEST(SerialQueue, ReleasedQueueStillRunsWhatWasQueued)
{
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.released");
    dispatch::Semaphore *gate = dispatch::semaphoreCreate(0);
    std::atomic<int> ran{0};
    // The first task holds the queue until gate is signalled, so the queue is released while 11
    // tasks are still pending.
    dispatch::async(queue, [&] { dispatch::semaphoreWait(gate, TIME_FOREVER); });
    for (int i = 0; i < 10; ++i) dispatch::async(queue, [&] { ++ran; });
    dispatch::release(queue);
    dispatch::semaphoreSignal(gate);
    // All 10 later tasks still run after the release.
    EXPECT_TRUE(eventually([&] { return ran == 10; }));
    dispatch::release(gate);
}

// ---- groups ------------------------------------------------------------------

TEST(Group, WaitTimesOutWhileEnteredAndSucceedsOnceLeft)
{
    dispatch::Group *group = dispatch::groupCreate();
    EXPECT_EQ(dispatch::groupWait(group, TIME_NOW), 0) << "an empty group is done";
    dispatch::groupEnter(group);
    dispatch::groupEnter(group);
    // Two enters make the count two. TIME_NOW only polls, so the wait returns nonzero at once.
    EXPECT_NE(dispatch::groupWait(group, TIME_NOW), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(dispatch::groupWait(group, inMs(20)), 0);
    // One millisecond of slack allows for clock rounding.
    EXPECT_GE(msSince(start), 19.0);
    dispatch::groupLeave(group);
    EXPECT_NE(dispatch::groupWait(group, TIME_NOW), 0) << "one member is still in";
    std::thread leaver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Leaving the second member from another thread wakes the forever wait.
        dispatch::groupLeave(group);
    });
    EXPECT_EQ(dispatch::groupWait(group, TIME_FOREVER), 0);
    leaver.join();
    dispatch::groupLeave(group);  // unbalanced: logged and ignored
    EXPECT_EQ(dispatch::groupWait(group, TIME_NOW), 0);
    dispatch::release(group);
}

TEST(Group, NotifyRunsOnceEveryTaskHasFinished)
{
    constexpr int tasks = 50;
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.notify");
    dispatch::Group *group = dispatch::groupCreate();
    std::atomic<int> finished{0};
    std::atomic<int> finishedAtNotify{-1};
    dispatch::Semaphore *notified = dispatch::semaphoreCreate(0);
    // Every task blocks on gate, so no task can finish before the notify check below.
    dispatch::Semaphore *gate = dispatch::semaphoreCreate(0);
    for (int i = 0; i < tasks; ++i) {
        dispatch::groupAsync(group, dispatch::globalQueue(), [&] {
            dispatch::semaphoreWait(gate, TIME_FOREVER);
            ++finished;
        });
    }
    dispatch::Queue *notifyQueue = nullptr;
    // The notify block is registered while all 50 tasks are still waiting.
    dispatch::groupNotify(group, queue, [&] {
        finishedAtNotify = finished.load();
        notifyQueue = dispatch::currentQueue();
        dispatch::semaphoreSignal(notified);
    });
    // No notification within 20 ms, because none of the tasks has finished.
    EXPECT_NE(dispatch::semaphoreWait(notified, inMs(20)), 0) << "notified before the tasks ran";
    // One signal per task opens the gate for all of them.
    for (int i = 0; i < tasks; ++i) dispatch::semaphoreSignal(gate);
    ASSERT_EQ(dispatch::semaphoreWait(notified, inMs(longWaitMs)), 0);
    // Notify ran only after all 50 tasks finished, and on the serial queue it was given.
    EXPECT_EQ(finishedAtNotify.load(), tasks);
    EXPECT_EQ(notifyQueue, queue);

    // On an empty group the notification is submitted at once.
    dispatch::groupNotify(group, queue, [&] { dispatch::semaphoreSignal(notified); });
    EXPECT_EQ(dispatch::semaphoreWait(notified, inMs(longWaitMs)), 0);
    dispatch::release(queue);
    dispatch::release(group);
    dispatch::release(notified);
    dispatch::release(gate);
}

// ---- semaphores ----------------------------------------------------------------

TEST(Semaphore, CountsAndTimesOut)
{
    dispatch::Semaphore *semaphore = dispatch::semaphoreCreate(2);
    // A starting count of 2 allows two immediate claims, even with TIME_FOREVER. The third claim
    // finds zero, and TIME_NOW returns nonzero.
    EXPECT_EQ(dispatch::semaphoreWait(semaphore, TIME_NOW), 0);
    EXPECT_EQ(dispatch::semaphoreWait(semaphore, TIME_FOREVER), 0);
    EXPECT_NE(dispatch::semaphoreWait(semaphore, TIME_NOW), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(dispatch::semaphoreWait(semaphore, inMs(30)), 0);
    EXPECT_GE(msSince(start), 29.0);

    // A timed-out waiter gives its place back: the next signal is not lost.
    EXPECT_EQ(dispatch::semaphoreSignal(semaphore), 0) << "nobody was waiting";
    // The signal raised the count to one, so one more claim succeeds and the next fails.
    EXPECT_EQ(dispatch::semaphoreWait(semaphore, TIME_NOW), 0);
    EXPECT_NE(dispatch::semaphoreWait(semaphore, TIME_NOW), 0);
    // A negative starting count is refused with null.
    EXPECT_EQ(dispatch::semaphoreCreate(-1), nullptr);
    dispatch::release(semaphore);
}

TEST(Semaphore, SignalWakesABlockedWaiter)
{
    dispatch::Semaphore *semaphore = dispatch::semaphoreCreate(0);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        EXPECT_EQ(dispatch::semaphoreWait(semaphore, inMs(longWaitMs)), 0);
        taken = true;
    });
    // Gives the waiter time to block; it must not have succeeded without a signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(taken.load());
    long woke = 0;
    // The waiter is blocked by now in practice; either way the signal reaches it.
    woke = dispatch::semaphoreSignal(semaphore);
    waiter.join();
    EXPECT_TRUE(taken.load());
    // The signal returns 1 when it woke a blocked waiter, and 0 when the waiter had not blocked
    // yet and the count was raised instead.
    EXPECT_TRUE(woke == 0 || woke == 1);
    dispatch::release(semaphore);
}

TEST(Semaphore, MutualExclusionUnderShortTimeouts)
{
    // Many waits time out while others signal: each success must still own
    // the count alone, and no signal may be lost.
    dispatch::Semaphore *lock = dispatch::semaphoreCreate(1);
    constexpr int threads = 4;
    constexpr int rounds = 3000;
    long counter = 0;
    std::atomic<int> timeouts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Timeouts are 2, 4, 6 and 8 microseconds by thread, so many waits give up while
            // another thread holds the count; each failure just retries.
            for (int i = 0; i < rounds; ++i) {
                while (dispatch::semaphoreWait(lock, dispatch::time(TIME_NOW, (t + 1) * 2000)) != 0) ++timeouts;
                ++counter;
                dispatch::semaphoreSignal(lock);
            }
        });
    }
    for (auto &worker : workers) worker.join();
    // 4 threads times 3000 rounds reach 12000 only if no two threads held the count at once.
    EXPECT_EQ(counter, threads * rounds);
    EXPECT_EQ(dispatch::semaphoreWait(lock, TIME_NOW), 0) << "the count is back to one";
    EXPECT_NE(dispatch::semaphoreWait(lock, TIME_NOW), 0);
    dispatch::release(lock);
}

TEST(HandOff, ObjectsCanBeReleasedAsSoonAsTheirWaitReturns)
{
    // The thread that signals, leaves or hands over may still be finishing
    // its call when the waiter returns and frees the object: it must not touch
    // the object after the operation that lets the waiter go (the address
    // sanitizer run catches it if it does).
    struct Case {
        const char *name;
        std::function<void()> round;
    };
    const Case cases[] = {
        {"semaphore", [] {
             dispatch::Semaphore *semaphore = dispatch::semaphoreCreate(0);
             dispatch::async(dispatch::globalQueue(), [semaphore] { dispatch::semaphoreSignal(semaphore); });
             dispatch::semaphoreWait(semaphore, TIME_FOREVER);
             dispatch::release(semaphore);
         }},
        {"group", [] {
             dispatch::Group *group = dispatch::groupCreate();
             dispatch::groupEnter(group);
             dispatch::async(dispatch::globalQueue(), [group] { dispatch::groupLeave(group); });
             dispatch::groupWait(group, TIME_FOREVER);
             dispatch::release(group);
         }},
        {"serial queue", [] {
             dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.handoff");
             dispatch::async(queue, [] {});
             dispatch::sync(queue, [] {});
             dispatch::release(queue);
         }},
    };
    for (const Case &c : cases) {
        // Shared with the runner, which is left behind if it gets stuck.
        auto rounds = std::make_shared<std::atomic<int>>(0);
        // The runner copies the case's round and shares rounds, so a runner detached while stuck
        // still has both.
        std::thread runner([rounds, round = c.round] {
            for (int i = 0; i < 2000; ++i, ++*rounds) round();
        });
        // 2000 rounds must complete within the standard wait. A stuck runner is detached so the
        // case can report it.
        const bool finished = eventually([&] { return *rounds == 2000; });
        if (finished)
            runner.join();
        else
            runner.detach();
        ASSERT_TRUE(finished) << c.name << ": stuck after " << rounds->load() << " rounds";
    }
}

// ---- timers ------------------------------------------------------------------------

namespace {
// Counters filled in by a timer's handlers: events, handlers running at once, runs off the
// expected queue, cancel handler runs, and events seen after a cancel.
struct TimerProbe {
    std::atomic<int> events{0};
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongQueue{0};
    std::atomic<int> cancels{0};
    std::atomic<int> eventsAfterCancel{0};
    std::atomic<bool> eventRunningAtCancel{false};
    // Signalled by the cancel handler, so cases can wait for cancellation to complete; it is
    // released in the destructor.
    dispatch::Semaphore *cancelled = dispatch::semaphoreCreate(0);
    ~TimerProbe() { dispatch::release(cancelled); }

    // Handlers for `timer` on `queue` (checked only when it is serial).
    void attach(dispatch::TimerSource *timer, dispatch::Queue *queue, int handlerMs)
    {
        dispatch::timerSetEventHandler(timer, [this, queue, handlerMs] {
            // running is above zero when a second event handler starts before the first returns.
            if (running.fetch_add(1) != 0) ++overlaps;
            if (cancels != 0) ++eventsAfterCancel;
            // The global queue has no current queue to compare, so only serial queues are checked.
            if (queue != dispatch::globalQueue() && dispatch::currentQueue() != queue) ++wrongQueue;
            if (handlerMs) std::this_thread::sleep_for(std::chrono::milliseconds(handlerMs));
            ++events;
            running.fetch_sub(1);
        });
        dispatch::timerSetCancelHandler(timer, [this, queue] {
            // Records whether the cancel handler started while an event handler was still running.
            if (running != 0) eventRunningAtCancel = true;
            if (queue != dispatch::globalQueue() && dispatch::currentQueue() != queue) ++wrongQueue;
            ++cancels;
            dispatch::semaphoreSignal(cancelled);
        });
    }
};
}  // namespace

TEST(Timer, FiresRepeatedlyAndCancelHandlerRunsOnceAfterTheLastEvent)
{
    struct Case {
        const char *name;
        bool serial;
        int intervalMs;
        int handlerMs;  // a handler slower than the interval must not overlap itself
    };
    const Case cases[] = {
        {"serial queue, quick handler", true, 2, 0},
        {"global queue, quick handler", false, 2, 0},
        {"global queue, slow handler", false, 1, 8},
        {"serial queue, slow handler", true, 1, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::Queue *queue = c.serial ? dispatch::queueCreate("org.zel.test.timer") : dispatch::globalQueue();
        TimerProbe probe;
        dispatch::TimerSource *timer = dispatch::timerCreate(queue);
        dispatch::timerSet(timer, TIME_NOW, c.intervalMs * NSEC_PER_MSEC, NSEC_PER_MSEC);
        probe.attach(timer, queue, c.handlerMs);
        dispatch::timerResume(timer);
        // Waits for at least five events before cancelling.
        EXPECT_TRUE(eventually([&] { return probe.events >= 5; }));
        EXPECT_FALSE(dispatch::timerIsCancelled(timer));
        dispatch::timerCancel(timer);
        dispatch::timerCancel(timer);  // a second cancel changes nothing
        EXPECT_TRUE(dispatch::timerIsCancelled(timer));
        // The cancel handler signals cancelled once it has run.
        ASSERT_EQ(dispatch::semaphoreWait(probe.cancelled, inMs(longWaitMs)), 0);
        const int eventsAtCancel = probe.events;
        // For 20 ms after the cancel handler, the event count must not move.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(probe.events.load(), eventsAtCancel) << "an event ran after the cancel handler";
        EXPECT_EQ(probe.cancels.load(), 1);
        // No overlap is allowed, even with an 8 ms handler on a 1 ms interval.
        EXPECT_EQ(probe.overlaps.load(), 0);
        EXPECT_EQ(probe.eventsAfterCancel.load(), 0);
        EXPECT_FALSE(probe.eventRunningAtCancel.load());
        EXPECT_EQ(probe.wrongQueue.load(), 0);
        dispatch::release(timer);
        if (c.serial) dispatch::release(queue);
    }
}

TEST(Timer, CancelFromInsideTheEventHandler)
{
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.timer.self");
    TimerProbe probe;
    dispatch::TimerSource *timer = dispatch::timerCreate(queue);
    dispatch::timerSet(timer, TIME_NOW, NSEC_PER_MSEC, 0);
    probe.attach(timer, queue, 0);
    std::atomic<int> handlerCalls{0};
    // Replaces the probe's event handler, so probe.events stays 0 here and only handlerCalls
    // counts events.
    dispatch::timerSetEventHandler(timer, [&] {
        if (++handlerCalls == 3) {
            dispatch::timerCancel(timer);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The cancel handler waits for this handler to return.
            EXPECT_EQ(probe.cancels.load(), 0);
        }
    });
    dispatch::timerResume(timer);
    ASSERT_EQ(dispatch::semaphoreWait(probe.cancelled, inMs(longWaitMs)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No event follows the third one, in which the cancel was called.
    EXPECT_EQ(handlerCalls.load(), 3);
    EXPECT_EQ(probe.cancels.load(), 1);
    dispatch::release(timer);
    dispatch::release(queue);
}

TEST(Timer, StartTimeOneShotAndUnresumedCancel)
{
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.timer.once");
    {
        // First firing not before the start time; interval FOREVER fires once.
        TimerProbe probe;
        dispatch::TimerSource *timer = dispatch::timerCreate(queue);
        const auto start = std::chrono::steady_clock::now();
        // The first firing is 30 ms from now, and with TIME_FOREVER as the interval it fires only
        // once.
        dispatch::timerSet(timer, inMs(30), TIME_FOREVER, 0);
        std::atomic<double> firstAtMs{-1};
        probe.attach(timer, queue, 0);
        // Replaces the probe's handler to record the time of the first firing.
        dispatch::timerSetEventHandler(timer, [&] {
            if (firstAtMs < 0) firstAtMs = msSince(start);
            ++probe.events;
        });
        dispatch::timerResume(timer);
        EXPECT_TRUE(eventually([&] { return probe.events >= 1; }));
        // 30 more ms pass with no second event.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(probe.events.load(), 1);
        EXPECT_GE(firstAtMs.load(), 29.0);
        dispatch::timerCancel(timer);
        EXPECT_EQ(dispatch::semaphoreWait(probe.cancelled, inMs(longWaitMs)), 0);
        dispatch::release(timer);
    }
    {
        // Never resumed: no event, but the cancel handler still runs.
        TimerProbe probe;
        dispatch::TimerSource *timer = dispatch::timerCreate(queue);
        dispatch::timerSet(timer, TIME_NOW, NSEC_PER_MSEC, 0);
        probe.attach(timer, queue, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dispatch::timerCancel(timer);
        EXPECT_EQ(dispatch::semaphoreWait(probe.cancelled, inMs(longWaitMs)), 0);
        EXPECT_EQ(probe.events.load(), 0);
        dispatch::release(timer);
    }
    dispatch::release(queue);
}

TEST(Timer, ResettingMovesTheNextFiring)
{
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.timer.reset");
    TimerProbe probe;
    dispatch::TimerSource *timer = dispatch::timerCreate(queue);
    dispatch::timerSet(timer, TIME_NOW, NSEC_PER_MSEC, 0);
    probe.attach(timer, queue, 0);
    dispatch::timerResume(timer);
    EXPECT_TRUE(eventually([&] { return probe.events >= 2; }));
    // Pushed an hour away: the 1 ms period is gone.
    dispatch::timerSet(timer, dispatch::time(TIME_NOW, 3600 * dispatch::NSEC_PER_SEC), TIME_FOREVER, 0);
    dispatch::sync(queue, [] {});  // an event queued before the reset has run by now
    // Counted after the flush, so only events from the new setting could change it within the 30
    // ms.
    const int before = probe.events;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(probe.events.load(), before);
    dispatch::timerCancel(timer);
    EXPECT_EQ(dispatch::semaphoreWait(probe.cancelled, inMs(longWaitMs)), 0);
    dispatch::release(timer);
    dispatch::release(queue);
}

// ---- after and once ------------------------------------------------------------------

TEST(After, RunsOnTheQueueNotBeforeTheTimeAndInDeadlineOrder)
{
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.test.after");
    Journal journal;
    dispatch::Semaphore *done = dispatch::semaphoreCreate(0);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<double> firstAtMs{-1};
    // Queued in reverse deadline order: 60, 40 and 20 ms, then now.
    dispatch::after(inMs(60), queue, [&] {
        journal.add("c");
        // The block with the last deadline signals done.
        dispatch::semaphoreSignal(done);
    });
    dispatch::after(inMs(40), queue, [&] { journal.add("b"); });
    dispatch::after(inMs(20), queue, [&] {
        firstAtMs = msSince(start);
        EXPECT_EQ(dispatch::currentQueue(), queue);
        journal.add("a");
    });
    dispatch::after(TIME_NOW, queue, [&] { journal.add("now"); });
    ASSERT_EQ(dispatch::semaphoreWait(done, inMs(longWaitMs)), 0);
    // The blocks run in deadline order, not submission order, with the TIME_NOW block first.
    EXPECT_EQ(journal.get(), (std::vector<std::string>{"now", "a", "b", "c"}));
    // The 20 ms block ran no earlier than 19 ms after start.
    EXPECT_GE(firstAtMs.load(), 19.0);
    dispatch::release(done);
    dispatch::release(queue);
}

TEST(Once, RunsExactlyOnceAndEveryCallerSeesItDone)
{
    // A static flag, shared by all 16 threads.
    static dispatch::OnceFlag flag;
    std::atomic<int> runs{0};
    std::atomic<int> sawItDone{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Each thread spins until go, so the calls to once start together.
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            dispatch::once(&flag, [&] {
                // The block sleeps 10 ms, so the other callers arrive while it runs.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++runs;
            });
            // Counted after once returns. Every caller sees runs at 1, so once returns only after
            // the block has finished.
            sawItDone += runs == 1;
        });
    }
    go = true;
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawItDone.load(), 16);
}
