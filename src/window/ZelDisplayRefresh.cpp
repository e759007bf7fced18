#include "window/ZelDisplayRefresh.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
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

std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }
// How the pacing thread is started (replaced by tests to make it fail).
std::atomic<zel::window::RefreshThreadStarter> threadStarter{startThread};

// The pacing thread and the blocks it serves. The thread runs while at least
// one block is enabled; whoever ends it (the disable of the last block, the
// next enable, or the process's exit) joins it, so no finished thread is left
// behind.
struct Pacer {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ZelDisplayRefreshInternal *> blocks;
    ZelDisplayRefreshInternal *calling = nullptr;  // the block whose callbacks run now
    std::thread::id threadId;                      // the pacing thread while it is `thread`
    bool running = false;
    bool closed = false;  // the process is exiting: no callback runs any more
    bool exitHandlerRegistered = false;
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

    // The thread that has left its loop, taken out for the caller to join
    // once the lock is released (empty when there is none). Only one caller
    // can take it, so it is never joined twice; its id is forgotten, since a
    // thread made later may be given the same id.
    std::thread takeFinished()
    {
        if (running)
            return {};
        threadId = {};
        return std::move(thread);
    }

    void add(ZelDisplayRefreshInternal *block)
    {
        std::unique_lock lock(mutex);
        if (block->enabled || closed)
            return;
        block->enabled = true;
        blocks.push_back(block);
        changed.notify_all();  // a disable waiting for the thread to end stops waiting
        if (running)
            return;
        if (!exitHandlerRegistered)
            exitHandlerRegistered = std::atexit(stopAtExit) == 0;
        // A previous thread has left its loop (running is false) and only has
        // to return: reap it here, and start the new thread under the lock.
        std::thread finished = takeFinished();
        try {
            thread = threadStarter.load()([this] { run(); });
            running = true;
            threadId = thread.get_id();
        } catch (const std::exception &error) {
            // No thread (the process's thread limit, say): this block stays
            // silent, and is tried again at its next enable. Told once.
            block->enabled = false;
            blocks.erase(std::find(blocks.begin(), blocks.end(), block));
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                ZEL_LOG("Error: could not start the display refresh thread (%s); no refresh is paced until a "
                        "block is enabled again.",
                        error.what());
        }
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
        // From inside a callback: the pacing thread neither waits for itself
        // nor joins itself; it stops at its next deadline once no block is
        // left, and is joined by the next enable or at exit.
        if (std::this_thread::get_id() == threadId)
            return;
        // Wait for a callback of this block that is running now; also when
        // the block is disabled already, since the callback may have disabled
        // it from inside.
        changed.wait(lock, [&] { return calling != block; });
        // The last block gone and no callback running: the thread leaves its
        // loop at once, without calling anything more, so waiting for it
        // never waits for a callback (which might wait for the caller). The
        // wait ends as well when a block is enabled meanwhile or a callback
        // starts; a callback of another block that disabled itself from
        // inside is not waited for either: the next enable or the exit joins.
        if (!blocks.empty() || calling != nullptr || !thread.joinable())
            return;
        changed.wait(lock, [&] { return !running || !blocks.empty() || calling != nullptr; });
        std::thread finished = takeFinished();
        lock.unlock();
        if (finished.joinable())
            finished.join();
    }

    // At exit: no refresh may call into code whose statics are being
    // destroyed, and the thread must not outlive the process unjoined. Every
    // block is disabled; the thread is joined once its running callback has
    // returned, waiting a bounded time, since a callback may be waiting for
    // this very thread (which is busy exiting).
    static void stopAtExit()
    {
        Pacer &p = pacer();
        std::unique_lock lock(p.mutex);
        p.closed = true;
        for (ZelDisplayRefreshInternal *block : p.blocks)
            block->enabled = false;
        p.blocks.clear();
        p.changed.notify_all();
        if (std::this_thread::get_id() == p.threadId)
            return;  // exit called from a callback
        if (!p.changed.wait_for(lock, std::chrono::seconds(2), [&] { return !p.running; }))
            return;
        std::thread finished = p.takeFinished();
        lock.unlock();
        if (finished.joinable())
            finished.join();
    }

    static Pacer &pacer()
    {
        // Never destroyed: blocks may be disabled during exit.
        static Pacer *p = new Pacer;
        return *p;
    }
};

Pacer &pacer() { return Pacer::pacer(); }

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
RefreshThreadStarter setRefreshThreadStarter(RefreshThreadStarter starter)
{
    return threadStarter.exchange(starter ? starter : startThread);
}
double displayRefreshRate() { return pacer().rate.load(); }
void setDisplayRefreshRate(double hertz)
{
    pacer().rate.store(hertz > 0 && hertz < 1000 ? hertz : kDefaultRate);
}
}  // namespace zel::window
