#pragma once
// The bare-GL side of the benchmarks: the same GL work as ours with plain GL
// calls and none of our layers, measured in the same run as the baseline.
// Programs, the textured quad and render-target textures are made here once
// for every benchmark; all of it needs a current context.
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "gl/ZelGl.h"

namespace barebench {

// Steps per second: one warm-up step (compile and allocate once), then as
// many steps as fit in `seconds`.
inline double perSecond(double seconds, const std::function<void()> &step)
{
    step();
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

// The quad's vertex stage: the position through `matrix` (left at identity by
// a program that never sets it), the texture coordinate passed on.
inline const char *kQuadVertex =
    "#version 120\nuniform mat4 matrix; attribute vec4 position; attribute vec4 textureCoordinate; varying vec4 "
    "fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = textureCoordinate; gl_Position = matrix * "
    "position; }";

// Fragment stages of our shaders, written out: a solid colour; an image cut
// out by a mask's brightness; an image layer at an opacity.
inline const char *kFill = "#version 120\nuniform vec4 color; void main() { gl_FragColor = color; }";
inline const char *kApplyMask =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform sampler2D "
    "mask; void main(void) { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); vec4 maskColor = "
    "texture2D(mask, fragmentTextureCoordinate.xy); float maskAmount = maskColor.a * rgbToHsl(maskColor.rgb).z; "
    "color.rgb *= maskAmount; color.a = maskAmount; gl_FragColor = color; }";
inline const char *kLayer =
    "#version 120\nuniform sampler2D texture; uniform float alpha; varying vec4 fragmentTextureCoordinate; void main() "
    "{ vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); color.a = min(color.a, 1.); color.rgb /= "
    "color.a; color.a *= alpha; if (color.a < 1./255.) discard; gl_FragColor = color; }";

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A program of the quad's vertex stage and `fragment` (its include() lines
// expanded as our shaders' are), with "position" at attribute 0,
// "textureCoordinate" at 1, `matrix` at identity and the samplers "texture"
// and "mask" on texture units 0 and 1.
inline GLuint compileProgram(const char *fragment)
{
    auto compile = [](GLenum type, const std::string &source) {
        GLuint shader = glCreateShader(type);
        const char *text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vertex = compile(GL_VERTEX_SHADER, kQuadVertex);
    GLuint pixel = compile(GL_FRAGMENT_SHADER, zel::gl::expandIncludes(fragment));
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "textureCoordinate");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    // A program that failed would draw nothing and flatter the baseline: say so.
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = "";
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "bare GL program did not link: %s\n", log);
    }
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, kIdentity);
    glUniform1i(glGetUniformLocation(program, "texture"), 0);
    glUniform1i(glGetUniformLocation(program, "mask"), 1);
    glUseProgram(0);
    return program;
}

// An RGBA8 texture of width × height, linear filtering, one level.
inline GLuint makeTexture(int width, int height)
{
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// A textured quad from -extent to extent, drawn as a four-vertex triangle
// strip, and a framebuffer to draw it into. Made bound; drawQuad() draws it.
class QuadTarget {
public:
    explicit QuadTarget(float extent = 1)
    {
        const float e = extent;
        const float quad[32] = {-e, -e, 0, 1, e, -e, 0, 1, -e, e, 0, 1, e, e, 0, 1,
                                0,  0,  0, 1, 1, 0,  0, 1, 0,  1, 0, 1, 1, 1, 0, 1};
        glGenVertexArrays(1, &vertexArray_);
        glBindVertexArray(vertexArray_);
        glGenBuffers(1, &buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(64));
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    }
    ~QuadTarget()
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteBuffers(1, &buffer_);
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vertexArray_);
    }
    QuadTarget(const QuadTarget &) = delete;
    QuadTarget &operator=(const QuadTarget &) = delete;

    // Renders into `texture` (width × height) from now on, cleared when asked.
    void target(GLuint texture, int width, int height, bool clear = true)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, height);
        if (clear) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    static void drawQuad() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

private:
    GLuint vertexArray_ = 0, buffer_ = 0, framebuffer_ = 0;
};

}  // namespace barebench
