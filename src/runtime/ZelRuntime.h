#pragma once
// Process entry and run loop: command line, start of the heap, the links and
// the composition, the main run loop, the stop sequence and teardown.
// The runtime's state is exported under these names so that a host that loads
// the composition into its own process can reach it.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/ZelExport.h"
#include "platform/dispatch/Dispatch.h"
#include "runtime/ControlLink.h"

ZEL_EXPORT bool hasZMQConnection;
ZEL_EXPORT void *ZMQContext;
ZEL_EXPORT void *ZMQControl;
ZEL_EXPORT void *ZMQTelemetry;
ZEL_EXPORT zel::dispatch::Queue *ZelControlQueue;
ZEL_EXPORT zel::dispatch::Queue *ZelTelemetryQueue;
ZEL_EXPORT bool isPaused;
ZEL_EXPORT bool hasBeenUnpaused;
ZEL_EXPORT bool isStopRequested;
ZEL_EXPORT bool isStopped;
ZEL_EXPORT pid_t runnerPid;
ZEL_EXPORT zel::dispatch::TimerSource *telemetryTimer;
ZEL_EXPORT zel::dispatch::TimerSource *controlTimer;
ZEL_EXPORT zel::dispatch::TimerSource *waitForStopTimer;
ZEL_EXPORT zel::dispatch::Semaphore *telemetryCanceledSemaphore;
ZEL_EXPORT zel::dispatch::Semaphore *controlCanceledSemaphore;
ZEL_EXPORT zel::dispatch::Semaphore *waitForStopCanceledSemaphore;

ZEL_EXPORT void zelInit(int argc, char **argv);
ZEL_EXPORT void zelInitInProcess(void *context, const char *controlAddress, const char *telemetryAddress,
                                 bool startPaused, pid_t runner);
ZEL_EXPORT void zelStopComposition(void);
ZEL_EXPORT void stopComposition(void);
ZEL_EXPORT void zelFini(void);

namespace zel::runtime {

// Reads and writes of the exported flags, which several threads share.
bool load(const bool &flag);
void store(bool &flag, bool value);

// zelInitInProcess, with a step run on ZelControlQueue once the composition is
// set up (and started, unless paused) but before the control link takes its
// first request: a live replacement hands the state over there, so that no
// runner request (an unpause) can come between.
void startRuntime(void *context, const char *controlAddress, const char *telemetryAddress, bool startPaused,
                  pid_t runner, const std::function<void()> &beforeRequests);

// zelFini. With answerWaitingRequests (a live replacement, which starts again
// at the same addresses at once), the runner requests that reached the
// control link since the composition stopped are answered just before it
// closes; the stops, pauses, unpauses and values set among them are
// returned, for the next composition to carry out.
WaitingRequests finishRuntime(bool answerWaitingRequests);

// From holdStops() until the next start (or releaseStops()), a stop asked for
// with zelStopComposition is kept and acted on once the next composition has
// started (by releaseStops(), when no start comes): a live replacement holds
// stops while it takes the running composition down.
void holdStops();
void releaseStops();

// The arguments of the last start (to start again at the same addresses).
struct StartArguments {
    void *context = nullptr;
    std::optional<std::string> controlAddress;
    std::optional<std::string> telemetryAddress;
};
StartArguments startArguments();

// The program's main: start, run the main loop in 0.01 s slices until the
// composition has stopped, tear down, return 0.
int runMain(int argc, char **argv);

// The reverse-DNS prefix of every queue label.
inline constexpr const char *labelPrefix = "org.compositionapp";

}  // namespace zel::runtime
