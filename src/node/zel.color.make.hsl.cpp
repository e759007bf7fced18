// Make HSL Color.
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

// The version here matches the .version of makeHslColor below.
const char *zel_color_make_hsl__moduleDetails =
    "{\"title\":\"Make HSL Color\",\"keywords\":[\"alpha\",\"transparent\",\"channel\",\"tone\",\"chroma\"],"
    "\"version\":\"2.0.0\",\"node\":{\"exampleCompositions\":[\"ChangeSaturationAndLightness.zel\"]}}";

void zel_color_make_hsl__nodeEvent(ZelReal hue, ZelReal saturation, ZelReal lightness, ZelReal opacity,
                                   ZelColor *color)
{
    *color = ZelColor_makeWithHSLA(hue, saturation, lightness, opacity);
}

namespace zel::node {

// The order of .inputs fixes the indexes the event adapter reads: index 0 is hue and index 3 is
// opacity.
const engine::NodeClass makeHslColor{
    .key = "zel.color.make.hsl",
    .title = "Make HSL Color",
    .version = "2.0.0",
    .inputs = {{"hue", "ZelReal"}, {"saturation", "ZelReal"}, {"lightness", "ZelReal"}, {"opacity", "ZelReal"}},
    .outputs = {{"color", "ZelColor"}},
    .event =
        [](const engine::NodeCall &call) {
            // The indexes must follow .inputs. All four inputs are ZelReal, so a mismatch would
            // still compile and would quietly swap the values.
            zel_color_make_hsl__nodeEvent(call.in<ZelReal>(0), call.in<ZelReal>(1), call.in<ZelReal>(2),
                                          call.in<ZelReal>(3), call.out<ZelColor>(0));
        },
};

}  // namespace zel::node
