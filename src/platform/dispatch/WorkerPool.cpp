// The elastic worker pool behind the global queue.
//
// Tasks on the global queue may block for a long time (chains waiting on the
// groups of the chains they depend on, node claims waiting on semaphores), so a
// fixed pool could starve: every worker waiting for a task that no worker is
// free to run. The pool therefore keeps one running worker per core: it adds
// a worker
//   - at once, when a task is queued or a worker blocks (semaphore, group or
//     sync wait) while tasks wait that no idle worker will take and fewer
//     workers than cores are running (the others being blocked), and
//   - after a short delay, when tasks are waiting, no worker is idle and no
//     worker has taken a task for that long (all busy with long tasks),
// up to a generous cap. Workers beyond the base count exit once they have been
// idle for a while.
//
// Hand-offs are what the program does most (every chain of every event is a
// task), so an idle worker first spins briefly on the queue's size and then
// parks on a futex of its own; a task wakes one parked worker unless a woken
// or new worker is already coming for it.
#include <pthread.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {
namespace {

using detail::futexWait;
using detail::futexWake;
using detail::spinBriefly;
using Clock = std::chrono::steady_clock;

// More than the deepest pile-up of blocked tasks we expect (hundreds of chains
// waiting on groups), far below the process limit.
constexpr int maximumWorkers = 1024;
constexpr auto busyDelay = std::chrono::milliseconds(4);
constexpr auto monitorTick = std::chrono::milliseconds(2);

thread_local bool tlsOnWorker = false;

// A worker's parking place: the pool sets `woken` (and wakes the futex) when
// it hands the worker work, or asks it to look again.
struct Parking {
    std::atomic<uint32_t> woken{0};
};

class WorkerPool {
public:
    WorkerPool()
    {
        baseWorkers_ = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
        try {
            std::thread([this] { monitorMain(); }).detach();
        } catch (const std::exception &e) {
            ZEL_LOG("couldn't start the worker pool monitor: %s", e.what());
        }
    }

    void submit(Block &&block)
    {
        Parking *wake = nullptr;
        {
            std::unique_lock lock(mutex_);
            items_.push_back(std::move(block));
            queued_.store(items_.size(), std::memory_order_seq_cst);
            wake = provideLocked();
        }
        if (wake) futexWake(wake->woken);
    }

    // Called when a pool worker is about to sleep in a wait. Cheap unless tasks
    // are queued: then a parked worker is woken, or a new one started, so the
    // tasks do not wait behind the sleeping one.
    void enterBlocked()
    {
        blocked_.fetch_add(1, std::memory_order_seq_cst);
        if (queued_.load(std::memory_order_seq_cst) == 0) return;
        Parking *wake = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake = provideLocked();
        }
        if (wake) futexWake(wake->woken);
    }

    void leaveBlocked() { blocked_.fetch_sub(1, std::memory_order_relaxed); }

    PoolStats stats()
    {
        std::unique_lock lock(mutex_);
        return PoolStats{workers_, idle_, blocked_.load(std::memory_order_relaxed), static_cast<int>(items_.size())};
    }

    void setIdleTimeout(uint64_t ns)
    {
        std::vector<Parking *> parked;
        {
            std::unique_lock lock(mutex_);
            idleTimeout_ = std::chrono::nanoseconds(ns);
            // Every parked worker looks again, with the new time-out.
            parked.swap(parked_);
            for (Parking *p : parked) p->woken.store(1, std::memory_order_release);
        }
        for (Parking *p : parked) futexWake(p->woken);
    }

private:
    // Workers running a task and not blocked in a wait (with mutex_ held).
    int runningLocked() const { return workers_ - idle_ - blocked_.load(std::memory_order_seq_cst); }

    // With mutex_ held: sees that the queued tasks have workers coming for
    // them. Idle workers already woken or just started come without a wake-up;
    // beyond them, one parked worker is handed back for the caller to wake
    // once the lock is released, or a worker is started while fewer workers
    // than cores are running, or the monitor is told. Spinning workers are
    // counted on only when no worker is parked: one that the system has
    // preempted (a loaded machine) could hold a task for a whole time slice.
    // They take a task first when they run, and the woken worker finds nothing
    // and parks again.
    Parking *provideLocked()
    {
        const size_t waiting = items_.size();
        const size_t coming = static_cast<size_t>(idle_ - spinning_) - parked_.size();
        if (coming >= waiting) return nullptr;
        if (!parked_.empty()) {
            // The most recently parked worker: the warmest cache, the shortest sleep.
            Parking *p = parked_.back();
            parked_.pop_back();
            p->woken.store(1, std::memory_order_release);
            return p;
        }
        // No worker to wake: spinning ones will see the tasks before they park.
        if (static_cast<size_t>(idle_) >= waiting) return nullptr;
        if (runningLocked() < baseWorkers_) {
            spawnLocked();
        } else if (monitorSleeping_) {
            monitorWake_.notify_one();
        }
        return nullptr;
    }

