#pragma once
// What a frame source sees of the listener: a stop request it can wait on
// (poll()-able), the way to hand over frames, and once-only problem logging.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "leap/DeviceFrame.h"
#include "leap/ZelLeapFrame.h"

namespace zel::leap {

class SourceContext {
public:
    explicit SourceContext(void (*trigger)(ZelLeapFrame));
    ~SourceContext();
    SourceContext(const SourceContext &) = delete;
    SourceContext &operator=(const SourceContext &) = delete;

    // --- for the listener
    // Requests the stop: wakes every wait below and calls the wake hook.
    void requestStop();
    void notifyFrameFinished(bool dropped = false);
    // Whether a frame was dropped since the last call (and forgets it).
    bool takeDropped() { return dropped_.exchange(false, std::memory_order_acq_rel); }
    // Finish reports reach this context from now on.
    void setPacingReady() { pacingReady_.store(true, std::memory_order_release); }
    // Waits until setPacingReady (at most `limit`); false when stopping.
    bool waitForPacingReady(std::chrono::nanoseconds limit);

    // --- for sources
    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    // A descriptor that becomes readable once the stop is requested.
    int stopDescriptor() const { return stopFd_; }
    // Sleeps up to `duration` (none when it is not positive); false when stopping.
    bool sleepFor(std::chrono::nanoseconds duration);
    // Waits until the stop is requested.
    void waitForStop();
    // Called (under a lock) when the stop is requested, e.g. to wake a
    // library's event loop; pass nullptr before the hook's target goes away.
    void setWakeHook(std::function<void()> hook);

    // Converts `frame` and calls the trigger (not when stopping or invalid).
    void deliver(const DeviceFrame &frame);
    // Waits until every delivered frame's event has finished, at most `limit`;
    // false when stopping.
    bool waitForFinishedFrames(std::chrono::nanoseconds limit);
    // Logs each kind of problem (TrackingJson.h bits) the first time it occurs.
    void reportProblems(unsigned problems, const char *where);

    uint64_t deliveredCount() const { return delivered_.load(std::memory_order_acquire); }

private:
    void (*trigger_)(ZelLeapFrame);
    std::atomic<bool> stop_{false};
    int stopFd_ = -1;
    int finishedFd_ = -1;
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> finished_{0};
    std::atomic<bool> dropped_{false};
    std::atomic<bool> pacingReady_{false};
    std::mutex hookMutex_;
    std::function<void()> wakeHook_;
    std::atomic<unsigned> reported_{0};
};

}  // namespace zel::leap
