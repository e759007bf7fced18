// Render Layers to Image with the painting's two layers (the previous canvas at
// real size, a brush over it), frames per second at 1024x768, beside the same
// two passes drawn with bare GL calls and no engine in the same run.
//   layer_bench [seconds per measurement, default 2]
#include <cstdio>
#include <cstdlib>

#include "bench/support/BareGl.h"
#include "graphics/ZelImage.h"
#include "heap/ZelHeap.h"
#include "node/LayerNodes.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kBrush = 128;

using barebench::perSecond;

// One frame of the painting: both layers made, listed and rendered through the
// node's entry points; the result becomes the next canvas.
double engineFrames(double seconds, ZelImage brush)
{
    zel_layer_render_image__Context *instance = zel_layer_render_image__nodeInstanceInit();
    ZelRetain(instance);
    ZelImage canvas = ZelImage_makeColorImage(ZelColor{0, 0, 0, 1}, kWidth, kHeight);
    ZelImage_retain(canvas);
    ZelText name = ZelText_make("brush");
    ZelText_retain(name);
    float x = -0.8f;
    double rate = perSecond(seconds, [&] {
        ZelLayer canvasLayer, brushLayer;
        zel_layer_make_realSize__nodeEvent(nullptr, canvas, ZelPoint2d{0, 0}, 1, &canvasLayer);
        zel_layer_make__nodeEvent(name, brush, ZelPoint2d{x, 0}, 30, 0.2, 0.3, &brushLayer);
        x = x > 0.8f ? -0.8f : x + 0.01f;
        ZelList_ZelLayer layers;
        zel_list_make_2_ZelLayer__nodeEvent(canvasLayer, brushLayer, &layers);
        ZelList_ZelLayer_retain(layers);
        ZelImage image = nullptr;
        ZelRenderedLayers rendered;
        zel_layer_render_image__nodeInstanceEvent(&instance, layers, kWidth, kHeight, ZelImageColorDepth_8bpc, &image,
                                                  &rendered);
        ZelImage_retain(image);
        ZelRenderedLayers_retain(rendered);
        {
            zel::gl::Current current(instance->glContext);
            glFinish();
        }
        ZelRenderedLayers_release(rendered);
        ZelList_ZelLayer_release(layers);
        ZelImage_release(canvas);
        canvas = image;
    });
    ZelImage_release(canvas);
    ZelText_release(name);
    zel_layer_render_image__nodeInstanceFini(&instance);
    ZelRelease(instance);
    return rate;
}

// The same two textured quads with plain GL: the canvas over the whole target,
// the brush rotated and blended over it, ping-ponging between two textures.
double bareFrames(double seconds, GLuint brushTexture)
{
    ZelGlContext context = ZelGlContext_use();
    double rate = 0;
    {
        zel::gl::Current made(context);
        barebench::QuadTarget quad(0.5f);
        GLuint program = barebench::compileProgram(barebench::kLayer);
        GLuint textures[2] = {barebench::makeTexture(kWidth, kHeight), barebench::makeTexture(kWidth, kHeight)};
        glUseProgram(program);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        GLint matrix = glGetUniformLocation(program, "matrix"), alpha = glGetUniformLocation(program, "alpha");
        const float aspect = static_cast<float>(kWidth) / kHeight;
        int current = 0;
        float x = -0.8f;
        rate = perSecond(seconds, [&] {
            const int target = 1 - current;
            quad.target(textures[target], kWidth, kHeight);
            // Canvas: pixel for pixel over the whole target.
            const float canvas[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            glUniformMatrix4fv(matrix, 1, GL_FALSE, canvas);
            glUniform1f(alpha, 1);
            glBindTexture(GL_TEXTURE_2D, textures[current]);
            quad.drawQuad();
            // Brush: 0.2 wide, rotated by 30 degrees, at opacity 0.3.
            const float c = 0.2f * 0.8660254f, s = 0.2f * 0.5f;
            const float brush[16] = {c, s * aspect, 0, 0, -s, c * aspect, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
            x = x > 0.8f ? -0.8f : x + 0.01f;
            glUniformMatrix4fv(matrix, 1, GL_FALSE, brush);
            glUniform1f(alpha, 0.3f);
            glBindTexture(GL_TEXTURE_2D, brushTexture);
            quad.drawQuad();
            glFinish();
            current = target;
        });
        glDeleteTextures(2, textures);
        glDeleteProgram(program);
    }
    ZelGlContext_disuse(context);
    return rate;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (!getenv("ZEL_BENCH_KEEP_DISPLAY"))
        unsetenv("DISPLAY");
    ZelImage brush = ZelImage_makeColorImage(ZelColor{1, 0.5f, 0, 1}, kBrush, kBrush);
    ZelImage_retain(brush);
    double ours = engineFrames(seconds, brush);
    double bare = bareFrames(seconds, brush->glTextureName);
    printf("Render Layers to Image, 2 layers at %dx%d: ours %8.1f frames/s   bare GL %8.1f frames/s   ours/bare %.2f\n",
           kWidth, kHeight, ours, bare, ours / bare);
    ZelImage_release(brush);
    return 0;
}
