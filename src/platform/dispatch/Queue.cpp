// Queues: serial queues draining on the worker pool, the global queue, and the
// main queue drained by the main thread's run loop. Also time, reference
// counting and `once`.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {
namespace {

// How many tasks a serial queue runs before giving its worker back to the
// pool, so that one busy queue cannot hold a worker for ever.
constexpr int drainBatch = 32;

thread_local Queue *tlsCurrentQueue = nullptr;

void drainSerial(Queue *queue);

// Called with the queue's mutex held and `scheduled` set; the drain owns one
// reference to the queue.
void scheduleDrain(Queue *queue)
{
    detail::poolSubmit([queue] { drainSerial(queue); });
}

// The owner of a serial queue (a drain between tasks, or a sync caller after
// its block) passes it on, with the owner's reference, mutex held and
// `lock` released on return:
//   - nothing queued: the queue is free; one sync caller waiting for that is
//     woken, like the waiter of a lock;
//   - a sync request first: its caller gets the queue directly (no pool worker
//     in between);
//   - tasks first: a drain, unless the caller is a drain and will go on.
// Returns true when the calling drain should run the next task itself.
bool passOn(Queue *queue, std::unique_lock<std::mutex> &lock, bool callerDrains)
{
    if (queue->items.empty()) {
        queue->scheduled = false;
        queue->freed.fetch_add(1, std::memory_order_seq_cst);
        const bool wake = queue->freeWaiters.load(std::memory_order_seq_cst) > 0;
        lock.unlock();
        if (wake) detail::futexWake(queue->freed);
        release(queue);
        return false;
    }
    detail::SyncRequest *request = queue->items.front().sync;
    if (request) {
        queue->items.pop_front();
        lock.unlock();
        request->reached.set();  // the caller now owns the queue and the reference
        return false;
    }
    if (callerDrains) return true;
    scheduleDrain(queue);
    lock.unlock();
    return false;
}

void drainSerial(Queue *queue)
{
    detail::CurrentQueueScope current(queue);
    for (int ran = 0; ran < drainBatch; ++ran) {
        std::unique_lock lock(queue->mutex);
        if (!passOn(queue, lock, true)) return;
        Block block = std::move(queue->items.front().block);
        queue->items.pop_front();
        lock.unlock();
        detail::runBlock(block, queue->label.c_str());
    }
    // Give the worker back to the pool; the queue drains on.
    std::unique_lock lock(queue->mutex);
    if (passOn(queue, lock, true)) {
        scheduleDrain(queue);
        lock.unlock();
    }
}

// How long a sync caller waits, like a lock's waiter, for a queue owned by
// another caller before it takes a place in the queue's order: bounds how
// long it can be overtaken by callers that keep finding the queue free.
constexpr Time freeWaitLimit = 2 * NSEC_PER_MSEC;

// Makes the calling thread the owner of serial `queue` (with one reference),
// after everything queued before the call. A free queue is taken at once. A
// queue with tasks queued is joined in order: the owner hands it over when
// the caller's turn comes. A queue owned by another sync caller (or by a
// drain running its last task) is waited for like a lock: spin briefly, then
// sleep until it is freed, then try again; so a contended queue changes hands
// at about the cost of a contended lock, with no wake-up per hand-over.
void takeSerialQueue(Queue *queue)
{
    Time waitingSince = 0;
    std::unique_lock lock(queue->mutex);
    for (;;) {
        if (!queue->scheduled && queue->items.empty()) {
            queue->scheduled = true;
            retain(queue);
            return;
        }
        bool joinInOrder = !queue->items.empty();
        if (!joinInOrder) {
            const Time now = detail::now();
            if (!waitingSince) waitingSince = now;
            joinInOrder = now - waitingSince >= freeWaitLimit;
        }
        if (joinInOrder) {
            detail::SyncRequest request;
            queue->items.push_back(detail::QueueItem{nullptr, &request});
            lock.unlock();
            request.reached.wait();
            return;
        }
        const uint32_t freed = queue->freed.load(std::memory_order_relaxed);
        lock.unlock();
        auto wasFreed = [queue, freed] { return queue->freed.load(std::memory_order_acquire) != freed; };
        if (!detail::spinBriefly(wasFreed)) {
            detail::BlockingScope blocking;
            queue->freeWaiters.fetch_add(1, std::memory_order_seq_cst);
            if (!wasFreed()) detail::futexWait(queue->freed, freed, waitingSince + freeWaitLimit);
            queue->freeWaiters.fetch_sub(1, std::memory_order_relaxed);
        }
        lock.lock();
    }
}

Queue *makeMainQueue()
{
    auto *queue = new Queue(Queue::Kind::main, "main-thread");
    queue->immortal = true;
    queue->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (queue->wakeFd < 0) ZEL_LOG("couldn't create the main queue's wake fd: %s", std::strerror(errno));
    return queue;
}

void signalMainWake(Queue *queue)
{
    if (queue->wakeSignalled || queue->wakeFd < 0) return;
    queue->wakeSignalled = true;
    uint64_t one = 1;
    if (write(queue->wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        ZEL_LOG("couldn't wake the main queue: %s", std::strerror(errno));
}

bool checkQueue(Queue *queue, const char *function)
{
    if (queue) return true;
    ZEL_LOG_IN(function, "no queue given");
    return false;
}

}  // namespace

namespace detail {

Time now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Time>(ts.tv_sec) * NSEC_PER_SEC + static_cast<Time>(ts.tv_nsec);
}

void runBlock(const Block &block, const char *where)
{
    if (!block) return;
    try {
        block();
    } catch (const std::exception &e) {
        ZEL_LOG("a task on %s threw: %s", where, e.what());
    } catch (...) {
        ZEL_LOG("a task on %s threw", where);
    }
}

CurrentQueueScope::CurrentQueueScope(Queue *queue) : previous_(tlsCurrentQueue) { tlsCurrentQueue = queue; }

CurrentQueueScope::~CurrentQueueScope() { tlsCurrentQueue = previous_; }

}  // namespace detail

Time time(Time when, int64_t deltaNs)
{
    if (when == TIME_FOREVER) return TIME_FOREVER;
    const Time base = when == TIME_NOW ? detail::now() : when;
    if (deltaNs >= 0) {
        const Time delta = static_cast<Time>(deltaNs);
        if (base >= TIME_FOREVER - delta) return TIME_FOREVER;
        return base + delta;
    }
    const Time back = static_cast<Time>(-(deltaNs + 1)) + 1;
    // Earlier than the clock's origin: the earliest time that is not TIME_NOW.
    return base > back ? base - back : 1;
}

void retain(Object *object)
{
    if (!object) return;
    object->references.fetch_add(1, std::memory_order_relaxed);
}

void release(Object *object)
{
    if (!object || object->immortal) return;
    const long before = object->references.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        delete object;
    } else if (before <= 0) {
        ZEL_LOG("released a dispatch object that was already freed");
    }
}

