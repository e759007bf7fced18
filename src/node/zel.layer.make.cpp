// Make Scaled Layer: the image on a quad `width` scene units wide, as high as
// the image's proportions give, centred at `center`, rotated by `rotation`
// degrees and drawn at `opacity`; an empty layer without an image.
#include "node/LayerNodes.h"
#include "node/NodeClasses.h"

const char *zel_layer_make__moduleDetails =
    "{\"title\":\"Make Scaled Layer\",\"keywords\":[\"billboard\",\"sprite\",\"image\",\"stretch\",\"fill\","
    "\"shrink\",\"blow up\",\"enlarge\",\"magnify\"],\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":["
    "\"DisplayImagesOnLayers.zel\",\"RotateGears.zel\"]}}";

void zel_layer_make__nodeEvent(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation, ZelReal width,
                               ZelReal opacity, ZelLayer *layer)
{
    *layer = ZelLayer_make(name, image, center, rotation, width, opacity);
}

namespace zel::node {

const engine::NodeClass makeScaledLayer{
    .key = "zel.layer.make",
    .title = "Make Scaled Layer",
    .version = "2.0.0",
    .inputs = {{"name", "ZelText"},
               {"image", "ZelImage"},
               {"center", "ZelPoint2d"},
               {"rotation", "ZelReal"},
               {"width", "ZelReal"},
               {"opacity", "ZelReal"}},
    .outputs = {{"layer", "ZelLayer"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_layer_make__nodeEvent(call.in<ZelText>(0), call.in<ZelImage>(1), call.in<ZelPoint2d>(2),
                                      call.in<ZelReal>(3), call.in<ZelReal>(4), call.in<ZelReal>(5),
                                      call.out<ZelLayer>(0));
        },
};

}  // namespace zel::node
