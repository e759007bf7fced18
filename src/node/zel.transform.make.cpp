// Make 3D Transform: rotation given in degrees.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

// The keywords yaw, pitch and roll refer to the rotation input, which is given in degrees.
const char *zel_transform_make__moduleDetails =
    "{\"title\":\"Make 3D Transform\",\"keywords\":[\"Euler\",\"translation\",\"rotation\",\"scale\",\"shift\","
    "\"move\",\"position\",\"angle\",\"yaw\",\"pitch\",\"roll\",\"axis\",\"size\",\"grow\",\"shrink\"],"
    "\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[]}}";

void zel_transform_make__nodeEvent(ZelPoint3d translation, ZelPoint3d rotation, ZelPoint3d scale,
                                   ZelTransform *transform)
{
    // This is pi divided by 180, rounded to a float. For example, 90 degrees becomes about
    // 1.5707964 radians.
    const float radiansPerDegree = 0.017453292f;
    // Each component is converted separately, because makeEuler takes radians. Translation and
    // scale are passed through unchanged.
    ZelPoint3d radians{rotation.x * radiansPerDegree, rotation.y * radiansPerDegree, rotation.z * radiansPerDegree};
    *transform = ZelTransform_makeEuler(translation, radians, scale);
}

namespace zel::node {

const engine::NodeClass make3dTransform{
    .key = "zel.transform.make",
    .title = "Make 3D Transform",
    .version = "1.0.0",
    .inputs = {{"translation", "ZelPoint3d"}, {"rotation", "ZelPoint3d"}, {"scale", "ZelPoint3d"}},
    .outputs = {{"transform", "ZelTransform"}},
    .event =
        [](const engine::NodeCall &call) {
            // The inputs are read in the order translation, rotation, scale, which is the order
            // makeEuler takes them.
            zel_transform_make__nodeEvent(call.in<ZelPoint3d>(0), call.in<ZelPoint3d>(1), call.in<ZelPoint3d>(2),
                                          call.out<ZelTransform>(0));
        },
};

}  // namespace zel::node
