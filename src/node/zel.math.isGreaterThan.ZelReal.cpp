// Is Greater Than: a > b, strictly; false when either is NaN.
#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

// As with the other math nodes, the generic type may be ZelInteger or ZelReal, and it defaults to
// ZelReal.
const char *zel_math_isGreaterThan_ZelReal__moduleDetails =
    "{\"title\":\"Is Greater Than\",\"keywords\":[\"large\",\"big\",\"high\",\"more\",\"most\",\">\",\"compare\","
    "\"conditional\"],\"version\":\"1.0.0\",\"genericTypes\":{\"ZelReal\":{\"defaultType\":\"ZelReal\","
    "\"compatibleTypes\":[\"ZelInteger\",\"ZelReal\"]}},\"node\":{\"exampleCompositions\":[]}}";

// The bool result is mapped explicitly to 1 or 0 for ZelBoolean. Equal inputs give 0 (a = b = 3),
// and so do 0 and -0, which compare equal.
void zel_math_isGreaterThan_ZelReal__nodeEvent(ZelReal a, ZelReal b, ZelBoolean *greaterThan)
{
    *greaterThan = a > b ? 1 : 0;
}

namespace zel::node {

const engine::NodeClass isGreaterThanReal{
    .key = "zel.math.isGreaterThan.ZelReal",
    .title = "Is Greater Than",
    .version = "1.0.0",
    .inputs = {{"a", "ZelReal"}, {"b", "ZelReal"}},
    .outputs = {{"greaterThan", "ZelBoolean"}},
    .event =
        [](const engine::NodeCall &call) {
            // Input 0 is a and input 1 is b, so swapping them would give a < b.
            zel_math_isGreaterThan_ZelReal__nodeEvent(call.in<ZelReal>(0), call.in<ZelReal>(1),
                                                      call.out<ZelBoolean>(0));
        },
};

}  // namespace zel::node
