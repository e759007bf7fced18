#pragma once
// Per-trigger "event finished" hooks: a source that paces its firings by the
// graph (a fast replay of recorded frames) learns when each firing of its
// trigger has left the graph: its event's chains have all finished, or the
// firing was dropped (a drop trigger whose nodes were busy) or discarded
// (the composition paused).
#include <cstddef>

namespace zel::engine {

// `dropped`: the firing never ran (it found its nodes busy, or the
// composition paused).
using TriggerFinishedHook = void (*)(void *context, bool dropped);

// Calls `hook(context)` once for every later firing of trigger `trigger` as it
// leaves the graph (replacing any hook of that trigger). Called from worker
// threads; the hook must return quickly and must not set hooks itself.
void setTriggerFinishedHook(size_t trigger, TriggerFinishedHook hook, void *context);
// Removes every hook whose context is `context`. After it returns, none of
// them is running or called again.
void removeTriggerFinishedHooks(void *context);

// For the engine: a firing of `trigger` has left the graph.
void notifyTriggerFinished(size_t trigger, bool dropped = false);

}  // namespace zel::engine
