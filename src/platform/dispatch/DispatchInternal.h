#pragma once
// Internal types shared by the dispatch sources: the object base, queues,
// the elastic worker pool, blocking bookkeeping and time conversion.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "platform/dispatch/Dispatch.h"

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

// Hands the calling thread's sync request to the queue: the drain stops at the
// request and wakes the caller, which then owns the queue while its block runs.
struct SyncRequest {
    std::binary_semaphore reached{0};
    Block block;          // main queue only: run by the main thread's drain
    bool runInPlace = false;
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
    bool scheduled = false;  // a drain is queued or running, or a sync caller owns the queue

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
