#pragma once
// Live replacement: the running composition is replaced, in this process, by
// another description (an edited build), and the new one carries over the
// state of the nodes the two have in common: instance data (an open window,
// the held canvas, the hand-tracking connection) and input values, renamed
// nodes and ports included (StateTransfer.h gives the order of the steps).
#include <chrono>
#include <string>

#include "engine/Description.h"

namespace zel::runtime {

struct ReplacementOutcome {
    bool replaced = false;
    std::string reason;  // why nothing was replaced
    // The runner had paused the composition (or it was started paused), or
    // paused it during the replacement: the new one stays paused, its
    // triggers start at the runner's unpause.
    bool paused = false;
    // The runner paused the running composition, or unpaused the paused one,
    // while it was being replaced (its request was carried out on the new one).
    bool pauseChangedMeanwhile = false;
    // From the old composition's trigger stop to the new one's trigger start
    // (zero when paused): the time in which nothing was painted.
    std::chrono::steady_clock::duration dark{};
    // The runner's stop reached the old link while it was being replaced: the
    // new composition took the state over and stopped without starting.
    bool stopped = false;
};

// Replaces the running composition by `next`; `difference` is the
// composition difference (a JSON array) between the two. The runner links
// are closed and bound again at the same addresses, so a runner and a
// telemetry subscriber keep working. Nothing is replaced when the running
// composition is stopping or stopped. Call it from a thread of its own (not
// the main thread, whose run loop must keep turning: windows are made and
// their triggers connected there; not ZelControlQueue).
ReplacementOutcome replaceComposition(const engine::Description &next, const std::string &difference);

}  // namespace zel::runtime
