#pragma once
// Hold Value, written once for any value type: until an event arrives
// through `newValue` the node outputs `initialValue`; from then on the value
// last received on `newValue`. Each specialisation (zel.data.hold.<Type>)
// exports these under its own names.
#include <cstdlib>

#include "heap/ZelHeap.h"

namespace zel::node::hold {

// Instance data: a one-byte flag, "has newValue ever received an event".
inline bool *instanceInit()
{
    bool *hasNewValueReceivedEvent = static_cast<bool *>(std::malloc(sizeof(bool)));
    if (!hasNewValueReceivedEvent) return nullptr;
    *hasNewValueReceivedEvent = false;
    ZelRegister(hasNewValueReceivedEvent, std::free);
    return hasNewValueReceivedEvent;
}

template <typename T>
void instanceEvent(bool **instance, T initialValue, bool /*initialValueEvent*/, T newValue, bool newValueEvent,
                   T *heldValue)
{
    bool *hasNewValueReceivedEvent = instance ? *instance : nullptr;
    if (newValueEvent && hasNewValueReceivedEvent) *hasNewValueReceivedEvent = true;
    *heldValue = (hasNewValueReceivedEvent && *hasNewValueReceivedEvent) ? newValue : initialValue;
}

inline void instanceFini(bool **) {}

inline constexpr const char *moduleDetails =
    "{\"title\":\"Hold Value\",\"keywords\":[\"store\",\"retain\",\"keep\",\"sample\",\"preserve\",\"feedback\","
    "\"loop\",\"control flow\",\"block\",\"wall\"],\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":["
    "\"StoreMousePosition.zel\"]}}";

}  // namespace zel::node::hold
