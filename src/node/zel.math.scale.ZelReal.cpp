// Scale: maps `value` from the range start..end onto scaledStart..scaledEnd.
#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

// The details string allows ZelPoint2d and ZelPoint3d as generic types, while this event handles
// only ZelReal.
const char *zel_math_scale_ZelReal__moduleDetails =
    "{\"title\":\"Scale\",\"keywords\":[\"convert\",\"unit\",\"range\",\"split\"],\"version\":\"2.0.0\","
    "\"genericTypes\":{\"ZelReal\":{\"defaultType\":\"ZelReal\",\"compatibleTypes\":[\"ZelReal\",\"ZelPoint2d\","
    "\"ZelPoint3d\"]}},\"node\":{\"exampleCompositions\":[]}}";

// Nothing is clamped. Mapping 5 from 0..10 onto 100..200 gives (5 - 0) * 100 / 10 + 100 = 150, and
// 15 extrapolates to 250. Reversed ranges also work: 2 from 10..0 onto 0..1 gives (2 - 10) * 1 /
// (-10) = 0.8.
void zel_math_scale_ZelReal__nodeEvent(ZelReal value, ZelReal start, ZelReal end, ZelReal scaledStart,
                                       ZelReal scaledEnd, ZelReal *scaledValue)
{
    // A zero-width input range divides by +-0.000001 instead of zero.
    *scaledValue = ((value - start) * (scaledEnd - scaledStart)) / ZelReal_makeNonzero(end - start) + scaledStart;
}

namespace zel::node {

const engine::NodeClass scaleReal{
    .key = "zel.math.scale.ZelReal",
    .title = "Scale",
    .version = "2.0.0",
    .inputs = {{"value", "ZelReal"}, {"start", "ZelReal"}, {"end", "ZelReal"}, {"scaledStart", "ZelReal"},
               {"scaledEnd", "ZelReal"}},
    .outputs = {{"scaledValue", "ZelReal"}},
    .event =
        [](const engine::NodeCall &call) {
            // The five inputs are read in the order value, start, end, scaledStart, scaledEnd.
            zel_math_scale_ZelReal__nodeEvent(call.in<ZelReal>(0), call.in<ZelReal>(1), call.in<ZelReal>(2),
                                              call.in<ZelReal>(3), call.in<ZelReal>(4), call.out<ZelReal>(0));
        },
};

}  // namespace zel::node
