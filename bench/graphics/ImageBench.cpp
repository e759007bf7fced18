// Images per second through our layers, beside a bare GL loop drawing the same
// quads into the same kind of framebuffer (the platform's limit here).
//   image_bench [seconds per measurement, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/support/BareGl.h"
#include "graphics/ZelImage.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"

namespace {

using barebench::perSecond;

// The same quad and the same fragment work, drawn with plain GL calls.
double bareLoop(double seconds, int width, int height, const char *fragment, GLuint sampled) {
    ZelGlContext context = ZelGlContext_use();
    double rate = 0;
    {
        zel::gl::Current current(context);
        barebench::QuadTarget quad;
        GLuint program = barebench::compileProgram(fragment);
        GLuint texture = barebench::makeTexture(width, height);
        quad.target(texture, width, height, false);
        glUseProgram(program);
        GLint color = glGetUniformLocation(program, "color");
        if (color >= 0) glUniform4f(color, 1, 0.5f, 0, 1);
        GLint alpha = glGetUniformLocation(program, "alpha");
        if (alpha >= 0) glUniform1f(alpha, 1);
        glBindTexture(GL_TEXTURE_2D, sampled);
        rate = perSecond(seconds, [&] {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            quad.drawQuad();
            glFlush();
        });
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    }
    ZelGlContext_disuse(context);
    return rate;
}

void report(const char *what, double ours, double bare) {
    printf("%-44s ours %9.1f images/s   bare GL %9.1f draws/s   ours/bare %.2f\n", what, ours, bare, ours / bare);
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (!getenv("ZEL_BENCH_KEEP_DISPLAY")) unsetenv("DISPLAY");

    // 1. Colour images: each call makes its own renderer and shader, draws, and the image is dropped.
    double colorOurs = perSecond(seconds, [] {
        ZelImage image = ZelImage_makeColorImage(ZelColor{1, 0.5f, 0, 1}, 1024, 768);
        ZelImage_retain(image);
        ZelImage_release(image);
    });
    double colorBare = bareLoop(seconds, 1024, 768, barebench::kFill, 0);
    report("1024x768 colour image (ZelImage_makeColorImage)", colorOurs, colorBare);

    // 2. A 280x280 image shader pass through one long-lived renderer.
    ZelImage source = ZelImage_makeColorImage(ZelColor{0.2f, 0.4f, 0.6f, 1}, 280, 280);
    ZelImage_retain(source);
    ZelGlContext context = ZelGlContext_use();
    ZelImageRenderer renderer = ZelImageRenderer_make(context);
    ZelRetain(renderer);
    ZelShader shader = ZelShader_makeUnlitImageShader(source, 1);
    ZelShader_retain(shader);
    double passOurs = perSecond(seconds, [&] {
        ZelImage image = ZelImageRenderer_draw(renderer, shader, 280, 280, ZelImageColorDepth_8bpc);
        ZelImage_retain(image);
        ZelImage_release(image);
    });
    ZelShader_release(shader);
    ZelRelease(renderer);
    ZelGlContext_disuse(context);
    double passBare = bareLoop(seconds, 280, 280, barebench::kLayer, source->glTextureName);
    report("280x280 image shader pass (image renderer)", passOurs, passBare);
    ZelImage_release(source);
    return 0;
}
