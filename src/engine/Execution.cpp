// Running one node in an event and passing its results on: execution (the
// class's entry point with the input values in place, outputs retained and
// the values they replace released, output event flags by the class's rule),
// transmission along the cables, and list builders evaluated outside events.
#include <cstdlib>

#include "engine/EngineInternal.h"
#include "heap/ZelHeap.h"

namespace zel::engine {

namespace detail {
std::atomic<Telemetry *> telemetry{nullptr};
}

namespace internal {

using namespace zel::dispatch;

namespace {

// The class's event entry point with the node's slots (`refresh` left out).
void callEntryPoint(Node &node)
{
    if (!node.nodeClass->event) return;
    NodeCall call{&node.instance, node.inputSlots.data() + 1, node.inputEvents.get() + 1, node.outputSlots.data(),
                  node.outputEvents.get()};
    node.nodeClass->event(call);
}

}  // namespace

bool Composition::execute(Node &node)
{
    const size_t inputCount = node.inputs.size();
    bool received = false;
    for (size_t i = 0; i < inputCount; ++i) received = received || node.inputEvents[i];
    if (!received) return false;

    Telemetry *sink = telemetry();
    if (sink) sink->nodeExecutionStarted(node.identifier.c_str());

    const size_t outputCount = node.outputs.size();
    for (size_t i = 0; i < outputCount; ++i) {
        const Port &port = node.outputs[i];
        if (port.type && !port.trigger)
            std::memcpy(node.previous.data() + node.previousOffsets[i], port.value, port.type->valueSize);
    }
    void *previousInstance = node.instance;

    callEntryPoint(node);

    for (const Port &port : node.outputs)
        if (port.type && !port.trigger) port.type->retain(port.value);
    for (size_t i = 0; i < outputCount; ++i) {
        const Port &port = node.outputs[i];
        if (port.type && !port.trigger) port.type->release(node.previous.data() + node.previousOffsets[i]);
    }
    if (node.nodeClass->stateful) {
        ZelRetainF(node.instance, "", 0, "execute");
        ZelReleaseF(previousInstance, "", 0, "execute");
    }

    switch (node.nodeClass->outputRule) {
    case OutputEventRule::Default:
        for (size_t i = 0; i < outputCount; ++i)
            if (!node.outputs[i].trigger) node.outputEvents[i] = true;
        break;
    case OutputEventRule::HoldValue:
        for (size_t i = 0; i < outputCount; ++i)
            if (!node.outputs[i].trigger) node.outputEvents[i] = node.inputEvents[0];
        break;
    case OutputEventRule::SelectInput: {
        const bool pass = node.inputEvents[0] || node.inputEvents[node.whichInput];
        const bool optionEvent = node.inputEvents[node.falseInput] || node.inputEvents[node.trueInput];
        if (pass || !optionEvent)
            for (size_t i = 0; i < outputCount; ++i)
                if (!node.outputs[i].trigger) node.outputEvents[i] = pass;
        break;
    }
    }

    if (sink) sink->nodeExecutionFinished(node.identifier.c_str());
    return true;
}

void Composition::transmitCable(const Port &from, const Cable &cable, const char *summary, Telemetry *sink)
{
    Node &to = *cable.to;
    Port &input = to.inputs[cable.input];
    const bool data = cable.kind != CableKind::EventOnly && from.type && input.type;
    const bool event = cable.kind != CableKind::DataOnly;
    if (data) {
        storeValue(input.type, input.value, from.value);
    }
    if (event) to.inputEvents[cable.input] = true;
    if (!sink) return;
    if (data) {
        sink->inputPortUpdated(input.identifier.c_str(), event, true, summary ? summary : "");
    } else if (input.type) {
        char *current = input.type->getSummary(input.value);
        sink->inputPortUpdated(input.identifier.c_str(), true, false, current ? current : "");
        std::free(current);
    } else {
        sink->inputPortUpdated(input.identifier.c_str(), true, false, nullptr);
    }
}

void Composition::transmit(Node &node, bool executed)
{
    if (!executed) return;
    Telemetry *sink = telemetry();
    const size_t outputCount = node.outputs.size();
    for (size_t i = 0; i < outputCount; ++i) {
        if (!node.outputEvents[i]) continue;
        const Port &port = node.outputs[i];
        char *summary = (sink && port.type) ? port.type->getSummary(port.value) : nullptr;
        if (sink) sink->outputPortUpdated(port.identifier.c_str(), port.type != nullptr, summary ? summary : "");
        for (const Cable &cable : port.cables) transmitCable(port, cable, summary, sink);
        std::free(summary);
    }
    std::memset(node.inputEvents.get(), 0, node.inputs.size() * sizeof(bool));
    std::memset(node.outputEvents.get(), 0, node.outputs.size() * sizeof(bool));
}

// A list builder outside events: build the list from the current items, keep
// it, and copy it into the one input it is connected to. No event flag
// reaches the receiving node. At setup nothing is reported; while running
// (an item was set by hand) the evaluation and the copy are reported, and the
// receiving node's guard is held while its input changes.
void Composition::evaluateListBuilder(Node &node, bool whileRunning)
{
    if (node.outputs.empty() || !node.outputs[0].type) return;
    Telemetry *sink = whileRunning ? telemetry() : nullptr;
    if (sink) sink->nodeExecutionStarted(node.identifier.c_str());
    Port &list = node.outputs[0];
    SavedValue old(list.value, list.type->valueSize);
    callEntryPoint(node);
    list.type->retain(list.value);
    list.type->release(old.get());
    bool received = false;
    for (size_t i = 0; i < node.inputs.size(); ++i) received = received || node.inputEvents[i];
    node.outputEvents[0] = received;
    char *summary = sink ? list.type->getSummary(list.value) : nullptr;
    if (sink) {
        sink->nodeExecutionFinished(node.identifier.c_str());
        sink->outputPortUpdated(list.identifier.c_str(), true, summary ? summary : "");
    }
    for (const Cable &cable : list.cables) {
        Node &to = *cable.to;
        Port &input = to.inputs[cable.input];
        if (!input.type) continue;
        // The receiving node always comes later in the claim order, so the
        // lower guard (the list builder's) is taken first.
        if (whileRunning && to.guard != node.guard) semaphoreWait(to.guard, TIME_FOREVER);
        storeValue(input.type, input.value, list.value);
        if (whileRunning && to.guard != node.guard) semaphoreSignal(to.guard);
        if (sink) sink->inputPortUpdated(input.identifier.c_str(), true, true, summary ? summary : "");
    }
    std::free(summary);
}

void Composition::evaluateListBuilders()
{
    for (Node *node : listBuilders) evaluateListBuilder(*node);
    for (Node *node : listBuilders) std::memset(node->outputEvents.get(), 0, node->outputs.size() * sizeof(bool));
}

}  // namespace internal

void reevaluateListBuilders()
{
    if (internal::Composition *composition = internal::runningComposition()) composition->evaluateListBuilders();
}

}  // namespace zel::engine
