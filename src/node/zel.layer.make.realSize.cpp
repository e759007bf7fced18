// Make Layer: the image at its own pixel size, centred at `center`, drawn at `opacity`.
#include "node/LayerNodes.h"
#include "node/NodeClasses.h"

// Wraps ZelLayer_makeRealSize as a stateless node. Each event builds a fresh layer from name,
// image, centre and opacity; unlike the scaled layer node, it has no width or rotation input.
const char *zel_layer_make_realSize__moduleDetails =
    "{\"title\":\"Make Layer\",\"keywords\":[\"billboard\",\"sprite\",\"image\",\"pixel aligned\",\"exact\","
    "\"actual\"],\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[]}}";

// The new layer replaces the output on every event; how the image's size becomes the layer's size
// is left to ZelLayer_makeRealSize.
void zel_layer_make_realSize__nodeEvent(ZelText name, ZelImage image, ZelPoint2d center, ZelReal opacity,
                                        ZelLayer *layer)
{
    *layer = ZelLayer_makeRealSize(name, image, center, opacity);
}

namespace zel::node {

const engine::NodeClass makeRealSizeLayer{
    .key = "zel.layer.make.realSize",
    .title = "Make Layer",
    .version = "2.0.0",
    .inputs = {{"name", "ZelText"}, {"image", "ZelImage"}, {"center", "ZelPoint2d"}, {"opacity", "ZelReal"}},
    .outputs = {{"layer", "ZelLayer"}},
    .event =
        [](const engine::NodeCall &call) {
            // Input indices follow the .inputs order: name 0, image 1, centre 2, opacity 3.
            zel_layer_make_realSize__nodeEvent(call.in<ZelText>(0), call.in<ZelImage>(1), call.in<ZelPoint2d>(2),
                                               call.in<ZelReal>(3), call.out<ZelLayer>(0));
        },
};

}  // namespace zel::node
