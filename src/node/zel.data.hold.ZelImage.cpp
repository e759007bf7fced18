// Hold Value for images: keeps the image last received on `newValue` (or
// `initialValue` until then). In the painting composition it holds the
// previous canvas for the next frame's drawing.
#include "node/ImageNodes.h"

#include "node/HoldValue.h"
#include "node/NodeClasses.h"

// Uses the shared Hold Value metadata instead of a string of its own.
const char *zel_data_hold_ZelImage__moduleDetails = zel::node::hold::moduleDetails;

// The flag is the only instance state; the result is null if allocation failed.
bool *zel_data_hold_ZelImage__nodeInstanceInit(void) { return zel::node::hold::instanceInit(); }

void zel_data_hold_ZelImage__nodeInstanceEvent(bool **instance, ZelImage initialValue, bool initialValueEvent,
                                               ZelImage newValue, bool newValueEvent, ZelImage *heldValue)
{
    // Example: an event with newValueEvent false outputs initialValue; an event with newValueEvent
    // true sets the flag and outputs newValue; every later event outputs newValue even when
    // newValue carries no new event.
    zel::node::hold::instanceEvent(instance, initialValue, initialValueEvent, newValue, newValueEvent, heldValue);
}

// Nothing to release here, because the flag was registered with free as its deallocator.
void zel_data_hold_ZelImage__nodeInstanceFini(bool **instance) { zel::node::hold::instanceFini(instance); }

namespace zel::node {

const engine::NodeClass holdImage{
    .key = "zel.data.hold.ZelImage",
    .title = "Hold Value",
    .version = "2.0.0",
    .inputs = {{"initialValue", "ZelImage"}, {"newValue", "ZelImage"}},
    .outputs = {{"heldValue", "ZelImage"}},
    .stateful = true,
    .outputRule = engine::OutputEventRule::HoldValue,
    .instanceInit = [] { return static_cast<void *>(zel_data_hold_ZelImage__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            // Ports are read by index: 0 is initialValue, 1 is newValue, and output 0 is
            // heldValue, following the order of .inputs and .outputs.
            zel_data_hold_ZelImage__nodeInstanceEvent(reinterpret_cast<bool **>(call.instance),
                                                      call.in<ZelImage>(0), call.inEvent(0), call.in<ZelImage>(1),
                                                      call.inEvent(1), call.out<ZelImage>(0));
        },
    .instanceFini =
        [](void **instance) { zel_data_hold_ZelImage__nodeInstanceFini(reinterpret_cast<bool **>(instance)); },
};

}  // namespace zel::node
