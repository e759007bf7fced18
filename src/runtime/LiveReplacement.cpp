#include "runtime/LiveReplacement.h"

#include <cstdlib>
#include <cstring>

#include "composition/CompositionInterface.h"
#include "engine/CarriedOver.h"
#include "engine/Engine.h"
#include "engine/Identifiers.h"
#include "log/ZelLog.h"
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

// Calls `visit(node, port name)` for every input port of the description
// (`refresh` first, as the engine builds them); stops when it returns true.
template <typename Visit>
void forEachInputPort(const engine::Description &description, Visit visit)
{
    for (const engine::NodeSpec &node : description.nodes) {
        if (visit(node, "refresh")) return;
        for (const engine::PortSpec &port : node.nodeClass->inputs)
            if (visit(node, port.name)) return;
    }
}

std::string inputPortIdentifier(const engine::NodeSpec &node, const char *port)
{
    return engine::portIdentifier(engine::nodeIdentifier(node.nodeClass->key, node.name), port, false);
}

// The runner names an input port by its identifier in the old composition.
// The new composition's port that takes that port's value over (through the
// difference, which must still be set: renamed nodes and ports included), or
// the same identifier when the old composition has no such port.
std::string carriedInputPort(const engine::Description &previous, const engine::Description &next,
                             const std::string &identifier)
{
    std::string oldNode, oldPort;
    forEachInputPort(previous, [&](const engine::NodeSpec &node, const char *port) {
        if (inputPortIdentifier(node, port) != identifier) return false;
        oldNode = node.name;
        oldPort = port;
        return true;
    });
    if (oldNode.empty()) return identifier;
    std::string found;
    forEachInputPort(next, [&](const engine::NodeSpec &node, const char *port) {
        char *fromNode = nullptr, *fromPort = nullptr;
        mapFromReplacementNodeAndPort(node.name, port, &fromNode, &fromPort);
        const bool takesIt = fromNode ? oldNode == fromNode && oldPort == fromPort
                                      : isNodeInBothCompositions(node.name) && oldNode == node.name && oldPort == port;
        std::free(fromNode);
        std::free(fromPort);
        if (takesIt) found = inputPortIdentifier(node, port);
        return takesIt;
    });
    return found;
}

// Values the runner set while the composition was being replaced, applied to
// the new one in the order they came, after it took the state over (so they
// win over the state text and the edit's constants, as a later set would).
void setCarriedValues(const WaitingRequests &waiting, const engine::Description *previous,
                      const engine::Description &next)
{
    for (const WaitingRequests::ValueSet &set : waiting.values) {
        if (set.published) {
            setPublishedInputPortValue(set.port.c_str(), set.value.c_str());
            continue;
        }
        const std::string port = previous ? carriedInputPort(*previous, next, set.port) : set.port;
        if (port.empty())
            ZEL_LOG("The runner set input port %s during the replacement; the new composition has no port that "
                    "takes its value, so the value was dropped.",
                    set.port.c_str());
        else
            setInputPortValue(port.c_str(), set.value.c_str(), true);
    }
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
    // The runner's requests that reached the old link after the old
    // composition stopped are answered as it closes and carried out on the
    // new composition, after it has taken the state over and before its link
    // takes a request: the values set, in order; then a stop (the adopted
    // blocks are finalised, no trigger starts), or the last pause or unpause,
    // which decides whether the new composition starts. (A request still on
    // its way into the old socket as it closes is lost with it.)
    const StartArguments arguments = startArguments();
    const pid_t runner = runnerPid;
    const WaitingRequests waiting = finishRuntime(true);
    const engine::Description *previous = engine::activeDescription();
    engine::setActiveDescription(&next);
    startRuntime(arguments.context, arguments.controlAddress ? arguments.controlAddress->c_str() : nullptr,
                 arguments.telemetryAddress ? arguments.telemetryAddress->c_str() : nullptr, true, runner, [&] {
                     if (initialised) {
                         store(hasBeenUnpaused, true);
                         nodeInstanceInit();
                     }
                     zelUnserialize(state);
                     if (!waiting.stop)
                         setCarriedValues(waiting, previous, next);
                     setDifference(nullptr);
                     if (waiting.stop) {
                         outcome.stopped = true;
                         stopComposition();
                         return;
                     }
                     outcome.pauseChangedMeanwhile = waiting.paused && *waiting.paused != outcome.paused;
                     outcome.paused = waiting.paused.value_or(outcome.paused);
                     if (outcome.paused)
                         return;
                     if (!initialised) {
                         // Paused since its start and unpaused meanwhile: the
                         // nodes are initialised now, as an unpause does.
                         store(hasBeenUnpaused, true);
                         nodeInstanceInit();
                     }
                     store(isPaused, false);
                     nodeInstanceTriggerStart();
                     if (darkSince != Clock::time_point{})
                         outcome.dark = Clock::now() - darkSince;
                 });
    std::free(state);
    outcome.replaced = true;
    return outcome;
}

}  // namespace zel::runtime
