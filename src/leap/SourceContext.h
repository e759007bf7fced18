#pragma once
// What a frame source sees of the listener: a stop request it can wait on
// (poll()-able), the triggers attached now (frames go to them; with none
// attached a frame is discarded), pacing by the finish of each frame's event,
// and once-only problem logging. A source runs for the process, while
// triggers come and go: attaching and detaching never stops it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "leap/DeviceFrame.h"
#include "leap/ZelLeapFrame.h"

namespace zel::leap {

class SourceContext {
public:
    SourceContext();
    ~SourceContext();
    SourceContext(const SourceContext &) = delete;
    SourceContext &operator=(const SourceContext &) = delete;

    // --- for the listener
    // Frames go to `trigger` from now on as well; returns the attachment's
    // token. Pacing waits for its setPacingReady (or a second).
    uint64_t attach(void (*trigger)(ZelLeapFrame));
    // Stops calling the attachment's trigger: after it returns, the trigger
    // is not called again (a call under way has returned). Finish reports of
    // the frames it was given still count until it is released.
    void detach(uint64_t token);
    // Detaches and forgets the attachment: its frames still out are no longer waited for.
    void release(uint64_t token);
    // Attachments not yet released.
    size_t attachmentCount();
    // Requests the stop (the source's end): wakes every wait below and calls the wake hook.
    void requestStop();
    // The event of a frame given to the attachment's trigger has left the
    // graph (`dropped`: it never ran). A report beyond the frames given is
    // ignored (an event fired by hand, a trigger number used again).
    void notifyFrameFinished(uint64_t token, bool dropped = false);
    // The attachment's finish reports reach this context from now on.
    void setPacingReady(uint64_t token);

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

    // Waits until a trigger is attached and the finish reports of every
    // attached trigger reach this context (setPacingReady, or a second after
    // it was attached: a listener without a hook); false when stopping.
    bool waitUntilPaced();
    enum class Delivery { Sent, Detached, Invalid };
    // Converts `frame` and calls every attached trigger with it; Detached
    // (the frame discarded) when none is attached or when stopping.
    Delivery deliver(const DeviceFrame &frame);
    // Waits until the events of every frame given to a trigger have left the
    // graph, at most `limit` (then they count as finished); false when stopping.
    bool waitForFinishedFrames(std::chrono::nanoseconds limit);
    // Whether the event of a frame was dropped since the last call (and forgets it).
    bool takeDropped();
    // Logs each kind of problem (TrackingJson.h bits) the first time it occurs.
    void reportProblems(unsigned problems, const char *where);

private:
    using Trigger = void (*)(ZelLeapFrame);
    static constexpr std::chrono::seconds pacingLimit{1};

    struct Attachment {
        uint64_t token;
        Trigger trigger;
        bool receiving = true;  // its trigger is called
        bool paced = false;     // its finish reports reach us
        std::chrono::steady_clock::time_point attachedAt;
        uint64_t given = 0;     // frames handed to its trigger
        uint64_t finished = 0;  // of those, reported as having left the graph
        bool dropped = false;   // one of those never ran
    };
    Attachment *find(uint64_t token);
    bool allFinished() const;

    std::atomic<bool> stop_{false};
    int stopFd_ = -1;

    // The attachments; `changed_` tells of attaching, detaching, pacing,
    // finish reports and the stop.
    std::mutex stateMutex_;
    std::condition_variable changed_;
    std::vector<Attachment> attachments_;
    uint64_t nextToken_ = 1;
    bool droppedOfReleased_ = false;  // a released attachment had reported a drop not yet taken
    // Held while triggers are called, so that a detach can wait for a call under way.
    std::mutex callMutex_;

    std::mutex hookMutex_;
    std::function<void()> wakeHook_;
    std::atomic<unsigned> reported_{0};
};

}  // namespace zel::leap
