// The painting composition's brush per second: Make Color Image (280x280)
// then Apply Mask with the brush mask, through the node classes' entry
// points, beside the same two passes drawn with bare GL calls in the same run.
//   brush_bench [seconds per measurement, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gl/ZelGl.h"
#include "graphics/ZelImageGet.h"
#include "heap/ZelHeap.h"
#include "node/ImageNodes.h"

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

const char *kApplyMask =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform sampler2D "
    "mask; void main(void) { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); vec4 maskColor = "
    "texture2D(mask, fragmentTextureCoordinate.xy); float maskAmount = maskColor.a * rgbToHsl(maskColor.rgb).z; "
    "color.rgb *= maskAmount; color.a = maskAmount; gl_FragColor = color; }";

GLuint program(const char *fragment) {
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
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(p, 0, "position");
    glBindAttribLocation(p, 1, "textureCoordinate");
    glLinkProgram(p);
    return p;
}

GLuint texture(int size) {
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// The colour fill into one texture, then the mask pass from it into another.
double bareLoop(double seconds, int size, GLuint maskTexture) {
    ZelGlContext context = ZelGlContext_use();
    zel::gl::Current current(context);
    GLuint fill = program("#version 120\nuniform vec4 color; void main() { gl_FragColor = color; }");
    std::string maskSource = zel::gl::expandIncludes(kApplyMask);
    GLuint masking = program(maskSource.c_str());
    const float quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
                            0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0};
    GLuint vertexArray, buffer, framebuffer;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, (void *)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, (void *)64);
    GLuint colorTexture = texture(size), maskedTexture = texture(size);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, size, size);
    glUseProgram(masking);
    glUniform1i(glGetUniformLocation(masking, "texture"), 0);
    glUniform1i(glGetUniformLocation(masking, "mask"), 1);
    glUseProgram(fill);
    GLint colorLocation = glGetUniformLocation(fill, "color");
    double rate = perSecond(seconds, [&] {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(fill);
        glUniform4f(colorLocation, 1, 0.2f, 0.1f, 1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, maskedTexture, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(masking);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, colorTexture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, maskTexture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFlush();
    });
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    GLuint textures[2] = {colorTexture, maskedTexture};
    glDeleteTextures(2, textures);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(fill);
    glDeleteProgram(masking);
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
