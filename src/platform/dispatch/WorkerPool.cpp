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
#include <pthread.h>

#include <algorithm>
#include <thread>

#include "log/ZelLog.h"
#include "platform/dispatch/DispatchInternal.h"

namespace zel::dispatch {
namespace {

using Clock = std::chrono::steady_clock;

// More than the deepest pile-up of blocked tasks we expect (hundreds of chains
// waiting on groups), far below the process limit.
constexpr int maximumWorkers = 1024;
constexpr auto busyDelay = std::chrono::milliseconds(4);
constexpr auto monitorTick = std::chrono::milliseconds(2);

thread_local bool tlsOnWorker = false;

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
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(block));
        const size_t waiting = items_.size();
        if (static_cast<size_t>(idle_) >= waiting) {
            workAvailable_.notify_one();
        } else if (runningLocked() < baseWorkers_) {
            spawnLocked();
        } else if (monitorSleeping_) {
            monitorWake_.notify_one();
        }
    }

    void enterBlocked()
    {
        std::unique_lock lock(mutex_);
        ++blocked_;
        if (items_.size() > static_cast<size_t>(idle_) && runningLocked() < baseWorkers_) spawnLocked();
    }

    void leaveBlocked()
    {
        std::unique_lock lock(mutex_);
        --blocked_;
    }

    PoolStats stats()
    {
        std::unique_lock lock(mutex_);
        return PoolStats{workers_, idle_, blocked_, static_cast<int>(items_.size())};
    }

    void setIdleTimeout(uint64_t ns)
    {
        std::unique_lock lock(mutex_);
        idleTimeout_ = std::chrono::nanoseconds(ns);
        workAvailable_.notify_all();
    }

private:
    // Workers running a task and not blocked in a wait (with mutex_ held).
    int runningLocked() const { return workers_ - idle_ - blocked_; }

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
        std::unique_lock lock(mutex_);
        for (;;) {
            while (items_.empty()) {
                if (workers_ > baseWorkers_) {
                    if (workAvailable_.wait_for(lock, idleTimeout_) == std::cv_status::timeout &&
                        items_.empty() && workers_ > baseWorkers_) {
                        --idle_;
                        --workers_;
                        return;
                    }
                } else {
                    workAvailable_.wait(lock);
                }
            }
            --idle_;
            Block block = std::move(items_.front());
            items_.pop_front();
            lastProgress_ = Clock::now();
            lock.unlock();
            detail::runBlock(block, "global queue task");
            block = nullptr;  // destroy captures outside the lock
            lock.lock();
            ++idle_;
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
    std::condition_variable workAvailable_;
    std::condition_variable monitorWake_;
    std::deque<Block> items_;
    int baseWorkers_ = 2;
    int workers_ = 0;
    int idle_ = 0;
    int blocked_ = 0;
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
