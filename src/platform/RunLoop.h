#pragma once
// The main thread's run loop: drains the main queue whenever tasks arrive and
// serves the other event sources of the main thread. All sources plug in here:
//   - file-descriptor sources (runLoopAddFd), e.g. a signalfd;
//   - one iteration hook (runLoopSetIterationHook), through which a GUI layer
//     runs its toolkit's main context inside this same loop.
#include <functional>
#include <vector>

namespace zel::platform {

// Makes the calling thread the main thread. Call it at start-up; otherwise the
// first thread to run the loop becomes the main thread.
void markMainThread();
bool isMainThread();
// Whether a main thread has been marked (or has run the loop) yet.
bool mainThreadKnown();

// Runs the loop on the calling (main) thread for `seconds`, serving every
// source as it becomes ready; it does not return early after one source.
// May be called from a main-queue task (a nested loop): tasks keep their order.
void runLoopRunFor(double seconds);

// Calls `onReadable` on the main thread, from inside the loop, whenever `fd`
// is readable (or has hung up). Returns an id greater than zero, or 0 when the
// arguments are unusable. The callback must consume what makes the fd
// readable, or remove the source; the fd stays owned by the caller. Safe from
// any thread.
int runLoopAddFd(int fd, std::function<void()> onReadable);
// Stops watching; after it returns from the main thread the callback is not
// called again. Unknown ids are ignored.
void runLoopRemoveFd(int id);

// The iteration hook. When set, each turn of the loop calls hook(maxWaitMs)
// on the main thread instead of its own poll wait. Contract for the hook:
//   - it may block, but must return within maxWaitMs milliseconds (it may
//     return earlier; maxWaitMs is at least 0);
//   - it must also return soon after any fd of runLoopWaitFds() becomes
//     readable: the main queue's wake fd (dispatch::mainQueueWakeFd()) and the
//     fds of the fd sources. It only watches them: it must not read them;
//   - after it returns, the loop itself drains the main queue and calls the
//     callbacks of readable fd sources.
// Adding or removing an fd source wakes the main queue's wake fd, so a hook
// that reads runLoopWaitFds() on each call always watches the current set.
// Pass an empty function to go back to the loop's own poll wait.
using IterationHook = std::function<void(int maxWaitMs)>;
void runLoopSetIterationHook(IterationHook hook);
std::vector<int> runLoopWaitFds();

// Wakes a waiting loop (from any thread) so it re-checks its sources.
void runLoopWakeUp();

}  // namespace zel::platform
