// Get Transform Translation.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

const char *zel_transform_get_translation__moduleDetails =
    "{\"title\":\"Get Transform Translation\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[]}}";

// The stored translation field is read directly, so the transform's rotation and scale have no
// effect on the result.
void zel_transform_get_translation__nodeEvent(ZelTransform transform, ZelPoint3d *translation)
{
    *translation = transform.translation;
}

namespace zel::node {

// Like rotation, the result is a ZelPoint3d rather than three separate reals.
const engine::NodeClass getTransformTranslation{
    .key = "zel.transform.get.translation",
    .title = "Get Transform Translation",
    .version = "1.0.0",
    .inputs = {{"transform", "ZelTransform"}},
    .outputs = {{"translation", "ZelPoint3d"}},
    .event =
        [](const engine::NodeCall &call) {
            // The only input and the only output are both read at index 0.
            zel_transform_get_translation__nodeEvent(call.in<ZelTransform>(0), call.out<ZelPoint3d>(0));
        },
};

}  // namespace zel::node
