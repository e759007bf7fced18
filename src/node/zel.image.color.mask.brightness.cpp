// Mask Image by Brightness: keeps the bright parts of an image with a soft
// threshold on its HSL lightness or on one of its channels.
#include <algorithm>
#include <climits>
#include <cmath>

#include "node/DrawingInstance.h"
#include "node/ImageNodes.h"
#include "node/NodeClasses.h"

const char *zel_image_color_mask_brightness__moduleDetails =
    "{\"title\":\"Mask Image by Brightness\",\"keywords\":[\"threshold\",\"remove\",\"depth\",\"cut\",\"magic\","
    "\"wand\",\"transparent\",\"filter\"],\"version\":\"1.1.1\",\"node\":{\"exampleCompositions\":["
    "\"MaskMovieByBrightness.zel\"]}}";

namespace {

// Bounds that keep the smoothstep edges apart (see the event): a threshold of
// 1/1024, below the 8-bit step, and a sharpness 1/1024 short of 1.
constexpr ZelReal kSmallestThreshold = 1.0 / 1024;
constexpr ZelReal kLargestSharpness = 1 - 1.0 / 1024;

const char *kLuminance =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float "
    "threshold; uniform float sharpness; void main(void) { vec4 rgb = texture2D(texture, "
    "fragmentTextureCoordinate.xy); vec3 hsl = rgbToHsl(rgb.rgb); rgb *= smoothstep(threshold*sharpness, "
    "threshold*(2-sharpness), hsl.z); gl_FragColor = rgb; }";

const char *kOneChannel =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float "
    "threshold; uniform float sharpness; uniform vec4 mask; void main(void) { vec4 rgb = texture2D(texture, "
    "fragmentTextureCoordinate.xy); vec4 val = rgb*mask; rgb *= smoothstep(threshold*sharpness, "
    "threshold*(2-sharpness), max(max(val.x, val.y), max(val.z, val.a))); gl_FragColor = rgb; }";

// The shader for a threshold type. A value outside the enumeration counts as
// luminance, the type's default.
ZelShader makeThresholdShader(ZelThresholdType type) {
    struct Channel {
        const char *name;
        ZelPoint4d mask;
    };
    static const Channel channels[] = {
        {"Threshold Shader (Red)", {1, 0, 0, 0}},
        {"Threshold Shader (Green)", {0, 1, 0, 0}},
        {"Threshold Shader (Blue)", {0, 0, 1, 0}},
        {"Threshold Shader (Alpha)", {0, 0, 0, 1}},
    };
    if (type < ZelThresholdType_Red || type > ZelThresholdType_Alpha)
        return zel::node::drawing::makeFragmentShader("Threshold Shader (Luminance)", kLuminance);
    const Channel &channel = channels[type - ZelThresholdType_Red];
    ZelShader shader = zel::node::drawing::makeFragmentShader(channel.name, kOneChannel);
    ZelShader_setUniform_ZelPoint4d(shader, "mask", channel.mask);
    return shader;
}

}  // namespace

ZelMaskImageByBrightnessInstance *zel_image_color_mask_brightness__nodeInstanceInit(void) {
    auto *instance = zel::node::drawing::instanceInit<ZelMaskImageByBrightnessInstance>(nullptr);
    if (instance) instance->currentThresholdType = UINT_MAX;
    return instance;
}

void zel_image_color_mask_brightness__nodeInstanceEvent(ZelMaskImageByBrightnessInstance **slot, ZelImage image,
                                                        ZelReal threshold, ZelThresholdType thresholdType,
                                                        ZelReal sharpness, ZelImage *maskedImage) {
    ZelMaskImageByBrightnessInstance *instance = slot ? *slot : nullptr;
    // Without an image the output keeps its previous value.
    if (!instance || !image) return;
    if ((unsigned int)thresholdType != instance->currentThresholdType || !instance->shader) {
        if (instance->shader) ZelShader_release(instance->shader);
        instance->shader = makeThresholdShader(thresholdType);
        instance->currentThresholdType = (unsigned int)thresholdType;
        ZelShader_retain(instance->shader);
    }
    ZelShader_setUniform_ZelImage(instance->shader, "texture", image);
    // NaN threshold gives 0, NaN sharpness 1. The shader's smoothstep edges,
    // threshold × sharpness and threshold × (2 - sharpness), are equal for a
    // threshold of 0 or a sharpness of 1, where GLSL leaves smoothstep
    // undefined (a pixel on the edge became 0, or NaN in a float image): both
    // are kept a little apart, too little to show in the result.
    const ZelReal clampedThreshold = threshold > kSmallestThreshold ? threshold : kSmallestThreshold;
    const ZelReal clampedSharpness = std::isnan(sharpness) ? kLargestSharpness
                                                           : std::clamp(sharpness, 0., kLargestSharpness);
    ZelShader_setUniform_ZelReal(instance->shader, "threshold", clampedThreshold);
    ZelShader_setUniform_ZelReal(instance->shader, "sharpness", clampedSharpness);
    *maskedImage = ZelImageRenderer_draw(instance->imageRenderer, instance->shader, image->pixelsWide,
                                         image->pixelsHigh, ZelImage_getColorDepth(image));
}

void zel_image_color_mask_brightness__nodeInstanceFini(ZelMaskImageByBrightnessInstance **instance) {
    zel::node::drawing::instanceFini(instance);
}

namespace zel::node {

const engine::NodeClass maskImageByBrightness{
    .key = "zel.image.color.mask.brightness",
    .title = "Mask Image by Brightness",
    .version = "1.1.1",
    .inputs = {{"image", "ZelImage"}, {"threshold", "ZelReal"}, {"thresholdType", "ZelThresholdType"},
               {"sharpness", "ZelReal"}},
    .outputs = {{"maskedImage", "ZelImage"}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_image_color_mask_brightness__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            zel_image_color_mask_brightness__nodeInstanceEvent(
                reinterpret_cast<ZelMaskImageByBrightnessInstance **>(call.instance), call.in<ZelImage>(0),
                call.in<ZelReal>(1), call.in<ZelThresholdType>(2), call.in<ZelReal>(3), call.out<ZelImage>(0));
        },
    .instanceFini =
        [](void **instance) {
            zel_image_color_mask_brightness__nodeInstanceFini(
                reinterpret_cast<ZelMaskImageByBrightnessInstance **>(instance));
        },
};

}  // namespace zel::node
