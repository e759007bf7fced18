// Fire on Start: fires its event-only trigger `started` once, at the first
// trigger start of the instance.
#include <cstdlib>

#include "engine/TriggerCallbacks.h"
#include "heap/ZelHeap.h"
#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

const char *zel_event_fireOnStart__moduleDetails =
    "{\"title\":\"Fire on Start\",\"keywords\":[\"begin\",\"init\",\"launch\",\"main\",\"pulse\",\"signal\"],"
    "\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[]}}";

// The flag is the whole instance state: it stays false until the trigger has fired.
bool *zel_event_fireOnStart__nodeInstanceInit(void)
{
    bool *hasStarted = static_cast<bool *>(std::malloc(sizeof(bool)));
    if (!hasStarted) return nullptr;
    *hasStarted = false;
    // Registered with free as its deallocator, so fini has nothing to release.
    ZelRegister(hasStarted, std::free);
    return hasStarted;
}

// Example: at the first start the flag is false, so started is called and the flag is set; every
// later start, with or without a stop in between, returns at the check.
void zel_event_fireOnStart__nodeInstanceTriggerStart(bool **instance, void (*started)(void))
{
    bool *hasStarted = instance ? *instance : nullptr;
    // If the slot or the record is null, the trigger never fires.
    if (!hasStarted || *hasStarted) return;
    // The flag is set even when started is null, so a later start that does have a callback will
    // not fire.
    if (started) started();
    *hasStarted = true;
}

// The node has no inputs, so an event has nothing to do.
void zel_event_fireOnStart__nodeInstanceEvent(bool **) {}

void zel_event_fireOnStart__nodeInstanceFini(bool **) {}

namespace zel::node {
namespace {
// Casts the engine's untyped slot to the bool** that the entry points take.
bool **slot(void **instance) { return reinterpret_cast<bool **>(instance); }
}  // namespace

const engine::NodeClass fireOnStart{
    .key = "zel.event.fireOnStart",
    .title = "Fire on Start",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {{.name = "started", .type = nullptr, .trigger = true}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_event_fireOnStart__nodeInstanceInit()); },
    .event = [](const engine::NodeCall &call) { zel_event_fireOnStart__nodeInstanceEvent(slot(call.instance)); },
    .instanceFini = [](void **instance) { zel_event_fireOnStart__nodeInstanceFini(slot(instance)); },
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            // triggers[0] belongs to the only trigger output, started, and
            // engine::eventTriggerCallback gives the callback for it.
            zel_event_fireOnStart__nodeInstanceTriggerStart(slot(instance), engine::eventTriggerCallback(triggers[0]));
        },
};

}  // namespace zel::node
