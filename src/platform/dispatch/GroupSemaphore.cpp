// Groups and counting semaphores.
#include <utility>
#include <vector>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {

constexpr long timedOut = 49;  // any non-zero value means the deadline passed

class Group : public Object {
public:
    std::mutex mutex;
    std::condition_variable emptied;
    long count = 0;
    std::vector<std::pair<Queue *, Block>> notifications;  // queues retained
};

// The count lives in an atomic so that taking a free semaphore and signalling
// one nobody waits on are single atomic operations. A negative value counts
// the waiters; `wakeups` hands signals to them under the mutex.
class Semaphore : public Object {
public:
    explicit Semaphore(long value) : value(value) {}
    std::atomic<long> value;
    std::mutex mutex;
    std::condition_variable woken;
    long wakeups = 0;
};

namespace {

bool deadlinePassed(Time timeout) { return timeout != TIME_FOREVER && timeout <= detail::now(); }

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
        group->emptied.notify_all();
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
    std::unique_lock lock(group->mutex);
    if (group->count == 0) return 0;
    if (deadlinePassed(timeout)) return timedOut;
    detail::BlockingScope blocking;
    if (timeout == TIME_FOREVER) {
        group->emptied.wait(lock, [group] { return group->count == 0; });
        return 0;
    }
    return group->emptied.wait_until(lock, detail::toTimePoint(timeout), [group] { return group->count == 0; })
               ? 0
               : timedOut;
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
    if (deadlinePassed(timeout)) {
        // One attempt, no waiting.
        long value = semaphore->value.load(std::memory_order_relaxed);
        while (value > 0) {
            if (semaphore->value.compare_exchange_weak(value, value - 1, std::memory_order_acquire))
                return 0;
        }
        return timedOut;
    }
    if (semaphore->value.fetch_sub(1, std::memory_order_acquire) > 0) return 0;

    detail::BlockingScope blocking;
    std::unique_lock lock(semaphore->mutex);
    auto woken = [semaphore] { return semaphore->wakeups > 0; };
    if (timeout == TIME_FOREVER) {
        semaphore->woken.wait(lock, woken);
    } else if (!semaphore->woken.wait_until(lock, detail::toTimePoint(timeout), woken)) {
        // Withdraw from the count, unless a signal already counted on us: then
        // its wake-up is on the way and must be taken.
        long value = semaphore->value.load(std::memory_order_relaxed);
        while (value < 0) {
            if (semaphore->value.compare_exchange_weak(value, value + 1, std::memory_order_relaxed))
                return timedOut;
        }
        semaphore->woken.wait(lock, woken);
    }
    --semaphore->wakeups;
    return 0;
}

long semaphoreSignal(Semaphore *semaphore)
{
    if (!semaphore) {
        ZEL_LOG("no semaphore given");
        return 0;
    }
    if (semaphore->value.fetch_add(1, std::memory_order_release) >= 0) return 0;
    std::unique_lock lock(semaphore->mutex);
    ++semaphore->wakeups;
    semaphore->woken.notify_one();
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
