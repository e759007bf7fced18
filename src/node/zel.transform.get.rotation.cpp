// Get Transform Rotation: the Euler angles in degrees.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

const char *zel_transform_get_rotation__moduleDetails =
    "{\"title\":\"Get Transform Rotation\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[]}}";

void zel_transform_get_rotation__nodeEvent(ZelTransform transform, ZelPoint3d *rotation)
{
    // This is 180 divided by pi, rounded to a float. An angle of pi/2 radians comes out as about
    // 90 degrees.
    const float degreesPerRadian = 57.29578f;
    // The angles are multiplied by degreesPerRadian, so getEuler is taken to return radians.
    ZelPoint3d euler = ZelTransform_getEuler(transform);
    *rotation = ZelPoint3d{euler.x * degreesPerRadian, euler.y * degreesPerRadian, euler.z * degreesPerRadian};
}

namespace zel::node {

const engine::NodeClass getTransformRotation{
    .key = "zel.transform.get.rotation",
    .title = "Get Transform Rotation",
    .version = "1.0.0",
    .inputs = {{"transform", "ZelTransform"}},
    .outputs = {{"rotation", "ZelPoint3d"}},
    .event =
        [](const engine::NodeCall &call) {
            // There is one input and one output, so both are read at index 0.
            zel_transform_get_rotation__nodeEvent(call.in<ZelTransform>(0), call.out<ZelPoint3d>(0));
        },
};

}  // namespace zel::node
