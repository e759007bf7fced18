// The painting composition's brush per second: Make Color Image (280x280)
// then Apply Mask with the brush mask, through the node classes' entry
// points, beside the same two passes drawn with bare GL calls in the same run.
//   brush_bench [seconds per measurement, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/support/BareGl.h"
#include "gl/ZelGl.h"
#include "graphics/ZelImageGet.h"
#include "heap/ZelHeap.h"
#include "node/ImageNodes.h"

namespace {

using barebench::perSecond;

// The colour fill into one texture, then the mask pass from it into another.
double bareLoop(double seconds, int size, GLuint maskTexture) {
    ZelGlContext context = ZelGlContext_use();
    double rate = 0;
    {
        zel::gl::Current current(context);
        barebench::QuadTarget quad;
        GLuint fill = barebench::compileProgram(barebench::kFill);
        GLuint masking = barebench::compileProgram(barebench::kApplyMask);
        GLuint colorTexture = barebench::makeTexture(size, size), maskedTexture = barebench::makeTexture(size, size);
        GLint colorLocation = glGetUniformLocation(fill, "color");
        rate = perSecond(seconds, [&] {
            quad.target(colorTexture, size, size);
            glUseProgram(fill);
            glUniform4f(colorLocation, 1, 0.2f, 0.1f, 1);
            quad.drawQuad();
            quad.target(maskedTexture, size, size);
            glUseProgram(masking);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, colorTexture);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, maskTexture);
            quad.drawQuad();
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, 0);
            glFlush();
        });
        GLuint textures[2] = {colorTexture, maskedTexture};
        glDeleteTextures(2, textures);
        glDeleteProgram(fill);
        glDeleteProgram(masking);
    }
    ZelGlContext_disuse(context);
    return rate;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (!getenv("ZEL_BENCH_KEEP_DISPLAY")) unsetenv("DISPLAY");

    // The brush mask, made once as the composition does at start.
    ZelImage picture = ZelImage_get("brush2.png");
    if (!picture) {
        fprintf(stderr, "brush2.png not found (run from the build tree: share/composition-app)\n");
        return 1;
    }
    ZelImage_retain(picture);
    ZelMaskImageByBrightnessInstance *maskNode = zel_image_color_mask_brightness__nodeInstanceInit();
    ZelRetain(maskNode);
    ZelImage mask = nullptr;
    zel_image_color_mask_brightness__nodeInstanceEvent(&maskNode, picture, 0.5, ZelThresholdType_Luminance, 0.9, &mask);
    ZelImage_retain(mask);

    ZelMakeColorImageInstance *colorNode = zel_image_make_color__nodeInstanceInit();
    ZelApplyMaskInstance *applyNode = zel_image_apply_mask__nodeInstanceInit();
    ZelRetain(colorNode);
    ZelRetain(applyNode);
    // Each brush: the colour image and the masked image, retained by their
    // ports and dropped at the next brush, as the composition does.
    ZelImage color = nullptr, brush = nullptr;
    double ours = perSecond(seconds, [&] {
        ZelImage newColor = nullptr, newBrush = nullptr;
        zel_image_make_color__nodeInstanceEvent(&colorNode, ZelColor{1, 0.2f, 0.1f, 1}, 280, 280, &newColor);
        ZelImage_retain(newColor);
        ZelImage_release(color);
        color = newColor;
        zel_image_apply_mask__nodeInstanceEvent(&applyNode, color, mask, &newBrush);
        ZelImage_retain(newBrush);
        ZelImage_release(brush);
        brush = newBrush;
    });
    double bare = bareLoop(seconds, 280, mask->glTextureName);
    printf("%-44s ours %9.1f brushes/s   bare GL %9.1f brushes/s   ours/bare %.2f\n",
           "brush 280x280 (make colour image, apply mask)", ours, bare, ours / bare);

    ZelImage_release(color);
    ZelImage_release(brush);
    zel_image_apply_mask__nodeInstanceFini(&applyNode);
    zel_image_make_color__nodeInstanceFini(&colorNode);
    zel_image_color_mask_brightness__nodeInstanceFini(&maskNode);
    ZelRelease(applyNode);
    ZelRelease(colorNode);
    ZelRelease(maskNode);
    ZelImage_release(mask);
    ZelImage_release(picture);
    return 0;
}
