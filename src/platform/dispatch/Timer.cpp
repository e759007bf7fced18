// Timer sources and `after`, served by one timer thread.
//
// The timer thread keeps a heap of deadlines. When a timer's deadline comes,
// the thread submits one event run to the timer's queue and schedules the next
// deadline; while a run is still queued or running, further deadlines are
// folded into one more run after it, so events of one timer never overlap.
// Leeway is accepted; deadlines are served as early as the thread wakes, which
// stays within any leeway.
#include <pthread.h>

#include <queue>
#include <thread>
#include <vector>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {

class TimerSource : public Object {
public:
    explicit TimerSource(Queue *queue) : queue(queue) { retain(queue); }
    ~TimerSource() override { release(queue); }

    Queue *const queue;
    // Everything below is guarded by the timer thread's mutex.
    Time start = TIME_FOREVER;
    uint64_t interval = 0;
    uint64_t leeway = 0;
    std::shared_ptr<const Block> handler;
    Block cancelHandler;
    uint64_t generation = 0;  // bumped by set and cancel: older heap entries are stale
    bool resumed = false;
    bool cancelled = false;
    bool inFlight = false;     // an event run is queued or running
    bool firePending = false;  // a deadline passed while a run was in flight
};

namespace {

struct Entry {
    Time deadline;
    uint64_t sequence;
    TimerSource *timer;  // retained; or nullptr for `after`
    uint64_t generation;
    Queue *queue;  // `after` only, retained
    Block block;   // `after` only
};

struct Later {
    bool operator()(const Entry &a, const Entry &b) const
    {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
};

class TimerThread {
public:
    TimerThread()
    {
        try {
            std::thread([this] { threadMain(); }).detach();
        } catch (const std::exception &e) {
            ZEL_LOG("couldn't start the timer thread: %s", e.what());
        }
    }

    std::mutex mutex;

    // With mutex held.
    void scheduleLocked(TimerSource *timer, Time deadline)
    {
        retain(timer);
        pushLocked(Entry{deadline, 0, timer, timer->generation, nullptr, nullptr});
    }

    void scheduleAfter(Time deadline, Queue *queue, Block &&block)
    {
        std::unique_lock lock(mutex);
        retain(queue);
        pushLocked(Entry{deadline, 0, nullptr, 0, queue, std::move(block)});
    }

    // With mutex held: submit one event run (the timer is retained for it).
    void submitEventLocked(TimerSource *timer)
    {
        timer->inFlight = true;
        retain(timer);
        async(timer->queue, [this, timer] { runEvent(timer); });
    }

    // With mutex held: cancelled and nothing in flight.
    void submitCancelLocked(TimerSource *timer)
    {
        retain(timer);
        async(timer->queue, [timer, handler = std::move(timer->cancelHandler)] {
            detail::runBlock(handler, "timer cancel handler");
            release(timer);
        });
        timer->cancelHandler = nullptr;
    }

private:
    void pushLocked(Entry &&entry)
    {
        entry.sequence = ++sequence_;
        const bool earliest = heap_.empty() || entry.deadline < heap_.top().deadline;
        heap_.push(std::move(entry));
        if (earliest) wake_.notify_one();
    }

    void runEvent(TimerSource *timer)
    {
        std::shared_ptr<const Block> handler;
        {
            std::unique_lock lock(mutex);
            if (!timer->cancelled) handler = timer->handler;
        }
        if (handler) detail::runBlock(*handler, "timer event handler");
        {
            std::unique_lock lock(mutex);
            timer->inFlight = false;
            if (timer->cancelled) {
                submitCancelLocked(timer);
            } else if (timer->firePending) {
                timer->firePending = false;
                submitEventLocked(timer);
            }
        }
        release(timer);
    }

    void fireLocked(Entry &entry, Time now)
    {
        TimerSource *timer = entry.timer;
        if (timer->cancelled || !timer->resumed || entry.generation != timer->generation) return;
        const uint64_t interval = timer->interval;
        if (interval != 0 && interval != TIME_FOREVER) {
            Time next = entry.deadline + interval;
            if (next <= now) next += ((now - next) / interval + 1) * interval;  // skip missed periods
            scheduleLocked(timer, next);
        }
        if (timer->inFlight) {
            timer->firePending = true;
        } else {
            submitEventLocked(timer);
        }
    }

