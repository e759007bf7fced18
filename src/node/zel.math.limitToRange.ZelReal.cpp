// Limit to Range: saturates or wraps `value` into minimum..maximum.
#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

// The generic type can be set to ZelInteger or ZelReal, and ZelReal is the default.
const char *zel_math_limitToRange_ZelReal__moduleDetails =
    "{\"title\":\"Limit to Range\",\"keywords\":[\"clamp\",\"restrict\",\"wrap\",\"limit\",\"bound\",\"range\"],"
    "\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[]},\"genericTypes\":{\"ZelReal\":{\"defaultType\":"
    "\"ZelReal\",\"compatibleTypes\":[\"ZelInteger\",\"ZelReal\"]}}}";

// Any wrapMode other than Saturate or Wrap returns `value` unchanged, because the output is set to
// it before either branch.
void zel_math_limitToRange_ZelReal__nodeEvent(ZelReal value, ZelReal minimum, ZelReal maximum,
                                              ZelWrapMode wrapMode, ZelReal *limitedValue)
{
    *limitedValue = value;
    // With minimum 0 and maximum 10, the value 12 saturates to 10 and -3 to 0. A NaN value fails
    // both comparisons, so it passes through as NaN.
    if (wrapMode == ZelWrapMode_Saturate) {
        // The maximum is tested first: with minimum > maximum, a value above
        // the maximum yields the maximum.
        if (value > maximum)
            *limitedValue = maximum;
        else if (value < minimum)
            *limitedValue = minimum;
    } else if (wrapMode == ZelWrapMode_Wrap) {
        *limitedValue = ZelReal_wrap(value, minimum, maximum);
    }
}

namespace zel::node {

const engine::NodeClass limitToRangeReal{
    .key = "zel.math.limitToRange.ZelReal",
    .title = "Limit to Range",
    .version = "1.0.0",
    .inputs = {{"value", "ZelReal"}, {"minimum", "ZelReal"}, {"maximum", "ZelReal"}, {"wrapMode", "ZelWrapMode"}},
    .outputs = {{"limitedValue", "ZelReal"}},
    .event =
        [](const engine::NodeCall &call) {
            // The four inputs are read in port order: value, minimum, maximum, wrapMode.
            zel_math_limitToRange_ZelReal__nodeEvent(call.in<ZelReal>(0), call.in<ZelReal>(1), call.in<ZelReal>(2),
                                                     call.in<ZelWrapMode>(3), call.out<ZelReal>(0));
        },
};

}  // namespace zel::node
