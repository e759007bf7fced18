// Costs of the dispatch primitives, in nanoseconds per operation, each beside
// a bare baseline measured in the same run (two threads passing a turn through
// std::binary_semaphore, a contended std::mutex...) and their ratio: absolute
// figures on a shared machine are noise, ratios much less so. Each figure also
// shows how often a thread went to sleep per operation (voluntary context
// switches of the process), which a loaded machine disturbs much less.
// Usage: dispatch_bench [scale]   (scale multiplies the iteration counts; default 1)
#include <algorithm>
#include <atomic>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace dispatch = zel::dispatch;

namespace {

using Clock = std::chrono::steady_clock;

// Voluntary context switches of the whole process so far (threads that ended included).
long sleepsSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// A cost per operation: wall time and sleeps.
struct Cost {
    double ns = 0;
    double sleeps = 0;
};

template <typename Body>
Cost perOperation(long operations, Body body)
{
    const long sleeps = sleepsSoFar();
    const auto start = Clock::now();
    body();
    const auto elapsed = Clock::now() - start;
    return Cost{std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(operations),
                static_cast<double>(sleepsSoFar() - sleeps) / static_cast<double>(operations)};
}

void report(const char *name, Cost cost, const char *baselineName, Cost baseline)
{
    std::printf("%-52s %9.0f ns %5.2f   %-40s %9.1f ns %5.2f   x%.1f\n", name, cost.ns, cost.sleeps, baselineName,
                baseline.ns, baseline.sleeps, cost.ns / baseline.ns);
}

// Runs `body(thread)` on `threads` threads started together; the cost per
// operation for `operations` operations in all.
template <typename Body>
Cost onThreads(int threads, long operations, Body body)
{
    std::vector<std::thread> pool;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            body(t);
        });
    while (ready.load() < threads) std::this_thread::yield();
    return perOperation(operations, [&] {
        go = true;
        for (std::thread &thread : pool) thread.join();
    });
}

// Baselines -----------------------------------------------------------------

// Two threads passing a turn back and forth; ns per round trip (two hand-offs).
Cost binarySemaphorePingPong(long n)
{
    std::binary_semaphore ping{0}, pong{0};
    std::thread partner([&] {
        for (long i = 0; i < n; ++i) {
            ping.acquire();
            pong.release();
        }
    });
    const Cost cost = perOperation(n, [&] {
        for (long i = 0; i < n; ++i) {
            ping.release();
            pong.acquire();
        }
    });
    partner.join();
    return cost;
}

// The same with a mutex and a condition variable; ns per round trip.
Cost conditionVariablePingPong(long n)
{
    std::mutex mutex;
    std::condition_variable changed;
    long turn = 0;  // even: the partner's turn, odd: ours
    std::thread partner([&] {
        for (long i = 0; i < n; ++i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return turn == 2 * i + 1; });
            ++turn;
            changed.notify_one();
        }
    });
    const Cost cost = perOperation(n, [&] {
        for (long i = 0; i < n; ++i) {
            std::unique_lock lock(mutex);
            ++turn;
            changed.notify_one();
            changed.wait(lock, [&] { return turn == 2 * i + 2; });
        }
    });
    partner.join();
    return cost;
}

// `threads` threads each running n trivial blocks under one std::mutex; ns per block.
Cost contendedMutex(int threads, long n)
{
    std::mutex mutex;
    long counter = 0;
    std::function<void()> block = [&counter] { ++counter; };
    return onThreads(threads, threads * n, [&](int) {
        for (long i = 0; i < n; ++i) {
            std::lock_guard lock(mutex);
            block();
        }
    });
}

}  // namespace

