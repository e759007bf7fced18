// Receive Leap Frame: starts the hand-tracking listener at trigger start and
// fires `receivedFrame` with every frame, on the listener's thread.
#include <cstdlib>

#include "engine/TriggerCallbacks.h"
#include "engine/TriggerFinished.h"
#include "heap/ZelHeap.h"
#include "node/LeapNodes.h"
#include "node/NodeClasses.h"

const char *zel_leap_receive__moduleDetails =
    "{\"title\":\"Receive Leap Frame\",\"keywords\":[\"gesture\",\"controller\",\"motion\",\"hand\",\"palm\","
    "\"pointable\",\"finger\",\"tool\"],\"version\":\"2.0.0\",\"dependencies\":[\"ZelLeap\"],"
    "\"node\":{\"isInterface\":true,\"exampleCompositions\":[\"DisplayLeapHand.zel\","
    "\"HighlightExtendedFingers.zel\",\"TwirlImageWithLeap.zel\"]}}";

ZelLeapListening **zel_leap_receive__nodeInstanceInit(void)
{
    auto **block = static_cast<ZelLeapListening **>(std::calloc(1, sizeof(ZelLeapListening *)));
    if (!block) return nullptr;
    ZelRegisterF(block, std::free, __FILE__, __LINE__, __func__, "context");
    return block;
}

void zel_leap_receive__nodeInstanceTriggerStart(ZelLeapListening ***instance, void (*receivedFrame)(ZelLeapFrame))
{
    ZelLeapListening **block = instance ? *instance : nullptr;
    if (!block) return;
    // A start without a stop in between must not leave a listener running.
    if (*block) ZelLeap_stopListening(*block);
    *block = ZelLeap_startListening(receivedFrame);
}

void zel_leap_receive__nodeInstanceEvent(ZelLeapListening ***) {}

void zel_leap_receive__nodeInstanceTriggerStop(ZelLeapListening ***instance)
{
    ZelLeapListening **block = instance ? *instance : nullptr;
    if (!block || !*block) return;
    ZelLeap_stopListening(*block);
    // Cleared, so that a second stop cannot reach the freed handle.
    *block = nullptr;
}

void zel_leap_receive__nodeInstanceFini(ZelLeapListening ***) {}

namespace zel::node {
namespace {
ZelLeapListening ***slot(void **instance) { return reinterpret_cast<ZelLeapListening ***>(instance); }

void frameLeftGraph(void *listening, bool dropped)
{
    leap::frameFinished(static_cast<ZelLeapListening *>(listening), dropped);
}
}  // namespace

const engine::NodeClass receiveLeapFrame{
    .key = "zel.leap.receive",
    .title = "Receive Leap Frame",
    .version = "2.0.0",
    .inputs = {},
    .outputs = {{.name = "receivedFrame", .type = "ZelLeapFrame", .trigger = true}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_leap_receive__nodeInstanceInit()); },
    .event = [](const engine::NodeCall &call) { zel_leap_receive__nodeInstanceEvent(slot(call.instance)); },
    .instanceFini = [](void **instance) { zel_leap_receive__nodeInstanceFini(slot(instance)); },
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            zel_leap_receive__nodeInstanceTriggerStart(slot(instance),
                                                      engine::triggerCallback<ZelLeapFrame>(triggers[0]));
            // Each frame's leaving the graph paces a fast replay.
            auto **block = *slot(instance);
            if (block && *block) {
                engine::setTriggerFinishedHook(triggers[0], frameLeftGraph, *block);
                leap::pacingReady(*block);
            }
        },
    .triggerStop =
        [](void **instance) {
            auto **block = *slot(instance);
            if (block && *block) engine::removeTriggerFinishedHooks(*block);
            zel_leap_receive__nodeInstanceTriggerStop(slot(instance));
        },
};

}  // namespace zel::node
