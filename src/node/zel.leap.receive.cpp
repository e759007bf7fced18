// Receive Leap Frame: listens to the process's hand source from trigger start
// to trigger stop and fires `receivedFrame` with every frame, on the source's
// thread. The source is never reopened here: trigger stop detaches from it
// and the next trigger start attaches again, so a pause and unpause, or a
// replaced composition that adopts this instance, goes on with the same
// source (a replay where it was, a WebSocket still connected).
//
// Trigger stop keeps the detached handle, and with it the hook through which
// each frame's leaving the graph paces a fast replay: the frames fired just
// before the stop may leave the graph (or be dropped, the stop holding every
// node) after it, and the replay must hear of them to send a dropped frame
// again rather than lose it. The next trigger start, or fini, frees the
// handle once the engine has finished with those frames.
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

namespace {
// Frees the block's handle, its hook first (the hook's context is the handle).
void freeHandle(ZelLeapListening **block)
{
    if (!*block) return;
    zel::engine::removeTriggerFinishedHooks(*block);
    ZelLeap_stopListening(*block);
    *block = nullptr;
}
}  // namespace

void zel_leap_receive__nodeInstanceTriggerStart(ZelLeapListening ***instance, void (*receivedFrame)(ZelLeapFrame))
{
    ZelLeapListening **block = instance ? *instance : nullptr;
    if (!block) return;
    // The handle of the previous start (detached by its stop, or still
    // listening after a start without a stop) makes way.
    freeHandle(block);
    *block = ZelLeap_startListening(receivedFrame);
}

void zel_leap_receive__nodeInstanceEvent(ZelLeapListening ***) {}

void zel_leap_receive__nodeInstanceTriggerStop(ZelLeapListening ***instance)
{
    ZelLeapListening **block = instance ? *instance : nullptr;
    if (!block || !*block) return;
    // After it returns, receivedFrame is not called again; a second stop detaches nothing more.
    zel::leap::detach(*block);
}

void zel_leap_receive__nodeInstanceFini(ZelLeapListening ***instance)
{
    ZelLeapListening **block = instance ? *instance : nullptr;
    if (block) freeHandle(block);
}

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
    .triggerStop = [](void **instance) { zel_leap_receive__nodeInstanceTriggerStop(slot(instance)); },
};

}  // namespace zel::node