int main(int argc, char **argv)
{
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.bench.serial");

    const long handOffs = 20000 * scale;
    const Cost pingPong = binarySemaphorePingPong(handOffs);
    const Cost conditionPingPong = conditionVariablePingPong(handOffs);
    constexpr int contenders = 4;
    const long contendedBlocks = 20000 * scale;
    const Cost mutexContended = contendedMutex(contenders, contendedBlocks * 10);
    Cost mutexUncontended;
    {
        const long n = 1000000 * scale;
        std::mutex mutex;
        long counter = 0;
        std::function<void()> block = [&counter] { ++counter; };
        mutexUncontended = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                std::lock_guard lock(mutex);
                block();
            }
        });
    }
    Cost queuedTask;  // one thread queuing a task and taking it back out
    {
        const long n = 1000000 * scale;
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        queuedTask = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                {
                    std::lock_guard lock(mutex);
                    tasks.push_back([] {});
                }
                std::function<void()> task;
                {
                    std::lock_guard lock(mutex);
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
                task();
            }
        });
    }

    std::printf("%-52s %18s   %-40s %18s   %s\n", "figure", "per op  sleeps", "baseline (same run)",
                "per op  sleeps", "ratio");
    report("(mutex + condition variable ping-pong, round trip)", conditionPingPong,
           "binary_semaphore ping-pong, round trip", pingPong);
    {
        const long n = handOffs;
        dispatch::Semaphore *completed = dispatch::semaphoreCreate(0);
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [completed] { dispatch::semaphoreSignal(completed); });
                dispatch::semaphoreWait(completed, dispatch::TIME_FOREVER);
            }
        });
        report("async round trip on a serial queue (async + wait)", cost, "binary_semaphore ping-pong, round trip",
               pingPong);
        dispatch::release(completed);
    }
    {
        const long n = handOffs;
        dispatch::Semaphore *ping = dispatch::semaphoreCreate(0);
        dispatch::Semaphore *pong = dispatch::semaphoreCreate(0);
        std::thread partner([&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreWait(ping, dispatch::TIME_FOREVER);
                dispatch::semaphoreSignal(pong);
            }
        });
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreSignal(ping);
                dispatch::semaphoreWait(pong, dispatch::TIME_FOREVER);
            }
        });
        partner.join();
        report("semaphore ping-pong between two threads, round trip", cost, "binary_semaphore ping-pong, round trip",
               pingPong);
        dispatch::release(ping);
        dispatch::release(pong);
    }
    {
        // Every telemetry send is such a hop: threads running trivial blocks
        // with sync on one serial queue.
        const long n = contendedBlocks;
        long counter = 0;
        const Cost cost = onThreads(contenders, contenders * n, [&](int) {
            for (long i = 0; i < n; ++i) dispatch::sync(queue, [&counter] { ++counter; });
        });
        if (counter != contenders * n) std::printf("lost blocks: %ld of %ld ran\n", counter, contenders * n);
        report("4 threads sync on one serial queue, per block", cost, "4 threads under one std::mutex, per block",
               mutexContended);
    }
    {
        // Half the blocks arrive by async from the same threads.
        const long n = contendedBlocks;
        long counter = 0;
        const Cost cost = onThreads(contenders, 2 * contenders * n, [&](int) {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [&counter] { ++counter; });
                dispatch::sync(queue, [&counter] { ++counter; });
            }
        });
        if (counter != 2 * contenders * n) std::printf("lost blocks: %ld of %ld ran\n", counter, 2 * contenders * n);
        report("4 threads async + sync on one serial queue, per block", cost,
               "4 threads under one std::mutex, per block", mutexContended);
    }
    {
        const long n = 1000000 * scale;
        long counter = 0;
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::sync(queue, [&counter] { ++counter; });
        });
        report("sync on an idle serial queue", cost, "uncontended std::mutex + block", mutexUncontended);
    }
    {
        // The queue always has an async task in front of the sync, so the sync
        // waits for the drain to reach it and take over.
        const long n = handOffs;
        long counter = 0;
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [&counter] { ++counter; });
                dispatch::sync(queue, [&counter] { ++counter; });
            }
        });
        report("async + sync on a serial queue (sync waits its turn)", cost, "binary_semaphore ping-pong, round trip",
               pingPong);
    }
    {
        const long n = 10000000 * scale;
        dispatch::Semaphore *lock = dispatch::semaphoreCreate(1);
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreWait(lock, dispatch::TIME_FOREVER);
                dispatch::semaphoreSignal(lock);
            }
        });
        report("semaphore wait/signal pair, uncontended", cost, "uncontended std::mutex + block", mutexUncontended);
        dispatch::release(lock);
    }
    {
        const long n = 100000 * scale;
        dispatch::Group *group = dispatch::groupCreate();
        const Cost cost = perOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::groupAsync(group, dispatch::globalQueue(), [] {});
            dispatch::groupWait(group, dispatch::TIME_FOREVER);
        });
        report("group async of an empty task on the global queue", cost, "task through a mutex-guarded deque",
               queuedTask);
        dispatch::release(group);
    }
    dispatch::release(queue);
    return 0;
}
