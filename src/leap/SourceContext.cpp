// The listener's side of a frame source: stop signalling, pacing and delivery.
#include "leap/SourceContext.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "leap/FrameConverter.h"
#include "leap/TrackingJson.h"
#include "log/ZelLog.h"

namespace zel::leap {
namespace {

void signal(int fd)
{
    const uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

void drain(int fd)
{
    uint64_t value;
    if (fd >= 0) (void)!::read(fd, &value, sizeof value);
}

int toMilliseconds(std::chrono::nanoseconds duration)
{
    if (duration.count() < 0) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

SourceContext::SourceContext(void (*trigger)(ZelLeapFrame))
    : trigger_(trigger),
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      finishedFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (stopFd_ < 0 || finishedFd_ < 0) ZEL_LOG("Hand tracking: could not create an event descriptor.");
}

SourceContext::~SourceContext()
{
    if (stopFd_ >= 0) ::close(stopFd_);
    if (finishedFd_ >= 0) ::close(finishedFd_);
}

void SourceContext::requestStop()
{
    stop_.store(true, std::memory_order_release);
    signal(stopFd_);
    std::lock_guard<std::mutex> lock(hookMutex_);
    if (wakeHook_) wakeHook_();
}

void SourceContext::setWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex_);
    wakeHook_ = std::move(hook);
}

void SourceContext::notifyFrameFinished(bool dropped)
{
    if (dropped) dropped_.store(true, std::memory_order_release);
    finished_.fetch_add(1, std::memory_order_acq_rel);
    signal(finishedFd_);
}

bool SourceContext::sleepFor(std::chrono::nanoseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stopping()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left.count() <= 0) break;
        pollfd fd{stopFd_, POLLIN, 0};
        ::poll(&fd, 1, toMilliseconds(left));
    }
    return !stopping();
}

void SourceContext::waitForStop()
{
    while (!stopping()) {
        pollfd fd{stopFd_, POLLIN, 0};
        ::poll(&fd, 1, stopFd_ < 0 ? 10 : -1);
    }
}

bool SourceContext::waitForPacingReady(std::chrono::nanoseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pacingReady_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        if (!sleepFor(std::chrono::milliseconds(5))) return false;
    // Nobody said so within the limit (a listener without a hook): go on and
    // do not wait again.
    pacingReady_.store(true, std::memory_order_release);
    return !stopping();
}

bool SourceContext::waitForFinishedFrames(std::chrono::nanoseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (finished_.load(std::memory_order_acquire) < delivered_.load(std::memory_order_acquire)) {
        if (stopping()) return false;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left.count() <= 0) {
            // No word within the limit (a finish reported before anyone
            // listened, or no hook at all): count the frames as finished so a
            // lost report cannot slow every later frame down.
            finished_.store(delivered_.load(std::memory_order_acquire), std::memory_order_release);
            break;
        }
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {finishedFd_, POLLIN, 0}};
        ::poll(fds, 2, toMilliseconds(left));
        drain(finishedFd_);
    }
    // Finishes reported beyond the frames delivered (hand-fired events) must
    // not let later frames run ahead.
    uint64_t finished = finished_.load(std::memory_order_acquire);
    const uint64_t delivered = delivered_.load(std::memory_order_acquire);
    while (finished > delivered && !finished_.compare_exchange_weak(finished, delivered)) {}
    return !stopping();
}

void SourceContext::deliver(const DeviceFrame &frame)
{
    if (stopping() || !trigger_) return;
    ZelLeapFrame converted{};
    if (!convertFrame(frame, &converted)) return;
    delivered_.fetch_add(1, std::memory_order_acq_rel);
    // Held across the call: the trigger retains what it keeps and may release
    // it again before returning (a dropped event) or soon after on another
    // thread, so a retain after the call could touch freed lists. The release
    // disposes of a frame nobody kept.
    ZelLeapFrame_retain(converted);
    trigger_(converted);
    ZelLeapFrame_release(converted);
}

void SourceContext::reportProblems(unsigned problems, const char *where)
{
    const unsigned fresh = problems & ~reported_.fetch_or(problems, std::memory_order_acq_rel);
    for (unsigned bit = 1; bit != 0 && bit <= fresh; bit <<= 1)
        if (fresh & bit)
            ZEL_LOG("Hand tracking: %s sent %s; such input is skipped or corrected without further notice.", where,
                    problemText(bit));
}

}  // namespace zel::leap
