#pragma once
// Select Input (Boolean), written once for any value type: `out` follows the
// option `which` selects, and the event leaves through `out` only if it came
// through that option. Each specialisation (zel.select.in.boolean.<Type>)
// exports these under its own names.
#include "type/ZelBoolean.h"

namespace zel::node::select {

template <typename T>
void event(ZelBoolean which, T falseOption, bool falseOptionEvent, T trueOption, bool trueOptionEvent, T *out,
           bool *outEvent)
{
    if (!which) {
        *out = falseOption;
        *outEvent = falseOptionEvent;
    } else {
        *out = trueOption;
        *outEvent = trueOptionEvent;
    }
}

inline constexpr const char *moduleDetails =
    "{\"title\":\"Select Input (Boolean)\",\"keywords\":[\"switch\",\"multiplexer\",\"if\",\"else\",\"case\","
    "\"route\",\"condition\",\"control flow\",\"activate\",\"deactivate\",\"enable\",\"disable\",\"choose\","
    "\"pick\",\"mode\",\"block\",\"door\",\"boolean\",\"0\",\"1\",\"true\",\"false\"],\"version\":\"2.0.0\","
    "\"node\":{\"exampleCompositions\":[\"SelectGradient.zel\",\"SelectMovie.zel\"]}}";

}  // namespace zel::node::select
