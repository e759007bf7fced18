// The pointer source: pointer events (published on the main thread) update a
// PointerHand; the listener's thread sends its frames at up to 60 per second
// while a button is held, and one frame without hands when all are released.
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
        }
        const uint64_t one = 1;
        (void)!::write(notifyFd, &one, sizeof one);
    });

    constexpr int framePeriodMs = 16;
    bool wasActive = false;
    while (!context.stopping()) {
        bool active;
        {
            std::lock_guard<std::mutex> lock(mutex);
            active = hand.active();
        }
        pollfd fds[2] = {{context.stopDescriptor(), POLLIN, 0}, {notifyFd, POLLIN, 0}};
        ::poll(fds, 2, active ? framePeriodMs : -1);
        uint64_t drained;
        (void)!::read(notifyFd, &drained, sizeof drained);
        if (context.stopping()) break;
        DeviceFrame frame;
        {
            std::lock_guard<std::mutex> lock(mutex);
            active = hand.active();
            if (!active && !wasActive) continue;
            frame = hand.frame(secondsNow());
        }
        wasActive = active;
        context.deliver(frame);
    }
    platform::removePointerListener(listener);
    ::close(notifyFd);
}

}  // namespace zel::leap
