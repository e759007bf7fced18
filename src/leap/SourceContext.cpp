// The listener's side of a frame source: stop signalling, the attached
// triggers, pacing and delivery.
#include "leap/SourceContext.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "leap/FrameConverter.h"
#include "leap/TrackingJson.h"
#include "log/ZelLog.h"

namespace zel::leap {
namespace {

int toMilliseconds(std::chrono::nanoseconds duration)
{
    if (duration.count() < 0) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

SourceContext::SourceContext() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (stopFd_ < 0) ZEL_LOG("Hand tracking: could not create an event descriptor.");
}

SourceContext::~SourceContext()
{
    if (stopFd_ >= 0) ::close(stopFd_);
}

SourceContext::Attachment *SourceContext::find(uint64_t token)
{
    for (Attachment &attachment : attachments_)
        if (attachment.token == token) return &attachment;
    return nullptr;
}

bool SourceContext::allFinished() const
{
    return std::all_of(attachments_.begin(), attachments_.end(),
                       [](const Attachment &attachment) { return attachment.finished >= attachment.given; });
}

uint64_t SourceContext::attach(void (*trigger)(ZelLeapFrame))
{
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        token = nextToken_++;
        attachments_.push_back(
            Attachment{.token = token, .trigger = trigger, .attachedAt = std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
    return token;
}

void SourceContext::detach(uint64_t token)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (Attachment *attachment = find(token)) attachment->receiving = false;
    }
    // A delivery that took the trigger before has returned once the call lock
    // is ours; later deliveries skip it.
    { std::lock_guard<std::mutex> calls(callMutex_); }
    changed_.notify_all();
}

void SourceContext::release(uint64_t token)
{
    detach(token);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A drop it reported is still to be taken by the source.
        if (Attachment *attachment = find(token)) droppedOfReleased_ |= attachment->dropped;
        std::erase_if(attachments_, [token](const Attachment &attachment) { return attachment.token == token; });
    }
    changed_.notify_all();
}

size_t SourceContext::attachmentCount()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return attachments_.size();
}

void SourceContext::requestStop()
{
    stop_.store(true, std::memory_order_release);
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
    }
    { std::lock_guard<std::mutex> lock(stateMutex_); }
    changed_.notify_all();
    std::lock_guard<std::mutex> lock(hookMutex_);
    if (wakeHook_) wakeHook_();
}

void SourceContext::setWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex_);
    wakeHook_ = std::move(hook);
}

void SourceContext::notifyFrameFinished(uint64_t token, bool dropped)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        Attachment *attachment = find(token);
        if (!attachment || attachment->finished >= attachment->given) return;
        ++attachment->finished;
        attachment->dropped |= dropped;
    }
    changed_.notify_all();
}

void SourceContext::setPacingReady(uint64_t token)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (Attachment *attachment = find(token)) attachment->paced = true;
    }
    changed_.notify_all();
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

bool SourceContext::waitUntilPaced()
{
    std::unique_lock<std::mutex> lock(stateMutex_);
    for (;;) {
        if (stopping()) return false;
        bool any = false;
        std::chrono::steady_clock::time_point until{};
        for (Attachment &attachment : attachments_) {
            if (!attachment.receiving) continue;
            any = true;
            if (attachment.paced) continue;
            const auto deadline = attachment.attachedAt + pacingLimit;
            if (std::chrono::steady_clock::now() >= deadline)
                attachment.paced = true;  // no word within the limit (a listener without a hook): go on
            else
                until = std::max(until, deadline);
        }
        if (!any) {
            changed_.wait(lock);
            continue;
        }
        if (until == std::chrono::steady_clock::time_point{}) return true;
        changed_.wait_until(lock, until);
    }
}

SourceContext::Delivery SourceContext::deliver(const DeviceFrame &frame)
{
    std::lock_guard<std::mutex> calls(callMutex_);
    std::vector<Trigger> triggers;
    std::vector<uint64_t> tokens;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        for (const Attachment &attachment : attachments_)
            if (attachment.receiving && attachment.trigger) tokens.push_back(attachment.token);
    }
    // Nothing is converted for nobody: a detached source touches no value.
    if (stopping() || tokens.empty()) return Delivery::Detached;
    ZelLeapFrame converted{};
    if (!convertFrame(frame, &converted)) return Delivery::Invalid;
    {
        // Counted before the calls: a report may come before a call returns.
        std::lock_guard<std::mutex> lock(stateMutex_);
        for (uint64_t token : tokens)
            if (Attachment *attachment = find(token)) {
                ++attachment->given;
                triggers.push_back(attachment->trigger);
            }
    }
    // Held across the calls: a trigger retains what it keeps and may release
    // it again before returning (a dropped event) or soon after on another
    // thread, so a retain after the call could touch freed lists. The release
    // disposes of a frame nobody kept.
    ZelLeapFrame_retain(converted);
    for (Trigger trigger : triggers) trigger(converted);
    ZelLeapFrame_release(converted);
    return Delivery::Sent;
}

bool SourceContext::waitForFinishedFrames(std::chrono::nanoseconds limit)
{
    std::unique_lock<std::mutex> lock(stateMutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!allFinished()) {
        if (stopping()) return false;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !allFinished()) {
            // No word within the limit (a finish reported before anyone
            // listened, or no hook at all): count the frames as finished so a
            // lost report cannot slow every later frame down.
            for (Attachment &attachment : attachments_) attachment.finished = attachment.given;
            break;
        }
    }
    return !stopping();
}

bool SourceContext::takeDropped()
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    bool dropped = std::exchange(droppedOfReleased_, false);
    for (Attachment &attachment : attachments_) dropped |= std::exchange(attachment.dropped, false);
    return dropped;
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
