// Groups and counting semaphores.
#include <climits>
#include <utility>
#include <vector>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {

constexpr long timedOut = 49;  // any non-zero value means the deadline passed

using detail::futexWait;
using detail::futexWake;
using detail::spinBriefly;

// Enter, leave and notify take the mutex; waiters wait, without it, for
// `emptied` (a futex word counting the times the count fell to zero) to move.
class Group : public Object {
public:
    std::mutex mutex;
    long count = 0;
    std::vector<std::pair<Queue *, Block>> notifications;  // queues retained
    std::atomic<uint32_t> emptied{0};
    std::atomic<uint32_t> sleepers{0};  // waiters asleep on `emptied`
};

// The count lives in an atomic so that taking a free semaphore and signalling
// one nobody waits on are single atomic operations. A negative value counts
// the waiters; signals hand them wake-ups through `wakeups`: its low half
// counts the wake-ups not yet taken (the futex word), its high half the
// waiters asleep on it.
class Semaphore : public Object {
public:
    explicit Semaphore(long value) : value(value) {}
    std::atomic<long> value;
    std::atomic<uint64_t> wakeups{0};
};

constexpr uint64_t oneSleeper = 1ull << 32;

namespace {

bool deadlinePassed(Time timeout) { return timeout != TIME_FOREVER && timeout <= detail::now(); }

// Takes one unit of `value` if it is positive.
bool tryTake(std::atomic<long> &value)
{
    long current = value.load(std::memory_order_relaxed);
    while (current > 0) {
        if (value.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

// Takes one wake-up handed to the semaphore's waiters, if there is one.
bool tryTakeWakeup(Semaphore *semaphore)
{
    uint64_t current = semaphore->wakeups.load(std::memory_order_relaxed);
    while (static_cast<uint32_t>(current) > 0) {
        if (semaphore->wakeups.compare_exchange_weak(current, current - 1, std::memory_order_acquire,
                                                     std::memory_order_relaxed))
            return true;
    }
    return false;
}

// Sleeps on `word` while it holds `expected`, announcing the sleep in
// `sleepers` first so that the waker knows it has to make the system call.
// False when the deadline passed.
bool sleepOn(std::atomic<uint32_t> &word, std::atomic<uint32_t> &sleepers, uint32_t expected, Time deadline)
{
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool inTime = true;
    if (word.load(std::memory_order_seq_cst) == expected) inTime = futexWait(word, expected, deadline);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
    return inTime;
}

}  // namespace

Group *groupCreate() { return new Group; }

void groupEnter(Group *group)
{
    if (!group) {
        ZEL_LOG("no group given");
        return;
    }
    std::unique_lock lock(group->mutex);
    ++group->count;
}

void groupLeave(Group *group)
{
    if (!group) {
        ZEL_LOG("no group given");
        return;
    }
    std::vector<std::pair<Queue *, Block>> notifications;
    {
        std::unique_lock lock(group->mutex);
        if (group->count <= 0) {
            ZEL_LOG("left a group more often than it was entered");
            return;
        }
        if (--group->count > 0) return;
        notifications.swap(group->notifications);
        group->emptied.fetch_add(1, std::memory_order_seq_cst);
        // Still under the lock: a waiter may free the group as soon as it
        // sees `emptied` move.
        if (group->sleepers.load(std::memory_order_seq_cst) > 0) futexWake(group->emptied, INT_MAX);
    }
    for (auto &[queue, block] : notifications) {
        async(queue, std::move(block));
        release(queue);
    }
}

void groupAsync(Group *group, Queue *queue, Block block)
{
    if (!group || !queue) {
        ZEL_LOG("no group or no queue given");
        return;
    }
    groupEnter(group);
    retain(group);
    async(queue, [group, block = std::move(block)] {
        detail::runBlock(block, "group task");
        groupLeave(group);
        release(group);
    });
}

long groupWait(Group *group, Time timeout)
{
    if (!group) {
        ZEL_LOG("no group given");
        return 0;
    }
    uint32_t epoch;
    {
        std::unique_lock lock(group->mutex);
        if (group->count == 0) return 0;
        if (deadlinePassed(timeout)) return timedOut;
        epoch = group->emptied.load(std::memory_order_relaxed);
    }
    auto done = [group, epoch] { return group->emptied.load(std::memory_order_acquire) != epoch; };
    // The leave that emptied the group holds its mutex until its wake-up is
    // over: taking it once before returning lets the caller free the group.
    auto finished = [group] {
        std::unique_lock lock(group->mutex);
        return 0L;
    };
    if (spinBriefly(done)) return finished();
    detail::BlockingScope blocking;
    for (;;) {
        const bool inTime = sleepOn(group->emptied, group->sleepers, epoch, timeout);
        if (done()) return finished();
        if (!inTime) return timedOut;
    }
}

void groupNotify(Group *group, Queue *queue, Block block)
{
    if (!group || !queue) {
        ZEL_LOG("no group or no queue given");
        return;
    }
    {
        std::unique_lock lock(group->mutex);
        if (group->count > 0) {
            retain(queue);
            group->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    async(queue, std::move(block));
}

Semaphore *semaphoreCreate(long value)
{
    if (value < 0) {
        ZEL_LOG("a semaphore can't start with a negative count (%ld)", value);
        return nullptr;
    }
    return new Semaphore(value);
}

long semaphoreWait(Semaphore *semaphore, Time timeout)
{
    if (!semaphore) {
        ZEL_LOG("no semaphore given");
        return timedOut;
    }
    if (tryTake(semaphore->value)) return 0;
    if (deadlinePassed(timeout)) return timedOut;  // one attempt, no waiting
    // A signal that comes within a moment is taken without counting as a waiter.
    if (spinBriefly([semaphore] { return tryTake(semaphore->value); })) return 0;
    if (semaphore->value.fetch_sub(1, std::memory_order_acquire) > 0) return 0;

    // Counted as a waiter: a signal will hand over a wake-up.
    if (spinBriefly([semaphore] { return tryTakeWakeup(semaphore); })) return 0;
    detail::BlockingScope blocking;
    for (;;) {
        if (tryTakeWakeup(semaphore)) return 0;
        const uint64_t seen = semaphore->wakeups.fetch_add(oneSleeper, std::memory_order_seq_cst) + oneSleeper;
        bool inTime = true;
        if (static_cast<uint32_t>(seen) == 0) inTime = futexWait(detail::lowHalf(semaphore->wakeups), 0, timeout);
        semaphore->wakeups.fetch_sub(oneSleeper, std::memory_order_relaxed);
        if (inTime) continue;
        // Withdraw from the count, unless a signal already counted on us: then
        // its wake-up is on the way and must be taken.
        long value = semaphore->value.load(std::memory_order_relaxed);
        while (value < 0) {
            if (semaphore->value.compare_exchange_weak(value, value + 1, std::memory_order_relaxed))
                return timedOut;
        }
        timeout = TIME_FOREVER;
    }
}

long semaphoreSignal(Semaphore *semaphore)
{
    if (!semaphore) {
        ZEL_LOG("no semaphore given");
        return 0;
    }
    if (semaphore->value.fetch_add(1, std::memory_order_release) >= 0) return 0;
    // One operation hands over the wake-up and tells whether a waiter sleeps.
    if (semaphore->wakeups.fetch_add(1, std::memory_order_seq_cst) >= oneSleeper)
        futexWake(detail::lowHalf(semaphore->wakeups));
    return 1;
}

}  // namespace zel::dispatch

namespace zel::dispatch {

// Per-kind overloads, for callers that only see the forward declarations.
void retain(Queue *queue) { retain(static_cast<Object *>(queue)); }
void retain(Group *group) { retain(static_cast<Object *>(group)); }
void retain(Semaphore *semaphore) { retain(static_cast<Object *>(semaphore)); }
void release(Queue *queue) { release(static_cast<Object *>(queue)); }
void release(Group *group) { release(static_cast<Object *>(group)); }
void release(Semaphore *semaphore) { release(static_cast<Object *>(semaphore)); }

}  // namespace zel::dispatch
