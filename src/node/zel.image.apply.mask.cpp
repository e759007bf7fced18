// Apply Mask: multiplies an image by the lightness and opacity of a mask; the
// result's alpha is the mask amount (the image's own alpha is dropped).
#include "node/DrawingInstance.h"
#include "node/ImageNodes.h"
#include "node/NodeClasses.h"

const char *zel_image_apply_mask__moduleDetails =
    "{\"title\":\"Apply Mask\",\"keywords\":[\"transparency\",\"negative\",\"remove\",\"cut\",\"magic\",\"wand\"],"
    "\"version\":\"1.1.1\",\"node\":{\"exampleCompositions\":[\"MaskMovieWithStar.zel\"]}}";

namespace {
const char *kApplyMask =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform sampler2D "
    "mask; void main(void) { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); vec4 maskColor = "
    "texture2D(mask, fragmentTextureCoordinate.xy); float maskAmount = maskColor.a * rgbToHsl(maskColor.rgb).z; "
    "color.rgb *= maskAmount; color.a = maskAmount; gl_FragColor = color; }";
}  // namespace

ZelApplyMaskInstance *zel_image_apply_mask__nodeInstanceInit(void) {
    return zel::node::drawing::instanceInit<ZelApplyMaskInstance>(
        zel::node::drawing::makeFragmentShader("Apply Mask", kApplyMask));
}

void zel_image_apply_mask__nodeInstanceEvent(ZelApplyMaskInstance **instance, ZelImage image, ZelImage mask,
                                             ZelImage *maskedImage) {
    // Without both images the output keeps its previous value.
    if (!instance || !*instance || !image || !mask) return;
    ZelShader_setUniform_ZelImage((*instance)->shader, "texture", image);
    // Sampled at the image's coordinates: the mask is stretched over the image whatever its size.
    ZelShader_setUniform_ZelImage((*instance)->shader, "mask", mask);
    *maskedImage = ZelImageRenderer_draw((*instance)->imageRenderer, (*instance)->shader, image->pixelsWide,
                                         image->pixelsHigh, ZelImage_getColorDepth(image));
}

void zel_image_apply_mask__nodeInstanceFini(ZelApplyMaskInstance **instance) {
    zel::node::drawing::instanceFini(instance);
}

namespace zel::node {

const engine::NodeClass applyMask{
    .key = "zel.image.apply.mask",
    .title = "Apply Mask",
    .version = "1.1.1",
    .inputs = {{"image", "ZelImage"}, {"mask", "ZelImage"}},
    .outputs = {{"maskedImage", "ZelImage"}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_image_apply_mask__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            zel_image_apply_mask__nodeInstanceEvent(reinterpret_cast<ZelApplyMaskInstance **>(call.instance),
                                                    call.in<ZelImage>(0), call.in<ZelImage>(1),
                                                    call.out<ZelImage>(0));
        },
    .instanceFini =
        [](void **instance) { zel_image_apply_mask__nodeInstanceFini(reinterpret_cast<ZelApplyMaskInstance **>(instance)); },
};

}  // namespace zel::node
