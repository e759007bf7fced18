// Make Color Image: an image of the given size filled with one colour.
#include "node/DrawingInstance.h"
#include "node/ImageNodes.h"
#include "node/NodeClasses.h"

// Draws a solid-colour image with an unlit colour shader and an image renderer kept in the drawing
// instance. Init builds both once. Each event sets the shader's colour uniform from the input and
// then renders at the requested size with 8 bits per channel. Fini hands the instance to the
// shared drawing teardown.
const char *zel_image_make_color__moduleDetails =
    "{\"title\":\"Make Color Image\",\"keywords\":[\"backdrop\",\"background\",\"solid\",\"fill\",\"tone\","
    "\"chroma\"],\"version\":\"1.0.1\",\"node\":{\"exampleCompositions\":[]}}";

ZelMakeColorImageInstance *zel_image_make_color__nodeInstanceInit(void) {
    // The white colour is only the shader's starting value; every event overwrites the uniform
    // before drawing.
    return zel::node::drawing::instanceInit<ZelMakeColorImageInstance>(
        ZelShader_makeUnlitColorShader(ZelColor{1, 1, 1, 1}));
}

// Width and height are cast to uint32_t, so a negative size converts to a large value (for
// example, -1 becomes 4294967295) and is treated as an oversized request.
void zel_image_make_color__nodeInstanceEvent(ZelMakeColorImageInstance **instance, ZelColor color, ZelInteger width,
                                             ZelInteger height, ZelImage *image) {
    // A null slot or a failed init leaves the image output as it was.
    if (!instance || !*instance) return;
    ZelShader_setUniform_ZelColor((*instance)->shader, "color", color);
    // A zero size gives no image; sizes beyond a texture's are refused (logged) by the renderer.
    *image = ZelImageRenderer_draw((*instance)->imageRenderer, (*instance)->shader, (uint32_t)width,
                                   (uint32_t)height, ZelImageColorDepth_8bpc);
}

void zel_image_make_color__nodeInstanceFini(ZelMakeColorImageInstance **instance) {
    zel::node::drawing::instanceFini(instance);
}

namespace zel::node {

const engine::NodeClass makeColorImage{
    .key = "zel.image.make.color",
    .title = "Make Color Image",
    .version = "1.0.1",
    .inputs = {{"color", "ZelColor"}, {"width", "ZelInteger"}, {"height", "ZelInteger"}},
    .outputs = {{"image", "ZelImage"}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_image_make_color__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            zel_image_make_color__nodeInstanceEvent(reinterpret_cast<ZelMakeColorImageInstance **>(call.instance),
                                                    call.in<ZelColor>(0), call.in<ZelInteger>(1),
                                                    call.in<ZelInteger>(2), call.out<ZelImage>(0));
        },
    .instanceFini =
        [](void **instance) {
            zel_image_make_color__nodeInstanceFini(reinterpret_cast<ZelMakeColorImageInstance **>(instance));
        },
};

}  // namespace zel::node
