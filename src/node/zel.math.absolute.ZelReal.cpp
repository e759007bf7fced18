// Calculate Absolute Value: clears the sign bit (so -0 becomes +0).
#include <cmath>

#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

// The genericTypes entry lets the port take ZelInteger as well as ZelReal, with ZelReal as the
// default.
const char *zel_math_absolute_ZelReal__moduleDetails =
    "{\"title\":\"Calculate Absolute Value\",\"keywords\":[\"sign\",\"positive\"],\"version\":\"1.0.1\","
    "\"genericTypes\":{\"ZelReal\":{\"defaultType\":\"ZelReal\",\"compatibleTypes\":[\"ZelInteger\",\"ZelReal\"]}},"
    "\"node\":{\"exampleCompositions\":[]}}";

// std::fabs does not fail on any input: -2.5 gives 2.5, negative infinity gives positive infinity,
// and NaN stays NaN.
void zel_math_absolute_ZelReal__nodeEvent(ZelReal signedValue, ZelReal *absoluteValue)
{
    *absoluteValue = std::fabs(signedValue);
}

namespace zel::node {

// The version here, 1.0.1, is the same as the one in the details string above.
const engine::NodeClass absoluteReal{
    .key = "zel.math.absolute.ZelReal",
    .title = "Calculate Absolute Value",
    .version = "1.0.1",
    .inputs = {{"signedValue", "ZelReal"}},
    .outputs = {{"absoluteValue", "ZelReal"}},
    .event =
        [](const engine::NodeCall &call) {
            // Only one input and one output, signedValue and absoluteValue, so both are read at
            // index 0.
            zel_math_absolute_ZelReal__nodeEvent(call.in<ZelReal>(0), call.out<ZelReal>(0));
        },
};

}  // namespace zel::node
