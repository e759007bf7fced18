// Get 3D Point Values: the components widened to double.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

const char *zel_point_get_ZelPoint3d__moduleDetails =
    "{\"title\":\"Get 3D Point Values\",\"keywords\":[\"xyz\",\"cartesian\",\"euler\",\"coordinates\"],"
    "\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[]}}";

// Widening from float to double is exact, so each output is exactly the stored float. For example,
// 0.1f comes out as 0.100000001490116..., not as 0.1.
void zel_point_get_ZelPoint3d__nodeEvent(ZelPoint3d point, ZelReal *x, ZelReal *y, ZelReal *z)
{
    *x = point.x;
    *y = point.y;
    *z = point.z;
}

namespace zel::node {

const engine::NodeClass get3dPointValues{
    .key = "zel.point.get.ZelPoint3d",
    .title = "Get 3D Point Values",
    .version = "2.0.0",
    .inputs = {{"point", "ZelPoint3d"}},
    .outputs = {{"x", "ZelReal"}, {"y", "ZelReal"}, {"z", "ZelReal"}},
    .event =
        [](const engine::NodeCall &call) {
            // The outputs are x, y and z at indices 0, 1 and 2, matching the port list.
            zel_point_get_ZelPoint3d__nodeEvent(call.in<ZelPoint3d>(0), call.out<ZelReal>(0), call.out<ZelReal>(1),
                                                call.out<ZelReal>(2));
        },
};

}  // namespace zel::node
