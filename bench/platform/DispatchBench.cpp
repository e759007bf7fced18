// Costs of the dispatch primitives, in nanoseconds per operation, each beside
// a bare baseline measured in the same run (two threads passing a turn through
// std::binary_semaphore, a contended std::mutex...) and their ratio: absolute
// figures on a shared machine are noise, ratios much less so.
// Usage: dispatch_bench [scale]   (scale multiplies the iteration counts; default 1)
#include <algorithm>
#include <atomic>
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

template <typename Body>
double nsPerOperation(long operations, Body body)
{
    const auto start = Clock::now();
    body();
    const auto elapsed = Clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(operations);
}

void report(const char *name, double ns, const char *baselineName, double baselineNs)
{
    std::printf("%-52s %9.0f ns   %-40s %9.1f ns   x%.1f\n", name, ns, baselineName, baselineNs, ns / baselineNs);
}

// Runs `body(thread)` on `threads` threads started together; returns the wall time in ns.
template <typename Body>
double onThreads(int threads, Body body)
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
    const auto start = Clock::now();
    go = true;
    for (std::thread &thread : pool) thread.join();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Baselines -----------------------------------------------------------------

// Two threads passing a turn back and forth; ns per round trip (two hand-offs).
double binarySemaphorePingPong(long n)
{
    std::binary_semaphore ping{0}, pong{0};
    std::thread partner([&] {
        for (long i = 0; i < n; ++i) {
            ping.acquire();
            pong.release();
        }
    });
    const double ns = nsPerOperation(n, [&] {
        for (long i = 0; i < n; ++i) {
            ping.release();
            pong.acquire();
        }
    });
    partner.join();
    return ns;
}

// The same with a mutex and a condition variable; ns per round trip.
double conditionVariablePingPong(long n)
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
    const double ns = nsPerOperation(n, [&] {
        for (long i = 0; i < n; ++i) {
            std::unique_lock lock(mutex);
            ++turn;
            changed.notify_one();
            changed.wait(lock, [&] { return turn == 2 * i + 2; });
        }
    });
    partner.join();
    return ns;
}

// `threads` threads each running n trivial blocks under one std::mutex; ns per block.
double contendedMutex(int threads, long n)
{
    std::mutex mutex;
    long counter = 0;
    std::function<void()> block = [&counter] { ++counter; };
    const double ns = onThreads(threads, [&](int) {
        for (long i = 0; i < n; ++i) {
            std::lock_guard lock(mutex);
            block();
        }
    });
    return ns / static_cast<double>(threads * n);
}

}  // namespace

int main(int argc, char **argv)
{
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.bench.serial");

    const long handOffs = 20000 * scale;
    const double pingPong = binarySemaphorePingPong(handOffs);
    const double conditionPingPong = conditionVariablePingPong(handOffs);
    constexpr int contenders = 4;
    const long contendedBlocks = 20000 * scale;
    const double mutexContended = contendedMutex(contenders, contendedBlocks * 10);
    double mutexUncontended = 0;
    {
        const long n = 1000000 * scale;
        std::mutex mutex;
        long counter = 0;
        std::function<void()> block = [&counter] { ++counter; };
        mutexUncontended = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                std::lock_guard lock(mutex);
                block();
            }
        });
    }
    double queuedTask = 0;  // one thread queuing a task and taking it back out
    {
        const long n = 1000000 * scale;
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        queuedTask = nsPerOperation(n, [&] {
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

    std::printf("%-52s %12s   %-40s %12s   %s\n", "figure", "per op", "baseline (same run)", "per op", "ratio");
    std::printf("%-52s %9.0f ns   %-40s %9.1f ns   x%.1f\n", "(mutex + condition variable ping-pong, round trip)",
                conditionPingPong, "binary_semaphore ping-pong, round trip", pingPong, conditionPingPong / pingPong);
    {
        const long n = handOffs;
        dispatch::Semaphore *completed = dispatch::semaphoreCreate(0);
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [completed] { dispatch::semaphoreSignal(completed); });
                dispatch::semaphoreWait(completed, dispatch::TIME_FOREVER);
            }
        });
        report("async round trip on a serial queue (async + wait)", ns, "binary_semaphore ping-pong, round trip",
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
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreSignal(ping);
                dispatch::semaphoreWait(pong, dispatch::TIME_FOREVER);
            }
        });
        partner.join();
        report("semaphore ping-pong between two threads, round trip", ns, "binary_semaphore ping-pong, round trip",
               pingPong);
        dispatch::release(ping);
        dispatch::release(pong);
    }
    {
        // Every telemetry send is such a hop: threads running trivial blocks
        // with sync on one serial queue.
        const long n = contendedBlocks;
        long counter = 0;
        const double ns = onThreads(contenders, [&](int) {
            for (long i = 0; i < n; ++i) dispatch::sync(queue, [&counter] { ++counter; });
        });
        if (counter != contenders * n) std::printf("lost blocks: %ld of %ld ran\n", counter, contenders * n);
        report("4 threads sync on one serial queue, per block", ns / static_cast<double>(contenders * n),
               "4 threads under one std::mutex, per block", mutexContended);
    }
    {
        // Half the blocks arrive by async from the same threads.
        const long n = contendedBlocks;
        long counter = 0;
        const double ns = onThreads(contenders, [&](int) {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [&counter] { ++counter; });
                dispatch::sync(queue, [&counter] { ++counter; });
            }
        });
        if (counter != 2 * contenders * n) std::printf("lost blocks: %ld of %ld ran\n", counter, 2 * contenders * n);
        report("4 threads async + sync on one serial queue, per block", ns / static_cast<double>(2 * contenders * n),
               "4 threads under one std::mutex, per block", mutexContended);
    }
    {
        const long n = 1000000 * scale;
        long counter = 0;
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::sync(queue, [&counter] { ++counter; });
        });
        report("sync on an idle serial queue", ns, "uncontended std::mutex + block", mutexUncontended);
    }
    {
        // The queue always has an async task in front of the sync, so the sync
        // waits for the drain to reach it and take over.
        const long n = handOffs;
        long counter = 0;
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [&counter] { ++counter; });
                dispatch::sync(queue, [&counter] { ++counter; });
            }
        });
        report("async + sync on a serial queue (sync waits its turn)", ns, "binary_semaphore ping-pong, round trip",
               pingPong);
    }
    {
        const long n = 10000000 * scale;
        dispatch::Semaphore *lock = dispatch::semaphoreCreate(1);
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreWait(lock, dispatch::TIME_FOREVER);
                dispatch::semaphoreSignal(lock);
            }
        });
        report("semaphore wait/signal pair, uncontended", ns, "uncontended std::mutex + block", mutexUncontended);
        dispatch::release(lock);
    }
    {
        const long n = 100000 * scale;
        dispatch::Group *group = dispatch::groupCreate();
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::groupAsync(group, dispatch::globalQueue(), [] {});
            dispatch::groupWait(group, dispatch::TIME_FOREVER);
        });
        report("group async of an empty task on the global queue", ns, "task through a mutex-guarded deque",
               queuedTask);
        dispatch::release(group);
    }
    dispatch::release(queue);
    return 0;
}
