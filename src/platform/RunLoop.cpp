/*
 * Keeps one process-wide registry of fd sources and an optional iteration hook under a single
 * mutex, and turns the main thread's loop. Each turn drains the main queue, then lets the hook
 * wait or polls the wake fd plus a copy of the sources, and calls readable sources' callbacks
 * without the lock held. Adding or removing a source, or replacing the hook, posts an empty
 * main-queue task so that a waiting poll or hook returns and sees the new set.
 */
#include "platform/RunLoop.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "log/ZelLog.h"
#include "platform/dispatch/Dispatch.h"

namespace zel::platform {
namespace {

// Held by shared_ptr so a copied list keeps a source alive after it leaves the registry; `removed`
// lets that copy skip it.
struct FdSource {
    int id;
    int fd;
    std::function<void()> onReadable;
    std::atomic<bool> removed{false};
};

struct Sources {
    std::mutex mutex;
    std::vector<std::shared_ptr<FdSource>> fds;
    int lastId = 0;
    IterationHook hook;
};

Sources &sources()
{
    // Never deleted, so the registry stays valid even during static destruction.
    static Sources *instance = new Sources;  // used until the process ends
    return *instance;
}

std::atomic<bool> mainKnown{false};
std::atomic<std::thread::id> mainId{};

std::vector<std::shared_ptr<FdSource>> snapshot()
{
    Sources &s = sources();
    std::unique_lock lock(s.mutex);
    // A copy, so polling and callbacks run unlocked and a callback may add or remove sources
    // without deadlocking.
    return s.fds;
}

IterationHook currentHook()
{
    Sources &s = sources();
    std::unique_lock lock(s.mutex);
    // Copied so the hook runs unlocked and may itself replace the hook.
    return s.hook;
}

void removeSource(const std::shared_ptr<FdSource> &source)
{
    Sources &s = sources();
    std::unique_lock lock(s.mutex);
    // Flagged under the mutex before erasing, so a list copied earlier sees the source as gone.
    source->removed = true;
    std::erase(s.fds, source);
}

// Waits up to `timeoutNs` (negative: not at all) for the main queue's wake fd
// or any fd source, then calls the callbacks of the readable sources.
void pollAndServe(int64_t timeoutNs)
{
    std::vector<std::shared_ptr<FdSource>> list = snapshot();
    std::vector<pollfd> polled;
    polled.reserve(list.size() + 1);
    polled.push_back(pollfd{dispatch::mainQueueWakeFd(), POLLIN, 0});
    for (const auto &source : list) polled.push_back(pollfd{source->fd, POLLIN, 0});

    timespec timeout{};
    // Zero or negative leaves the timespec zero and ppoll returns at once; 1500000000 gives 1 s
    // and 500000000 ns.
    if (timeoutNs > 0) {
        timeout.tv_sec = timeoutNs / dispatch::NSEC_PER_SEC;
        timeout.tv_nsec = timeoutNs % dispatch::NSEC_PER_SEC;
    }
    const int ready = ppoll(polled.data(), polled.size(), &timeout, nullptr);
    if (ready < 0) {
        if (errno != EINTR) ZEL_LOG_IN("runLoopRunFor", "poll failed: %s", std::strerror(errno));
        return;
    }
    if (ready == 0) return;
    for (size_t i = 0; i < list.size(); ++i) {
        // Entry 0 is the wake fd; it is not served here but on the next turn's drainMainQueue.
        const short events = polled[i + 1].revents;
        const auto &source = list[i];
        if (events == 0 || source->removed) continue;
        // The fd was closed while registered; left in place, every later poll would return at
        // once.
        if (events & POLLNVAL) {
            ZEL_LOG_IN("runLoopRunFor", "fd %d of run loop source %d is not open; the source is removed", source->fd,
                       source->id);
            removeSource(source);
            continue;
        }
        try {
            source->onReadable();
        } catch (const std::exception &e) {
            ZEL_LOG_IN("runLoopRunFor", "run loop source %d threw: %s", source->id, e.what());
        } catch (...) {
            ZEL_LOG_IN("runLoopRunFor", "run loop source %d threw", source->id);
        }
    }
}

int64_t nanosecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()).count();
}

}  // namespace

void markMainThread()
{
    mainId = std::this_thread::get_id();
    mainKnown = true;
}

bool mainThreadKnown() { return mainKnown.load(); }

bool isMainThread() { return mainKnown && mainId.load() == std::this_thread::get_id(); }

void runLoopRunFor(double seconds)
{
    if (!mainKnown) {
        bool expected = false;
        // Only one of several racing first callers wins the exchange and claims the main thread.
        if (mainKnown.compare_exchange_strong(expected, true)) mainId = std::this_thread::get_id();
    }
    if (!isMainThread()) ZEL_LOG("the run loop is turned by a thread other than the main thread");
    if (!(seconds >= 0)) seconds = 0;  // also catches NaN
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::min(seconds, 1e9)));
    for (;;) {
        dispatch::drainMainQueue();
        const int64_t remaining = nanosecondsUntil(deadline);
        // The queue is drained once more before leaving, so seconds 0 drains exactly once.
        if (remaining <= 0) break;
        if (IterationHook hook = currentHook()) {
            // Rounds up so 1 ns left gives 1 ms rather than 0; the cap keeps the value within int.
            const int maxWaitMs = static_cast<int>(std::min<int64_t>((remaining + 999999) / 1000000, 1 << 30));
            hook(maxWaitMs);
            // The hook has done the waiting, so a zero-timeout poll only finds which sources are
            // ready.
            pollAndServe(-1);
        } else {
            pollAndServe(remaining);
        }
    }
}

int runLoopAddFd(int fd, std::function<void()> onReadable)
{
    if (fd < 0 || !onReadable) {
        ZEL_LOG("a run loop source needs an open fd and a callback");
        // 0 can never be a real id, since ids start at 1.
        return 0;
    }
    auto source = std::make_shared<FdSource>();
    source->fd = fd;
    source->onReadable = std::move(onReadable);
    {
        Sources &s = sources();
        std::unique_lock lock(s.mutex);
        source->id = ++s.lastId;
        s.fds.push_back(source);
    }
    // A loop already waiting then also watches the new fd.
    runLoopWakeUp();
    return source->id;
}

void runLoopRemoveFd(int id)
{
    {
        Sources &s = sources();
        std::unique_lock lock(s.mutex);
        for (auto it = s.fds.begin(); it != s.fds.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->removed = true;
                s.fds.erase(it);
                break;
            }
        }
    }
    runLoopWakeUp();
}

void runLoopSetIterationHook(IterationHook hook)
{
    {
        Sources &s = sources();
        std::unique_lock lock(s.mutex);
        s.hook = std::move(hook);
    }
    runLoopWakeUp();
}

std::vector<int> runLoopWaitFds()
{
    // The wake fd comes first, in the same order pollAndServe uses.
    std::vector<int> fds{dispatch::mainQueueWakeFd()};
    Sources &s = sources();
    std::unique_lock lock(s.mutex);
    for (const auto &source : s.fds) fds.push_back(source->fd);
    return fds;
}

// The empty block writes the wake fd; runBlock skips it when the queue drains.
void runLoopWakeUp() { dispatch::async(dispatch::mainQueue(), dispatch::Block{}); }

}  // namespace zel::platform
