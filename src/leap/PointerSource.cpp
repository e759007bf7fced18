// The pointer source: pointer events (published on the main thread) update a
// PointerHand; the listener's thread sends its frames at 60 per second while a
// button is held (never more, however fast the pointer moves), and one frame
// without hands when all are released.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "leap/FrameSources.h"
#include "leap/PointerHand.h"
#include "log/ZelLog.h"

namespace zel::leap {
namespace {

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void runPointer(SourceContext &context)
{
    const int notifyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notifyFd < 0) {
        ZEL_LOG("Hand tracking: could not create an event descriptor; the pointer source sends no frames.");
        context.waitForStop();
        return;
    }
    std::mutex mutex;
    PointerHand hand;
    const int listener = platform::addPointerListener([&](const platform::PointerEvent &event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hand.apply(event, secondsNow());
            if (event.kind == platform::PointerEvent::Kind::Scroll)
                platform::setPointerHint(hand.hint());
        }
        const uint64_t one = 1;
        (void)!::write(notifyFd, &one, sizeof one);
    });
    // The cursor shows the hue the wheel has chosen, before anything is painted.
    {
        std::lock_guard<std::mutex> lock(mutex);
        platform::setPointerHint(hand.hint());
    }

    // At most one frame per period, however fast pointer events come: events
    // inside a period are folded into the next frame.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::nanoseconds framePeriod{1000000000 / 60};
    Clock::time_point next = Clock::now();  // earliest time of the next frame
    bool wasActive = false;
    while (!context.stopping()) {
        bool active;
        {
            std::lock_guard<std::mutex> lock(mutex);
            active = hand.active();
        }
        // While a hand is shown (or its release is still to be sent) a frame
        // is owed at `next`; otherwise nothing happens until an event comes.
        int timeoutMs = -1;
        if (active || wasActive) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{context.stopDescriptor(), POLLIN, 0}, {notifyFd, POLLIN, 0}};
        ::poll(fds, 2, timeoutMs);
        uint64_t drained;
        (void)!::read(notifyFd, &drained, sizeof drained);
        if (context.stopping()) break;
        const Clock::time_point now = Clock::now();
        if (now < next) continue;
        DeviceFrame frame;
        {
            std::lock_guard<std::mutex> lock(mutex);
            active = hand.active();
            if (!active && !wasActive) continue;
            frame = hand.frame(secondsNow());
        }
        wasActive = active;
        next = now + framePeriod;
        context.deliver(frame);
    }
    platform::removePointerListener(listener);
    platform::setPointerHint({});
    ::close(notifyFd);
}

}  // namespace zel::leap