    // Called with mutex_ held. The new worker starts out counted as idle, so
    // that the work it is made for is not claimed a second time.
    void spawnLocked()
    {
        if (workers_ >= maximumWorkers) {
            if (!capLogged_) {
                capLogged_ = true;
                ZEL_LOG("the global queue has reached its limit of %d worker threads", maximumWorkers);
            }
            return;
        }
        ++workers_;
        ++idle_;
        lastProgress_ = Clock::now();
        try {
            std::thread([this] { workerMain(); }).detach();
        } catch (const std::exception &e) {
            --workers_;
            --idle_;
            ZEL_LOG("couldn't start a worker thread: %s", e.what());
        }
    }

    void workerMain()
    {
        pthread_setname_np(pthread_self(), "zel.dispatch");
        tlsOnWorker = true;
        Parking parking;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!items_.empty()) {
                --idle_;
                Block block = std::move(items_.front());
                items_.pop_front();
                queued_.store(items_.size(), std::memory_order_seq_cst);
                lastProgress_ = Clock::now();
                lock.unlock();
                detail::runBlock(block, "global queue task");
                block = nullptr;  // destroy captures outside the lock
                lock.lock();
                ++idle_;
                continue;
            }
            // Nothing to do: look again for a moment before parking, so that a
            // task queued right after this one finished needs no wake-up.
            ++spinning_;
            lock.unlock();
            spinBriefly([this] { return queued_.load(std::memory_order_relaxed) != 0; });
            lock.lock();
            --spinning_;
            if (!items_.empty()) continue;

            parking.woken.store(0, std::memory_order_relaxed);
            parked_.push_back(&parking);
            const bool extra = workers_ > baseWorkers_;
            const Time deadline = extra ? detail::now() + static_cast<Time>(idleTimeout_.count()) : TIME_FOREVER;
            lock.unlock();
            bool inTime = true;
            while (parking.woken.load(std::memory_order_acquire) == 0 && inTime)
                inTime = futexWait(parking.woken, 0, deadline);
            lock.lock();
            if (parking.woken.load(std::memory_order_acquire) != 0) continue;
            // Timed out, still parked.
            parked_.erase(std::find(parked_.begin(), parked_.end(), &parking));
            if (items_.empty() && workers_ > baseWorkers_) {
                --idle_;
                --workers_;
                return;
            }
        }
    }

    void monitorMain()
    {
        pthread_setname_np(pthread_self(), "zel.dispatch.mon");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (items_.size() <= static_cast<size_t>(idle_)) {
                monitorSleeping_ = true;
                monitorWake_.wait(lock);
                monitorSleeping_ = false;
                continue;
            }
            monitorWake_.wait_for(lock, monitorTick);
            if (items_.size() > static_cast<size_t>(idle_) && Clock::now() - lastProgress_ >= busyDelay)
                spawnLocked();
        }
    }

    std::mutex mutex_;
    std::condition_variable monitorWake_;
    std::deque<Block> items_;
    std::atomic<size_t> queued_{0};  // items_.size(), for workers looking without the lock
    std::vector<Parking *> parked_;  // idle workers asleep, in the order they parked
    int baseWorkers_ = 2;
    int workers_ = 0;
    int idle_ = 0;      // waiting for a task: spinning, parked, woken or just started
    int spinning_ = 0;  // idle and looking at the queue for a moment before parking
    std::atomic<int> blocked_{0};
    bool monitorSleeping_ = false;
    bool capLogged_ = false;
    Clock::time_point lastProgress_ = Clock::now();
    std::chrono::nanoseconds idleTimeout_ = std::chrono::seconds(5);
};

// Never destroyed: detached workers may still use it while the process exits.
WorkerPool &pool()
{
    static WorkerPool *instance = new WorkerPool;
    return *instance;
}

}  // namespace

namespace detail {

void poolSubmit(Block block) { pool().submit(std::move(block)); }

bool onPoolWorker() { return tlsOnWorker; }

BlockingScope::BlockingScope() : onWorker_(tlsOnWorker)
{
    if (onWorker_) pool().enterBlocked();
}

BlockingScope::~BlockingScope()
{
    if (onWorker_) pool().leaveBlocked();
}

}  // namespace detail

PoolStats globalQueueStats() { return pool().stats(); }

void globalQueueSetIdleTimeout(uint64_t ns) { pool().setIdleTimeout(ns); }

}  // namespace zel::dispatch
