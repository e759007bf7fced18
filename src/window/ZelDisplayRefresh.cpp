#include "window/ZelDisplayRefresh.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

const char *ZelDisplayRefresh__moduleDetails =
    "{\"title\":\"ZelDisplayRefresh\",\"dependencies\":[\"ApplicationServices.framework\",\"CoreVideo.framework\"]}";

using Clock = std::chrono::steady_clock;

struct ZelDisplayRefreshInternal {
    ZelDisplayRefresh_requestedFrameCallback requestedFrame = nullptr;
    ZelDisplayRefresh_requestedFrameWithContextCallback requestedFrameWithContext = nullptr;
    void *context = nullptr;
    bool isFirstRefresh = true;
    Clock::time_point startTime{};
    bool enabled = false;  // in the pacer's list
};

namespace {

constexpr double kDefaultRate = 60.0;

// The pacing thread and the blocks it serves. The thread runs while at least
// one block is enabled.
struct Pacer {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ZelDisplayRefreshInternal *> blocks;
    ZelDisplayRefreshInternal *calling = nullptr;  // the block whose callbacks run now
    std::thread::id threadId;
    bool running = false;
    std::thread thread;
    std::atomic<double> rate{kDefaultRate};

    void run()
    {
        std::unique_lock lock(mutex);
        Clock::time_point deadline = Clock::now();
        while (!blocks.empty()) {
            // Each refresh: call every enabled block, the lock released around
            // the callbacks so they may enable or disable blocks.
            std::vector<ZelDisplayRefreshInternal *> now = blocks;
            for (ZelDisplayRefreshInternal *block : now) {
                if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
                    continue;  // disabled by an earlier callback of this refresh
                if (block->isFirstRefresh) {
                    block->startTime = deadline;
                    block->isFirstRefresh = false;
                }
                ZelReal time = std::chrono::duration<double>(deadline - block->startTime).count();
                auto requestedFrame = block->requestedFrame;
                auto withContext = block->requestedFrameWithContext;
                void *context = block->context;
                calling = block;
                lock.unlock();
                if (requestedFrame)
                    requestedFrame(time);
                if (withContext)
                    withContext(context, time);
                lock.lock();
                calling = nullptr;
                changed.notify_all();
            }
            // The next deadline; when late (a slow callback, a busy machine),
            // skip the refreshes already past rather than firing in a burst.
            double hz = rate.load();
            auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
            deadline += period;
            Clock::time_point current = Clock::now();
            if (deadline < current)
                deadline += period * ((current - deadline) / period + 1);
            changed.wait_until(lock, deadline, [&] { return blocks.empty(); });
        }
        running = false;
        changed.notify_all();
    }

    void add(ZelDisplayRefreshInternal *block)
    {
        std::unique_lock lock(mutex);
        if (block->enabled)
            return;
        block->enabled = true;
        blocks.push_back(block);
        if (running)
            return;
        // A previous thread has left its loop (running is false) and only has
        // to return. The enable that takes it out of `thread` reaps it; no
        // other caller can see it any more, so two enables never join the
        // same thread, and the new thread starts under the lock.
        std::thread finished = std::move(thread);
        running = true;
        thread = std::thread([this] { run(); });
        threadId = thread.get_id();
        lock.unlock();
        if (finished.joinable())
            finished.join();
    }

    void remove(ZelDisplayRefreshInternal *block)
    {
        std::unique_lock lock(mutex);
        if (block->enabled) {
            block->enabled = false;
            blocks.erase(std::find(blocks.begin(), blocks.end(), block));
            changed.notify_all();
        }
        // Wait for a callback of this block that is running now, unless it is
        // the caller itself; also when the block is disabled already, since
        // the callback may have disabled it from inside.
        if (std::this_thread::get_id() != threadId)
            changed.wait(lock, [&] { return calling != block; });
    }
};

Pacer &pacer()
{
    // Never destroyed: blocks may be disabled during exit.
    static Pacer *p = new Pacer;
    return *p;
}

void freeBlock(void *pointer)
{
    auto *block = static_cast<ZelDisplayRefreshInternal *>(pointer);
    pacer().remove(block);
    delete block;
}

}  // namespace

ZelDisplayRefresh ZelDisplayRefresh_make(void *context)
{
    auto *block = new (std::nothrow) ZelDisplayRefreshInternal;
    if (!block)
        return nullptr;
    block->context = context;
    ZelRegisterF(block, freeBlock, __FILE__, __LINE__, __func__, "displayRefresh");
    return block;
}

void ZelDisplayRefresh_enableTriggers(ZelDisplayRefresh refresh,
                                      ZelDisplayRefresh_requestedFrameCallback requestedFrame,
                                      ZelDisplayRefresh_requestedFrameWithContextCallback requestedFrameWithContext)
{
    if (!refresh)
        return;
    Pacer &p = pacer();
    {
        std::lock_guard lock(p.mutex);
        refresh->requestedFrame = requestedFrame;
        refresh->requestedFrameWithContext = requestedFrameWithContext;
    }
    p.add(refresh);
}

void ZelDisplayRefresh_disableTriggers(ZelDisplayRefresh refresh)
{
    if (refresh)
        pacer().remove(refresh);
}

namespace zel::window {
double displayRefreshRate() { return pacer().rate.load(); }
void setDisplayRefreshRate(double hertz)
{
    pacer().rate.store(hertz > 0 && hertz < 1000 ? hertz : kDefaultRate);
}
}  // namespace zel::window
