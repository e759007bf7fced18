// Render Layers to Image: draws a list of layers (later ones over earlier
// ones) into a new image of the given size with a scene renderer kept in the
// instance data, and describes where each layer ended up.
#include <cstdlib>

#include "heap/ZelHeap.h"
#include "node/LayerNodes.h"
#include "node/NodeClasses.h"

// Keeps a GL context and a scene renderer in a calloc'd instance for the node's whole life. Each
// event groups the input layers under an identity transform and makes the group the renderer's
// root. It then sizes the projection to width by height, renders into the image output at the
// chosen colour depth and builds the rendered-layers description from the same group. Fini
// releases the renderer before giving back the context, and the struct itself is freed through its
// ZelRegisterF registration.
const char *zel_layer_render_image__moduleDetails =
    "{\"title\":\"Render Layers to Image\",\"keywords\":[\"draw\",\"opengl\",\"scenegraph\",\"graphics\"],"
    "\"version\":\"1.2.0\",\"dependencies\":[\"ZelGlContext\",\"ZelSceneRenderer\"],\"node\":{"
    "\"exampleCompositions\":[\"DrawRainbowTrail.zel\"]}}";

zel_layer_render_image__Context *zel_layer_render_image__nodeInstanceInit(void)
{
    // calloc zeroes the struct, so any field not set below starts out null.
    auto *context =
        static_cast<zel_layer_render_image__Context *>(std::calloc(1, sizeof(zel_layer_render_image__Context)));
    if (!context)
        return nullptr;
    // The context is taken first because the renderer is made on it; fini undoes the two steps in
    // reverse order.
    context->glContext = ZelGlContext_use();
    context->sceneRenderer = ZelSceneRenderer_make(context->glContext, 1.0f);
    ZelRetain(context->sceneRenderer);
    // std::free is the registered deallocator, matching calloc; fini releases the members but
    // never frees the struct.
    ZelRegisterF(context, std::free, __FILE__, __LINE__, __func__, "context");
    return context;
}

void zel_layer_render_image__nodeInstanceEvent(zel_layer_render_image__Context **instance, ZelList_ZelLayer layers,
                                               ZelInteger width, ZelInteger height, ZelImageColorDepth colorDepth,
                                               ZelImage *image, ZelRenderedLayers *renderedLayers)
{
    zel_layer_render_image__Context *context = instance ? *instance : nullptr;
    if (!context)
        return;
    // The group is built fresh on every event, so layers dropped from the list do not stay in the
    // renderer's scene.
    ZelLayer group = ZelLayer_makeGroup(layers, ZelTransform2d_makeIdentity());
    ZelSceneRenderer_setRootSceneObject(context->sceneRenderer, group.sceneObject);
    // Sizes beyond 32 bits are truncated, as the renderer takes them.
    ZelSceneRenderer_regenerateProjectionMatrix(context->sceneRenderer, static_cast<unsigned int>(width),
                                                static_cast<unsigned int>(height));
    // The render writes into the image output at the requested colour depth, after the projection
    // above has been set to the output size.
    ZelSceneRenderer_renderToImage(context->sceneRenderer, image, colorDepth, nullptr);
    *renderedLayers = ZelRenderedLayers_make(group.sceneObject, static_cast<uint64_t>(width),
                                             static_cast<uint64_t>(height), 1.0f);
}

void zel_layer_render_image__nodeInstanceFini(zel_layer_render_image__Context **instance)
{
    zel_layer_render_image__Context *context = instance ? *instance : nullptr;
    if (!context)
        return;
    ZelRelease(context->sceneRenderer);
    context->sceneRenderer = nullptr;
    // Given back only after the renderer made on this context has been released.
    ZelGlContext_disuseF(context->glContext, __FILE__, __LINE__, __func__);
    context->glContext = nullptr;
}

namespace zel::node {

const engine::NodeClass renderLayersToImage{
    .key = "zel.layer.render.image",
    .title = "Render Layers to Image",
    .version = "1.2.0",
    .inputs = {{"layers", "ZelList_ZelLayer"},
               {"width", "ZelInteger"},
               {"height", "ZelInteger"},
               {"colorDepth", "ZelImageColorDepth"}},
    .outputs = {{"image", "ZelImage"}, {"renderedLayers", "ZelRenderedLayers"}},
    .stateful = true,
    .rendersFrames = true,
    .instanceInit = [] { return static_cast<void *>(zel_layer_render_image__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            zel_layer_render_image__nodeInstanceEvent(
                reinterpret_cast<zel_layer_render_image__Context **>(call.instance), call.in<ZelList_ZelLayer>(0),
                call.in<ZelInteger>(1), call.in<ZelInteger>(2), call.in<ZelImageColorDepth>(3),
                call.out<ZelImage>(0), call.out<ZelRenderedLayers>(1));
        },
    .instanceFini =
        [](void **instance) {
            zel_layer_render_image__nodeInstanceFini(reinterpret_cast<zel_layer_render_image__Context **>(instance));
        },
};

}  // namespace zel::node
