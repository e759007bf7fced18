// Make 2D Point: each component narrowed to the nearest float.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

const char *zel_point_make_ZelPoint2d__moduleDetails =
    "{\"title\":\"Make 2D Point\",\"keywords\":[\"xy\",\"cartesian\",\"euler\",\"coordinates\",\"vector\"],"
    "\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[]}}";

// Each value is rounded to the nearest float with a 24-bit significand. For example, 16777217
// becomes 16777216 and 0.1 becomes about 0.100000001.
void zel_point_make_ZelPoint2d__nodeEvent(ZelReal x, ZelReal y, ZelPoint2d *point)
{
    *point = ZelPoint2d{static_cast<float>(x), static_cast<float>(y)};
}

namespace zel::node {

const engine::NodeClass make2dPoint{
    .key = "zel.point.make.ZelPoint2d",
    .title = "Make 2D Point",
    .version = "2.0.0",
    .inputs = {{"x", "ZelReal"}, {"y", "ZelReal"}},
    .outputs = {{"point", "ZelPoint2d"}},
    .event =
        [](const engine::NodeCall &call) {
            // Input 0 is x and input 1 is y, and the single output is the point.
            zel_point_make_ZelPoint2d__nodeEvent(call.in<ZelReal>(0), call.in<ZelReal>(1), call.out<ZelPoint2d>(0));
        },
};

}  // namespace zel::node
