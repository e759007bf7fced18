// Combine Transforms: the composite of the list's transforms in list order,
// starting from the identity (so an empty list gives the identity).
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

const char *zel_transform_combine__moduleDetails =
    "{\"title\":\"Combine Transforms\",\"keywords\":[\"composite\",\"product\",\"multiply\",\"merge\"],"
    "\"version\":\"1.0.0\",\"node\":{\"exampleCompositions\":[\"TiltAndOrbitCube.zel\"]}}";

void zel_transform_combine__nodeEvent(ZelList_ZelTransform transforms, ZelTransform *composite)
{
    ZelTransform running = ZelTransform_makeIdentity();
    const uint64_t count = ZelListGetCount_ZelTransform(transforms);
    for (uint64_t i = 1; i <= count; ++i)
        running = ZelTransform_composite(running, ZelListGetValue_ZelTransform(transforms, i));
    *composite = running;
}

namespace zel::node {

const engine::NodeClass combineTransforms{
    .key = "zel.transform.combine",
    .title = "Combine Transforms",
    .version = "1.0.0",
    .inputs = {{"transforms", "ZelList_ZelTransform"}},
    .outputs = {{"composite", "ZelTransform"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_transform_combine__nodeEvent(call.in<ZelList_ZelTransform>(0), call.out<ZelTransform>(0));
        },
};

}  // namespace zel::node