Queue *queueCreate(const char *label) { return new Queue(Queue::Kind::serial, label); }

Queue *globalQueue()
{
    static Queue *queue = [] {
        auto *q = new Queue(Queue::Kind::global, "global-default");
        q->immortal = true;
        return q;
    }();
    return queue;
}

Queue *mainQueue()
{
    static Queue *queue = makeMainQueue();
    return queue;
}

const char *queueLabel(Queue *queue)
{
    if (!checkQueue(queue, __func__)) return "";
    return queue->label.c_str();
}

Queue *currentQueue() { return tlsCurrentQueue; }

void async(Queue *queue, Block block)
{
    if (!checkQueue(queue, __func__)) return;
    switch (queue->kind) {
    case Queue::Kind::global:
        detail::poolSubmit(std::move(block));
        return;
    case Queue::Kind::main: {
        std::unique_lock lock(queue->mutex);
        queue->items.push_back(detail::QueueItem{std::move(block), nullptr});
        signalMainWake(queue);
        return;
    }
    case Queue::Kind::serial: {
        std::unique_lock lock(queue->mutex);
        queue->items.push_back(detail::QueueItem{std::move(block), nullptr});
        if (!queue->scheduled) {
            queue->scheduled = true;
            retain(queue);
            scheduleDrain(queue);
        }
        return;
    }
    }
}

void asyncF(Queue *queue, void *context, Function function)
{
    if (!function) {
        ZEL_LOG("no function given");
        return;
    }
    async(queue, [context, function] { function(context); });
}

void sync(Queue *queue, Block block)
{
    if (!checkQueue(queue, __func__)) return;
    if (queue->kind != Queue::Kind::global && queue == tlsCurrentQueue)
        ZEL_LOG("sync onto the queue \"%s\" from a task on that same queue will never return", queue->label.c_str());

    if (queue->kind == Queue::Kind::global) {
        // Nothing to wait for: run it here, outside any serial queue.
        detail::CurrentQueueScope current(nullptr);
        detail::runBlock(block, queue->label.c_str());
        return;
    }

    if (queue->kind == Queue::Kind::main) {
        // Main queue tasks must run on the main thread: the drain runs it.
        detail::SyncRequest request;
        request.block = std::move(block);
        {
            std::unique_lock lock(queue->mutex);
            queue->items.push_back(detail::QueueItem{nullptr, &request});
            signalMainWake(queue);
        }
        request.reached.wait();
        return;
    }

    takeSerialQueue(queue);
    {
        detail::CurrentQueueScope current(queue);
        detail::runBlock(block, queue->label.c_str());
    }
    std::unique_lock lock(queue->mutex);
    passOn(queue, lock, false);
}

void syncF(Queue *queue, void *context, Function function)
{
    if (!function) {
        ZEL_LOG("no function given");
        return;
    }
    sync(queue, [context, function] { function(context); });
}

void once(OnceFlag *flag, const Block &block)
{
    if (!flag) {
        ZEL_LOG("no once flag given");
        return;
    }
    std::call_once(*flag, [&block] { detail::runBlock(block, "once"); });
}

int drainMainQueue()
{
    Queue *queue = mainQueue();
    size_t count;
    {
        std::unique_lock lock(queue->mutex);
        if (queue->wakeSignalled) {
            uint64_t value;
            if (read(queue->wakeFd, &value, sizeof value) < 0 && errno != EAGAIN)
                ZEL_LOG("couldn't read the main queue's wake fd: %s", std::strerror(errno));
            queue->wakeSignalled = false;
        }
        count = queue->items.size();
    }
    // Tasks are taken one at a time, so a nested drain (a task turning the run
    // loop) continues in order with what this one has not run yet.
    detail::CurrentQueueScope current(queue);
    int ran = 0;
    for (size_t i = 0; i < count; ++i) {
        detail::QueueItem item;
        {
            std::unique_lock lock(queue->mutex);
            if (queue->items.empty()) break;
            item = std::move(queue->items.front());
            queue->items.pop_front();
        }
        if (item.sync) {
            detail::runBlock(item.sync->block, queue->label.c_str());
            item.sync->reached.set();
        } else {
            detail::runBlock(item.block, queue->label.c_str());
        }
        ++ran;
    }
    return ran;
}

int mainQueueWakeFd() { return mainQueue()->wakeFd; }

}  // namespace zel::dispatch
