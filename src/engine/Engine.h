#pragma once
// The composition engine: runs the active description (Description.h)
// through the exported lifecycle functions of CompositionInterface.h (setup,
// nodeInstanceInit, nodeInstanceTriggerStart, nodeInstanceTriggerStop,
// nodeInstanceFini, cleanup), with per-node claiming, throttled triggers and
// chains on the global queue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Description.h"
#include "platform/ZelExport.h"
#include "platform/dispatch/Dispatch.h"
#include "type/TypeModule.h"

// Claims node `index` for `event`: at once if the event already holds it; a
// blocking claim retries in 1 ms slices until it succeeds, a non-blocking one
// makes a single attempt. Returns whether the event holds the node.
ZEL_EXPORT bool waitForNode(unsigned long long index, unsigned long long event, bool blocking);

namespace zel::engine {

// Releases node `index`: clears its claimed event id and signals its semaphore.
void releaseNode(unsigned long long index);

// A new event id (ids start at 1 and strictly increase).
unsigned long long newEventId();

// The description that setup() instantiates. Set before setup(), for example
// by a RegisterDescription object in the program's description file.
void setActiveDescription(const Description *description);
const Description *activeDescription();

struct RegisterDescription {
    explicit RegisterDescription(const Description &description) { setActiveDescription(&description); }
};

// Where the engine reads whether the composition is paused (trigger workers
// discard firings while it is true). Defaults to the runtime's exported
// `isPaused` when the runtime is linked, else to nothing (never paused).
void setPausedFlag(const bool *flag);

// Fires trigger `trigger` (its position in Description::triggers) of the
// running composition; `value` points at a value of the trigger port's type
// (nullptr for a trigger without data). The value is copied and retained and
// the event queued on the trigger's queue; returns at once.
void fireTrigger(size_t trigger, const void *value);

// Consistency problems of a description (unknown names, claims that are not
// ascending, chains depending on later chains, steps whose nodes the trigger
// does not claim, ...); empty when it is sound. setup() logs them.
std::vector<std::string> checkDescription(const Description &description);

// A port of the running composition, for port access and tests.
struct PortHandle {
    const type::TypeModule *type = nullptr;  // nullptr: the port carries no data
    void *value = nullptr;                   // the value slot (type->valueSize bytes)
    dispatch::Semaphore *guard = nullptr;    // the node's semaphore
    std::string identifier;
    bool isTrigger = false;
};

// Looks a port up by identifier, among inputs or outputs (trigger ports are outputs).
bool findPort(const char *identifier, bool isInput, PortHandle *port);
// The same by instance and port name ("Scale3", "value").
bool findPortByName(const char *node, const char *portName, bool isInput, PortHandle *port);

// Port access by identifier (exact comparison; inputs and outputs apart,
// trigger ports among the outputs).
// The text of a port's value: textKind 0 summary, 1 JSON text, 2 interprocess
// JSON text; nullptr for an unknown port or one without data. With `lockNode`
// the node's guard is held while reading.
char *readPortText(const char *identifier, bool isInput, bool lockNode, int textKind);
// Replaces an input's value by the one parsed from `valueText` and reports it;
// an item of a list builder also rebuilds the list and passes it on.
void writeInputPort(const char *identifier, const char *valueText);
// Fires a trigger port with its current value (queued like any firing).
void fireTriggerByHand(const char *identifier);

// Number of events whose chains have not all finished (for tests and pausing).
size_t eventsUnderWay();

// State transfer (Serialisation.h). The description of the composition that
// is set up (not necessarily the active one), or nullptr.
const Description *setUpDescription();
// The instance-data slot of the set-up composition's stateful node `nodeName`,
// or nullptr.
void **instanceSlot(const char *nodeName);
// Rebuilds every list builder's list from its current items and copies it into
// its connected input, as setup does (nothing reported).
void reevaluateListBuilders();
// The heap kind of the instance data of every class with key `classKey`: one
// per class key, so one class's block cannot pass for another's.
const void *instanceDataKind(const char *classKey);

}  // namespace zel::engine
