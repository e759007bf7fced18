// Images per second through our layers, beside a bare GL loop drawing the same
// quads into the same kind of framebuffer (the platform's limit here).
//   image_bench [seconds per measurement, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "graphics/ZelImage.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"

namespace {

double perSecond(double seconds, const std::function<void()> &step) {
    step();  // warm-up: compile and allocate once
    auto start = std::chrono::steady_clock::now();
    long count = 0;
    double elapsed = 0;
    do {
        step();
        ++count;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return count / elapsed;
}

// The same quad and the same fragment work, drawn with plain GL calls.
double bareLoop(double seconds, int width, int height, const char *fragment, GLuint sampled) {
    ZelGlContext context = ZelGlContext_use();
    zel::gl::Current current(context);
    const char *vertex =
        "#version 120\nattribute vec4 position; attribute vec4 textureCoordinate; varying vec4 "
        "fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = textureCoordinate; gl_Position = "
        "position; }";
    auto compile = [](GLenum type, const char *source) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "textureCoordinate");
    glLinkProgram(program);
    const float quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
                            0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0};
    GLuint vertexArray, buffer, framebuffer, texture;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, (void *)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, (void *)64);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    GLint color = glGetUniformLocation(program, "color");
    if (color >= 0) glUniform4f(color, 1, 0.5f, 0, 1);
    GLint alpha = glGetUniformLocation(program, "alpha");
    if (alpha >= 0) glUniform1f(alpha, 1);
    glBindTexture(GL_TEXTURE_2D, sampled);
    double rate = perSecond(seconds, [&] {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFlush();
    });
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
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
    double colorBare = bareLoop(seconds, 1024, 768, "#version 120\nuniform vec4 color; void main() { gl_FragColor = color; }", 0);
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
    double passBare = bareLoop(
        seconds, 280, 280,
        "#version 120\nuniform sampler2D texture; uniform float alpha; varying vec4 fragmentTextureCoordinate; void "
        "main() { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); color.a = min(color.a, 1.); "
        "color.rgb /= color.a; color.a *= alpha; if (color.a < 1./255.) discard; gl_FragColor = color; }",
        source->glTextureName);
    report("280x280 image shader pass (image renderer)", passOurs, passBare);
    ZelImage_release(source);
    return 0;
}