    void threadMain()
    {
        pthread_setname_np(pthread_self(), "zel.dispatch.tmr");
        std::unique_lock lock(mutex);
        std::vector<Entry> due;
        for (;;) {
            if (heap_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const Time deadline = heap_.top().deadline;
            const Time now = detail::now();
            if (deadline > now) {
                wake_.wait_until(lock, detail::toTimePoint(deadline));
                continue;
            }
            while (!heap_.empty() && heap_.top().deadline <= now) {
                due.push_back(std::move(const_cast<Entry &>(heap_.top())));
                heap_.pop();
            }
            for (Entry &entry : due) {
                if (entry.timer) fireLocked(entry, now);
            }
            lock.unlock();
            // Releasing may free a timer, and submitting may spawn workers:
            // both happen outside the lock.
            for (Entry &entry : due) {
                if (entry.timer) {
                    release(entry.timer);
                } else {
                    async(entry.queue, std::move(entry.block));
                    release(entry.queue);
                }
            }
            due.clear();
            lock.lock();
        }
    }

    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
    uint64_t sequence_ = 0;
};

TimerThread &timerThread()
{
    static TimerThread *instance = new TimerThread;  // never destroyed, like its thread
    return *instance;
}

bool checkTimer(TimerSource *timer, const char *function)
{
    if (timer) return true;
    ZEL_LOG_IN(function, "no timer given");
    return false;
}

}  // namespace

TimerSource *timerCreate(Queue *queue)
{
    if (!queue) {
        ZEL_LOG("no queue given");
        return nullptr;
    }
    return new TimerSource(queue);
}

void timerSet(TimerSource *timer, Time start, uint64_t intervalNs, uint64_t leewayNs)
{
    if (!checkTimer(timer, __func__)) return;
    TimerThread &thread = timerThread();
    std::unique_lock lock(thread.mutex);
    if (timer->cancelled) return;
    timer->start = start == TIME_NOW ? detail::now() : start;
    timer->interval = intervalNs;
    timer->leeway = leewayNs;
    timer->firePending = false;  // firings under the old setting are void
    ++timer->generation;
    if (timer->resumed && timer->start != TIME_FOREVER) thread.scheduleLocked(timer, timer->start);
}

void timerSetEventHandler(TimerSource *timer, Block handler)
{
    if (!checkTimer(timer, __func__)) return;
    auto shared = handler ? std::make_shared<const Block>(std::move(handler)) : nullptr;
    std::unique_lock lock(timerThread().mutex);
    timer->handler = std::move(shared);
}

void timerSetCancelHandler(TimerSource *timer, Block handler)
{
    if (!checkTimer(timer, __func__)) return;
    std::unique_lock lock(timerThread().mutex);
    if (timer->cancelled && !timer->cancelHandler) {
        ZEL_LOG("the timer is already cancelled; its cancel handler is not replaced");
        return;
    }
    timer->cancelHandler = std::move(handler);
}

void timerResume(TimerSource *timer)
{
    if (!checkTimer(timer, __func__)) return;
    TimerThread &thread = timerThread();
    std::unique_lock lock(thread.mutex);
    if (timer->resumed) {
        ZEL_LOG("the timer is already running");
        return;
    }
    timer->resumed = true;
    if (!timer->cancelled && timer->start != TIME_FOREVER) thread.scheduleLocked(timer, timer->start);
}

void timerCancel(TimerSource *timer)
{
    if (!checkTimer(timer, __func__)) return;
    TimerThread &thread = timerThread();
    std::unique_lock lock(thread.mutex);
    if (timer->cancelled) return;
    timer->cancelled = true;
    ++timer->generation;
    if (!timer->inFlight) thread.submitCancelLocked(timer);
}

bool timerIsCancelled(TimerSource *timer)
{
    if (!checkTimer(timer, __func__)) return false;
    std::unique_lock lock(timerThread().mutex);
    return timer->cancelled;
}

void after(Time when, Queue *queue, Block block)
{
    if (!queue) {
        ZEL_LOG("no queue given");
        return;
    }
    if (when == TIME_FOREVER) {
        ZEL_LOG("a task for the end of time never runs");
        return;
    }
    if (when == TIME_NOW || when <= detail::now()) {
        async(queue, std::move(block));
        return;
    }
    timerThread().scheduleAfter(when, queue, std::move(block));
}

}  // namespace zel::dispatch

namespace zel::dispatch {

void retain(TimerSource *timer) { retain(static_cast<Object *>(timer)); }
void release(TimerSource *timer) { release(static_cast<Object *>(timer)); }

}  // namespace zel::dispatch
