// Gaussian blur: repeated vertical and horizontal passes of a 9-tap Gaussian
// folded into 5 linearly filtered fetches.
#include <atomic>
#include <cmath>

#include "graphics/ZelImageFilters.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

ZEL_EXPORT const char ZelImageBlur__moduleDetails[] =
    "{\"title\":\"ZelImageBlur\",\"dependencies\":[\"ZelImageRenderer\"]}";

namespace {

// The largest radius blurred (see ZelImage_blur).
constexpr double kMaxBlurRadius = 256;

// The vertical pass also maps the grown output onto the input, so that the
// input sits in the middle with a margin of `inset` pixels on every side.
const char *kVertical =
    "#version 120\nvarying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float width; uniform "
    "float height; uniform float inset; uniform float offset[3]; uniform float weight[3]; void main(void) { vec2 uv = "
    "fragmentTextureCoordinate.xy; uv.x = (uv.x - inset/width) * width/(width -inset*2.); uv.y = (uv.y - "
    "inset/height) * height/(height-inset*2.); vec4 tc = texture2D(texture, uv); tc *= weight[0]; for (int i=1; i<3; "
    "i++) { tc += texture2D(texture, uv + vec2(0.0, offset[i])/height) * weight[i]; tc += texture2D(texture, uv - "
    "vec2(0.0, offset[i])/height) * weight[i]; } gl_FragColor = tc; }";

const char *kHorizontal =
    "#version 120\nvarying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float width; uniform "
    "float offset[3]; uniform float weight[3]; void main(void) { vec2 uv = fragmentTextureCoordinate.xy; vec4 tc = "
    "texture2D(texture, uv); tc *= weight[0]; for (int i=1; i<3; i++) { tc += texture2D(texture, uv + "
    "vec2(offset[i], 0.0)/width) * weight[i]; tc += texture2D(texture, uv - vec2(offset[i], 0.0)/width) * "
    "weight[i]; } gl_FragColor = tc; }";

ZelShader makeShader(const char *name, const char *fragment) {
    ZelShader shader = ZelShader_make(name);
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr, fragment);
    ZelShader_retain(shader);
    // The taps: weights sum to 1.
    ZelShader_setUniform_ZelReal(shader, "offset[0]", 0);
    ZelShader_setUniform_ZelReal(shader, "offset[1]", 1.3846153846);
    ZelShader_setUniform_ZelReal(shader, "offset[2]", 3.2307692308);
    ZelShader_setUniform_ZelReal(shader, "weight[0]", 0.227027027);
    ZelShader_setUniform_ZelReal(shader, "weight[1]", 0.3162162162);
    ZelShader_setUniform_ZelReal(shader, "weight[2]", 0.0702702703);
    return shader;
}

}  // namespace

ZelImage ZelImage_blur(ZelImage image, double radius, bool expandBounds) {
    if (!image) return nullptr;
    // NaN counts as no radius.
    if (!(radius >= 0.0001)) return image;
    // One pass per unit of radius, each over the whole (grown) image: a radius
    // of thousands would run thousands of full-size passes. After
    // kMaxBlurRadius passes the blur is a Gaussian of some 26 pixels' standard
    // deviation (about 1.64 a pass, growing with the square root of the
    // passes), softer than a shadow needs, so the radius (and the margin it
    // grows the image by) stops there. Told once, since a node may ask for it
    // at every frame.
    if (radius > kMaxBlurRadius) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            ZEL_LOG("Blur radius %g is larger than %g pixels: blurring by %g instead (told once).", radius,
                    kMaxBlurRadius, kMaxBlurRadius);
        radius = kMaxBlurRadius;
    }
    int inset = expandBounds ? (int)std::ceil(radius) : 0;
    int width = (int)image->pixelsWide + 2 * inset;
    int height = (int)image->pixelsHigh + 2 * inset;

    ZelGlContext context = ZelGlContext_use();
    ZelImageRenderer renderer = ZelImageRenderer_make(context);
    ZelRetain(renderer);
    ZelShader vertical = makeShader("Gaussian Blur Shader (Vertical)", kVertical);
    ZelShader horizontal = makeShader("Gaussian Blur Shader (Horizontal)", kHorizontal);
    ZelShader_setUniform_ZelReal(vertical, "inset", inset);
    ZelShader_setUniform_ZelReal(vertical, "width", width);
    ZelShader_setUniform_ZelReal(vertical, "height", height);
    ZelShader_setUniform_ZelReal(horizontal, "width", width);

    ZelImage current = image;
    for (int pass = 0; pass < radius && current; ++pass) {
        ZelShader_setUniform_ZelImage(vertical, "texture", current);
        ZelImage verticalResult =
            ZelImageRenderer_draw(renderer, vertical, width, height, ZelImage_getColorDepth(current));
        // Later passes work on the grown image already.
        if (pass == 0) ZelShader_setUniform_ZelReal(vertical, "inset", 0);
        if (!verticalResult) {
            current = nullptr;
            break;
        }
        // The shaders hold the intermediate images: each is released when
        // the uniform moves on to the next one, or with the shader.
        ZelShader_setUniform_ZelImage(horizontal, "texture", verticalResult);
        current = ZelImageRenderer_draw(renderer, horizontal, width, height, ZelImage_getColorDepth(verticalResult));
    }

    // The last horizontal result is held by no shader: it leaves fresh (count 0).
    ZelShader_release(vertical);
    ZelShader_release(horizontal);
    ZelRelease(renderer);
    ZelGlContext_disuse(context);
    return current;
}
