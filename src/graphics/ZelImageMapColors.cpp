// Colour mapping: each pixel's brightness (Rec. 601 luma) looks up a colour in
// a strip image made from a colour list.
#include <cstdlib>
#include <vector>

#include "graphics/ZelImageFilters.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"

ZEL_EXPORT const char ZelImageMapColors__moduleDetails[] =
    "{\"title\":\"ZelImageMapColors\",\"dependencies\":[\"ZelImageRenderer\"]}";

namespace {

const char *kMapColors =
    "#version 120\nuniform float gradientCount; uniform sampler2D image; uniform sampler2D gradientStrip; uniform "
    "float amount; varying vec4 fragmentTextureCoordinate; float brightness(vec3 col) { return 0.299*col.r + "
    "0.587*col.g + 0.114*col.b; } void main(void) { vec4 orig = texture2D(image, fragmentTextureCoordinate.xy); "
    "float lum = brightness(orig.rgb); float gradientWidth = (1./gradientCount)/2.; lum = lum * (1-gradientWidth*2) "
    "+ gradientWidth; vec4 color = texture2D(gradientStrip, vec2(clamp(lum, gradientWidth, 1-gradientWidth), .5)); "
    "gl_FragColor = mix(orig, color, amount) * orig.a; }";

// A component as a strip byte: clamped to 0..255 before truncation, so that
// colours outside 0..1 (which colours may hold) saturate instead of wrapping
// around; NaN gives 0.
unsigned char stripByte(float component) {
    float value = component * 255.f;
    if (!(value > 0.f)) return 0;
    if (value >= 255.f) return 255;
    return (unsigned char)value;
}

}  // namespace

ZelImage ZelImage_mapColors(ZelImage image, ZelList_ZelColor colors, double amount) {
    if (!image) return nullptr;
    // No colours to map onto (no list, or an empty one): the image as it is.
    uint64_t count = colors ? ZelListGetCount_ZelColor(colors) : 0;
    if (!count) return image;

    // One pixel per colour, not premultiplied.
    std::vector<unsigned char> bytes(count * 4);
    for (uint64_t i = 0; i < count; ++i) {
        ZelColor color = ZelListGetValue_ZelColor(colors, i + 1);
        bytes[i * 4 + 0] = stripByte(color.r);
        bytes[i * 4 + 1] = stripByte(color.g);
        bytes[i * 4 + 2] = stripByte(color.b);
        bytes[i * 4 + 3] = stripByte(color.a);
    }

    ZelGlContext context = ZelGlContext_use();
    ZelImageRenderer renderer = ZelImageRenderer_make(context);
    ZelRetain(renderer);
    ZelImage strip = ZelImage_makeFromBuffer(bytes.data(), GL_RGBA, (unsigned long)count, 1, ZelImageColorDepth_8bpc);
    ZelShader shader = ZelShader_make("Map Image Colors Shader");
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr, kMapColors);
    ZelShader_retain(shader);
    ZelShader_setUniform_ZelImage(shader, "gradientStrip", strip);
    ZelShader_setUniform_ZelImage(shader, "image", image);
    ZelShader_setUniform_ZelReal(shader, "gradientCount", (double)count);
    ZelShader_setUniform_ZelReal(shader, "amount", amount);
    ZelImage result = strip ? ZelImageRenderer_draw(renderer, shader, image->pixelsWide, image->pixelsHigh,
                                                    ZelImage_getColorDepth(image))
                            : nullptr;
    ZelShader_release(shader);
    ZelRelease(renderer);
    ZelGlContext_disuse(context);
    return result;
}
