#pragma once
// Internal types shared by the dispatch sources: the object base, queues,
// the elastic worker pool, blocking bookkeeping and time conversion.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Futex.h"

namespace zel::dispatch {

class Object {
public:
    virtual ~Object() = default;
    std::atomic<long> references{1};
    bool immortal = false;  // the global and main queues are never freed
};

namespace detail {

Time now();

// A deadline as a steady_clock time point (steady_clock is CLOCK_MONOTONIC here).
inline std::chrono::steady_clock::time_point toTimePoint(Time t)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(static_cast<int64_t>(t)));
}

// Runs a block, logging (never propagating) anything it throws.
void runBlock(const Block &block, const char *where);

// While alive on a pool worker, the worker counts as blocked, and the pool
// adds a worker if tasks are waiting and no idle worker will take them.
class BlockingScope {
public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope &) = delete;
    BlockingScope &operator=(const BlockingScope &) = delete;

private:
    bool onWorker_;
};

// The elastic pool behind the global queue; serial queues drain on it too.
void poolSubmit(Block block);
bool onPoolWorker();

// A flag that one thread sets once and one other thread waits for: a brief
// spin, then (counted as a blocked pool worker) a sleep on a futex.
class WakeFlag {
public:
    void set()
    {
        if (state_.exchange(set_, std::memory_order_release) == sleeping_) futexWake(state_);
    }

    void wait()
    {
        auto isSet = [this] { return state_.load(std::memory_order_acquire) == set_; };
        if (spinBriefly(isSet)) return;
        BlockingScope blocking;
        uint32_t expected = clear_;
        if (!state_.compare_exchange_strong(expected, sleeping_, std::memory_order_acquire)) return;  // set meanwhile
        while (!isSet()) futexWait(state_, sleeping_, TIME_FOREVER);
    }

private:
    static constexpr uint32_t clear_ = 0, set_ = 1, sleeping_ = 2;
    std::atomic<uint32_t> state_{clear_};
};

// A sync caller's place in a queue's order: when the queue reaches it, the
// queue is handed to the caller, which owns it while its block runs.
struct SyncRequest {
    WakeFlag reached;
    Block block;  // main queue only: run by the main thread's drain
};

struct QueueItem {
    Block block;
    SyncRequest *sync = nullptr;
};

}  // namespace detail

class Queue : public Object {
public:
    enum class Kind { serial, global, main };
    Queue(Kind kind, const char *label) : kind(kind), label(label ? label : "") {}

    const Kind kind;
    const std::string label;

    std::mutex mutex;
    std::deque<detail::QueueItem> items;
    bool scheduled = false;  // owned: a drain is queued or running, or a sync caller runs its block

    // Serial queues: sync callers that found the queue owned with nothing
    // queued wait, like the waiters of a lock, for it to be given up.
    // `freed` counts the times it was (a futex word).
    std::atomic<uint32_t> freed{0};
    std::atomic<uint32_t> freeWaiters{0};  // sleeping on `freed`

    // Main queue only: the wake fd has been written and not yet read.
    bool wakeSignalled = false;
    int wakeFd = -1;
};

namespace detail {
// Sets the calling thread's current serial queue for its lifetime.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(Queue *queue);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;

private:
    Queue *previous_;
};
}  // namespace detail

}  // namespace zel::dispatch
