#include "runtime/LiveReplacement.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// (`refresh` first, as the engine builds them).
template <typename Visit>
void forEachInputPort(const engine::Description &description, Visit visit)
{
    for (const engine::NodeSpec &node : description.nodes) {
        visit(node, "refresh");
        for (const engine::PortSpec &port : node.nodeClass->inputs) visit(node, port.name);
    }
}

std::string inputPortIdentifier(const engine::NodeSpec &node, const char *port)
{
    return engine::portIdentifier(engine::nodeIdentifier(node.nodeClass->key, node.name), port, false);
}

// Values the runner set while the composition was being replaced, applied to
// the new one in the order they came, after it took the state over (so they
// win over the state text and the edit's constants, as a later set would).
// The runner names a port by its identifier in the old composition; its value
// goes where the state text sends that port's value: to every new port the
// difference (which must still be set) maps from it, or else of the same node
// and port name.
void setCarriedValues(const WaitingRequests &waiting, const engine::Description *previous,
                      const engine::Description &next)
{
    if (waiting.values.empty())
        return;
    struct Source {
        std::string node, port;
        bool operator==(const Source &) const = default;
    };
    std::vector<std::pair<std::string, Source>> newPorts;  // new identifier, the old port it takes its value from
    forEachInputPort(next, [&](const engine::NodeSpec &node, const char *port) {
        char *fromNode = nullptr, *fromPort = nullptr;
        mapFromReplacementNodeAndPort(node.name, port, &fromNode, &fromPort);
        newPorts.push_back({inputPortIdentifier(node, port),
                            fromNode ? Source{fromNode, fromPort} : Source{node.name, port}});
        std::free(fromNode);
        std::free(fromPort);
    });
    for (const WaitingRequests::ValueSet &set : waiting.values) {
        std::optional<Source> old;
        if (previous)
            forEachInputPort(*previous, [&](const engine::NodeSpec &node, const char *port) {
                if (!old && inputPortIdentifier(node, port) == set.port) old = Source{node.name, port};
            });
        bool applied = false;
        for (const auto &[identifier, source] : newPorts)
            if (old ? source == *old : identifier == set.port) {
                setInputPortValue(identifier.c_str(), set.value.c_str(), true);
                applied = true;
            }
        if (!applied)
            ZEL_LOG("The runner set input port %s during the replacement; the new composition has no port that "
                    "takes its value, so the value was dropped.",
                    set.port.c_str());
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
