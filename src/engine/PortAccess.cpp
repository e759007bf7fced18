// Port access by identifier (exact comparison; inputs and outputs apart,
// trigger ports among the outputs): reading a port's text, setting an input
// from a text, firing a trigger by hand, and the published ports of the
// composition interface. The compositions run here have no published ports:
// those functions answer "none" (or no entries) for good.
#include <cstdlib>

#include "composition/CompositionInterface.h"
#include "engine/EngineInternal.h"

namespace zel::engine {

using namespace zel::dispatch;
using namespace internal;
using zel::type::TypeModule;

namespace {

struct Located {
    Node *node = nullptr;
    Port *port = nullptr;
};

Located locate(Composition &composition, const char *identifier, bool isInput)
{
    for (auto &node : composition.nodes)
        for (Port &port : isInput ? node->inputs : node->outputs)
            if (port.identifier == identifier) return {node.get(), &port};
    return {};
}

PortHandle handleOf(const Node &node, const Port &port)
{
    return PortHandle{port.type, port.value, node.guard, port.identifier, port.trigger};
}

}  // namespace

bool findPort(const char *identifier, bool isInput, PortHandle *handle)
{
    Composition *composition = runningComposition();
    if (!composition || !identifier || !handle) return false;
    Located found = locate(*composition, identifier, isInput);
    if (!found.port) return false;
    *handle = handleOf(*found.node, *found.port);
    return true;
}

bool findPortByName(const char *nodeName, const char *portName, bool isInput, PortHandle *handle)
{
    Composition *composition = runningComposition();
    if (!composition || !nodeName || !portName || !handle) return false;
    for (auto &node : composition->nodes) {
        if (std::strcmp(node->entry->name, nodeName) != 0) continue;
        for (Port &port : isInput ? node->inputs : node->outputs)
            if (std::strcmp(port.name, portName) == 0) {
                *handle = handleOf(*node, port);
                return true;
            }
    }
    return false;
}

char *readPortText(const char *identifier, bool isInput, bool lockNode, int textKind)
{
    Composition *composition = runningComposition();
    if (!composition || !identifier) return nullptr;
    Located found = locate(*composition, identifier, isInput);
    if (!found.port || !found.port->type) return nullptr;
    const TypeModule *type = found.port->type;
    // A plain wait on the node's guard: it waits for an event that holds the
    // node, and no event id is recorded.
    if (lockNode) semaphoreWait(found.node->guard, TIME_FOREVER);
    char *text = textKind == 0   ? type->getSummary(found.port->value)
                 : textKind == 2 ? type->getInterprocessString(found.port->value)
                                 : type->getString(found.port->value);
    if (lockNode) semaphoreSignal(found.node->guard);
    return text;
}

void writeInputPort(const char *identifier, const char *valueText)
{
    Composition *composition = runningComposition();
    if (!composition || !identifier) return;
    Located found = locate(*composition, identifier, true);
    if (!found.port || !found.port->type) return;  // unknown, or an event-only input (refresh)
    Node &node = *found.node;
    Port &port = *found.port;
    const TypeModule *type = port.type;

    void *parsed = allocateSlot(type->valueSize);
    type->makeFromString(valueText ? valueText : "", parsed);

    semaphoreWait(node.guard, TIME_FOREVER);
    storeValue(type, port.value, parsed);
    freeSlot(parsed);
    if (Telemetry *sink = telemetry()) {
        char *summary = type->getSummary(port.value);
        sink->inputPortUpdated(port.identifier.c_str(), false, true, summary ? summary : "");
        std::free(summary);
    }
    // The node sees the new value at its next event; a list builder, which
    // events never reach, rebuilds its list now.
    for (Node *builder : composition->listBuilders)
        if (builder == &node) composition->evaluateListBuilder(node, true);
    semaphoreSignal(node.guard);
}

void fireTriggerByHand(const char *identifier)
{
    std::shared_lock<std::shared_mutex> lock(firingLock);
    Composition *composition = runningComposition();
    if (!composition || !identifier) return;
    Located found = locate(*composition, identifier, false);
    if (!found.port || !found.port->trigger || found.port->triggerNumber < 0) return;
    const size_t number = static_cast<size_t>(found.port->triggerNumber);
    if (!found.port->type) {
        composition->fire(number, nullptr);
        return;
    }
    // Repeat the trigger's current value; hold its node meanwhile so the value
    // cannot change while it is copied. The firing is queued only after the
    // node is released: a drop trigger's worker that found its own node still
    // held by this hand would drop the event on an idle graph.
    Node &node = *found.node;
    const TypeModule *type = found.port->type;
    void *value = allocateSlot(type->valueSize);
    const bool claimable = node.claim >= 0;
    if (claimable)
        composition->claim(static_cast<size_t>(node.claim), composition->newEventId(), true);
    else
        semaphoreWait(node.guard, TIME_FOREVER);
    std::memcpy(value, found.port->value, type->valueSize);
    type->retain(value);
    if (claimable)
        composition->unclaim(static_cast<size_t>(node.claim));
    else
        semaphoreSignal(node.guard);
    composition->fire(number, value);
    type->release(value);
    freeSlot(value);
}

}  // namespace zel::engine

// ---------------------------------------------------------------------------
// The exported port access.

namespace {
// A valid array of texts with no entries.
char **emptyArray() { return static_cast<char **>(std::calloc(1, sizeof(char *))); }
}  // namespace

char *getPortValue(const char *portIdentifier, bool isInput, bool shouldLockNode, int serializationType)
{
    return zel::engine::readPortText(portIdentifier, isInput, shouldLockNode, serializationType);
}

// `shouldUpdateTriggers` has no effect in these compositions.
void setInputPortValue(const char *portIdentifier, const char *valueAsString, bool)
{
    zel::engine::writeInputPort(portIdentifier, valueAsString);
}

void fireTriggerPortEvent(const char *portIdentifier) { zel::engine::fireTriggerByHand(portIdentifier); }

char **getPublishedInputPortNames(void) { return emptyArray(); }
char **getPublishedOutputPortNames(void) { return emptyArray(); }
unsigned int getPublishedInputPortCount(void) { return 0; }
unsigned int getPublishedOutputPortCount(void) { return 0; }
char **getPublishedInputPortTypes(void) { return emptyArray(); }
char **getPublishedOutputPortTypes(void) { return emptyArray(); }
char **getPublishedInputPortDetails(void) { return emptyArray(); }
char **getPublishedOutputPortDetails(void) { return emptyArray(); }
char **getPublishedInputPortConnectedIdentifiers(const char *) { return nullptr; }
char **getPublishedOutputPortConnectedIdentifiers(const char *) { return nullptr; }
unsigned int getPublishedInputPortConnectedIdentifierCount(const char *) { return 0; }
unsigned int getPublishedOutputPortConnectedIdentifierCount(const char *) { return 0; }
void firePublishedInputPortEvent(const char *) {}
void setPublishedInputPortValue(const char *, const char *) {}
char *getPublishedInputPortValue(const char *, bool) { return nullptr; }
char *getPublishedOutputPortValue(const char *, bool) { return nullptr; }
