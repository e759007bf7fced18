// Render Layers to Image with the painting's two layers (the previous canvas at
// real size, a brush over it), frames per second at 1024x768, beside the same
// two passes drawn with bare GL calls and no engine in the same run.
//   layer_bench [seconds per measurement, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "graphics/ZelImage.h"
#include "heap/ZelHeap.h"
#include "node/LayerNodes.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768, kBrush = 128;

double perSecond(double seconds, const std::function<void()> &step)
{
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

GLuint compile(GLenum type, const char *source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same two textured quads with plain GL: the canvas over the whole target,
// the brush rotated and blended over it, ping-ponging between two textures.
double bareFrames(double seconds, GLuint brushTexture)
{
    ZelGlContext context = ZelGlContext_use();
    zel::gl::Current made(context);
    const char *vertex =
        "#version 120\nuniform mat4 matrix; attribute vec4 position; attribute vec4 textureCoordinate; varying vec4 "
        "st; void main() { st = textureCoordinate; gl_Position = matrix * position; }";
    const char *fragment =
        "#version 120\nuniform sampler2D texture; uniform float alpha; varying vec4 st; void main() { vec4 color = "
        "texture2D(texture, st.xy); color.a = min(color.a, 1.); color.rgb /= color.a; color.a *= alpha; if (color.a "
        "< 1./255.) discard; gl_FragColor = color; }";
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "textureCoordinate");
    glLinkProgram(program);
    const float quad[32] = {-0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1, -0.5f, 0.5f, 0, 1, 0.5f, 0.5f, 0, 1,
                            0,     0,     0, 1, 1,    0,     0, 1, 0,     1,    0, 1, 1,    1,    0, 1};
    GLuint vertexArray, buffer, framebuffer, textures[2];
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(64));
    glGenTextures(2, textures);
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    GLint matrix = glGetUniformLocation(program, "matrix"), alpha = glGetUniformLocation(program, "alpha");
    const float aspect = static_cast<float>(kWidth) / kHeight;
    int current = 0;
    float x = -0.8f;
    double rate = perSecond(seconds, [&] {
        const int target = 1 - current;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[target], 0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Canvas: pixel for pixel over the whole target.
        const float canvas[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glUniformMatrix4fv(matrix, 1, GL_FALSE, canvas);
        glUniform1f(alpha, 1);
        glBindTexture(GL_TEXTURE_2D, textures[current]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Brush: 0.2 wide, rotated by 30 degrees, at opacity 0.3.
        const float c = 0.2f * 0.8660254f, s = 0.2f * 0.5f;
        const float brush[16] = {c, s * aspect, 0, 0, -s, c * aspect, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        x = x > 0.8f ? -0.8f : x + 0.01f;
        glUniformMatrix4fv(matrix, 1, GL_FALSE, brush);
        glUniform1f(alpha, 0.3f);
        glBindTexture(GL_TEXTURE_2D, brushTexture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        current = target;
    });
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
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
