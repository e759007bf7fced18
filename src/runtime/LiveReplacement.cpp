#include "runtime/LiveReplacement.h"

#include <cstdlib>
#include <cstring>

#include "composition/CompositionInterface.h"
#include "engine/CarriedOver.h"
#include "engine/Engine.h"
#include "runtime/ControlLink.h"
#include "runtime/StateTransfer.h"
#include "runtime/ZelRuntime.h"

namespace zel::runtime {

namespace {

using Clock = std::chrono::steady_clock;

void setDifference(const char *text)
{
    char *previous = __atomic_exchange_n(&compositionDiff, text ? strdup(text) : nullptr, __ATOMIC_ACQ_REL);
    std::free(previous);
}

}  // namespace

ReplacementOutcome replaceComposition(const engine::Description &next, const std::string &difference)
{
    ReplacementOutcome outcome;
    dispatch::Queue *queue = ZelControlQueue;
    if (!queue || load(isStopped)) {
        outcome.reason = "no composition is running";
        return outcome;
    }
    // From here on a stop asked for in the process (Quit, Ctrl-C) is kept for
    // the new composition instead of going to the one being replaced.
    holdStops();

    // The old composition, on the control queue, between runner requests.
    char *state = nullptr;
    bool initialised = false;
    bool stopping = false;
    Clock::time_point darkSince{};
    dispatch::sync(queue, [&] {
        if (load(isStopped) || load(isStopRequested) || runnerStopIsQueued()) {
            stopping = true;
            return;
        }
        // Set only now: a runner's unpause that initialises the nodes has ended.
        setDifference(difference.c_str());
        initialised = load(hasBeenUnpaused);
        outcome.paused = load(isPaused);
        if (initialised && !outcome.paused) {
            store(isPaused, true);
            nodeInstanceTriggerStop();
            darkSince = Clock::now();
        }
        state = zelSerialize();
        stopComposition();
    });
    if (stopping) {
        releaseStops();
        outcome.reason = "the composition is stopping";
        return outcome;
    }

    // The links close completely and are bound again at the same addresses.
    // A runner's stop that reached the old link is answered as it closes and
    // carried out on the new composition, before its link takes a request:
    // the new composition takes the state over (so the adopted blocks are
    // finalised) and stops without starting its triggers. (A request still
    // on its way into the old socket as it closes is lost with it.)
    const StartArguments arguments = startArguments();
    const pid_t runner = runnerPid;
    const bool runnerStopped = finishRuntime(true);
    engine::setActiveDescription(&next);
    startRuntime(arguments.context, arguments.controlAddress ? arguments.controlAddress->c_str() : nullptr,
                 arguments.telemetryAddress ? arguments.telemetryAddress->c_str() : nullptr, true, runner, [&] {
                     if (initialised) {
                         store(hasBeenUnpaused, true);
                         nodeInstanceInit();
                     }
                     zelUnserialize(state);
                     setDifference(nullptr);
                     if (runnerStopped) {
                         outcome.stopped = true;
                         stopComposition();
                         return;
                     }
                     if (initialised && !outcome.paused) {
                         store(isPaused, false);
                         nodeInstanceTriggerStart();
                         outcome.dark = Clock::now() - darkSince;
                     }
                 });
    std::free(state);
    outcome.replaced = true;
    return outcome;
}

}  // namespace zel::runtime
