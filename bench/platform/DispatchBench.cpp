// Costs of the dispatch primitives, in nanoseconds per operation.
// Usage: dispatch_bench [scale]   (scale multiplies the iteration counts; default 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/Dispatch.h"

namespace dispatch = zel::dispatch;

namespace {

template <typename Body>
double nsPerOperation(long operations, Body body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(operations);
}

void report(const char *name, long operations, double ns)
{
    std::printf("%-58s %10.0f ns/op  (%ld ops)\n", name, ns, operations);
}

}  // namespace

int main(int argc, char **argv)
{
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
    dispatch::Queue *queue = dispatch::queueCreate("org.zel.bench.serial");

    {
        const long n = 20000 * scale;
        dispatch::Semaphore *completed = dispatch::semaphoreCreate(0);
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [completed] { dispatch::semaphoreSignal(completed); });
                dispatch::semaphoreWait(completed, dispatch::TIME_FOREVER);
            }
        });
        report("async round trip on a serial queue (async + wait)", n, ns);
        dispatch::release(completed);
    }
    {
        const long n = 1000000 * scale;
        long counter = 0;
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::sync(queue, [&counter] { ++counter; });
        });
        report("sync on an idle serial queue", n, ns);
    }
    {
        // The queue always has an async task in front of the sync, so the sync
        // waits for the drain to reach it and take over.
        const long n = 20000 * scale;
        long counter = 0;
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::async(queue, [&counter] { ++counter; });
                dispatch::sync(queue, [&counter] { ++counter; });
            }
        });
        report("async + sync on a serial queue (sync waits its turn)", n, ns);
    }
    {
        const long n = 20000 * scale;
        dispatch::Semaphore *ping = dispatch::semaphoreCreate(0);
        dispatch::Semaphore *pong = dispatch::semaphoreCreate(0);
        std::thread partner([&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreWait(ping, dispatch::TIME_FOREVER);
                dispatch::semaphoreSignal(pong);
            }
        });
        const double ns = nsPerOperation(2 * n, [&] {
            for (long i = 0; i < n; ++i) {
                dispatch::semaphoreSignal(ping);
                dispatch::semaphoreWait(pong, dispatch::TIME_FOREVER);
            }
        });
        partner.join();
        report("semaphore wait/signal pair between two threads", 2 * n, ns);
        dispatch::release(ping);
        dispatch::release(pong);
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
        report("semaphore wait/signal pair, uncontended", n, ns);
        dispatch::release(lock);
    }
    {
        const long n = 100000 * scale;
        dispatch::Group *group = dispatch::groupCreate();
        const double ns = nsPerOperation(n, [&] {
            for (long i = 0; i < n; ++i) dispatch::groupAsync(group, dispatch::globalQueue(), [] {});
            dispatch::groupWait(group, dispatch::TIME_FOREVER);
        });
        report("group async of an empty task on the global queue", n, ns);
        dispatch::release(group);
    }
    dispatch::release(queue);
    return 0;
}
