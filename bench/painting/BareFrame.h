#pragma once
// The GL work of one painted frame with plain GL calls and no engine: the
// brush's colour fill (280x280), the mask pass over it, then the two layers
// at 1024x768 (the previous canvas pixel for pixel, the masked brush rotated
// and blended at opacity 0.3 over it), ping-ponging between two canvas
// textures. Every texture is made once and recycled. Needs a current context.
#include <epoxy/gl.h>

#include <string>

#include "gl/ZelGl.h"

namespace paintbench {

constexpr int kCanvasWidth = 1024, kCanvasHeight = 768, kBrush = 280, kMask = 256;

inline const char *kQuadVertex =
    "#version 120\nuniform mat4 matrix; attribute vec4 position; attribute vec4 textureCoordinate; varying vec4 "
    "fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = textureCoordinate; gl_Position = matrix * "
    "position; }";
inline const char *kFill = "#version 120\nuniform vec4 color; void main() { gl_FragColor = color; }";
inline const char *kApplyMask =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform sampler2D "
    "mask; void main(void) { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); vec4 maskColor = "
    "texture2D(mask, fragmentTextureCoordinate.xy); float maskAmount = maskColor.a * rgbToHsl(maskColor.rgb).z; "
    "color.rgb *= maskAmount; color.a = maskAmount; gl_FragColor = color; }";
inline const char *kMaskByBrightness =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float "
    "threshold; uniform float sharpness; void main(void) { vec4 rgb = texture2D(texture, "
    "fragmentTextureCoordinate.xy); vec3 hsl = rgbToHsl(rgb.rgb); rgb *= smoothstep(threshold*sharpness, "
    "threshold*(2-sharpness), hsl.z); gl_FragColor = rgb; }";
inline const char *kLayer =
    "#version 120\nuniform sampler2D texture; uniform float alpha; varying vec4 fragmentTextureCoordinate; void main() "
    "{ vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); color.a = min(color.a, 1.); color.rgb /= "
    "color.a; color.a *= alpha; if (color.a < 1./255.) discard; gl_FragColor = color; }";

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
    return program;
}

class BareFrame {
public:
    // Compiles the programs (the mask-by-brightness one too, as the
    // composition does at start) and makes the textures.
    BareFrame()
    {
        fill_ = compileProgram(kFill);
        applyMask_ = compileProgram(kApplyMask);
        maskByBrightness_ = compileProgram(kMaskByBrightness);
        layer_ = compileProgram(kLayer);
        const float quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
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
        mask_ = texture(kMask, kMask);
        color_ = texture(kBrush, kBrush);
        brush_ = texture(kBrush, kBrush);
        canvas_[0] = texture(kCanvasWidth, kCanvasHeight);
        canvas_[1] = texture(kCanvasWidth, kCanvasHeight);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        for (GLuint program : {fill_, applyMask_, maskByBrightness_, layer_}) {
            glUseProgram(program);
            glUniformMatrix4fv(glGetUniformLocation(program, "matrix"), 1, GL_FALSE, kIdentity);
            glUniform1i(glGetUniformLocation(program, "texture"), 0);
            glUniform1i(glGetUniformLocation(program, "mask"), 1);
        }
    }
    ~BareFrame()
    {
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        GLuint textures[5] = {mask_, color_, brush_, canvas_[0], canvas_[1]};
        glDeleteTextures(5, textures);
        glDeleteBuffers(1, &buffer_);
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vertexArray_);
        for (GLuint program : {fill_, applyMask_, maskByBrightness_, layer_}) glDeleteProgram(program);
    }

    // One painted frame, finished (glFinish), with the brush at scene x `x`.
    void paint(float x)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glClearColor(0, 0, 0, 0);
        // The brush colour.
        target(color_, kBrush, kBrush);
        glDisable(GL_BLEND);
        glUseProgram(fill_);
        glUniform4f(glGetUniformLocation(fill_, "color"), 1, 0.2f, 0.1f, 1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Cut out by the mask.
        target(brush_, kBrush, kBrush);
        glUseProgram(applyMask_);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mask_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, color_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The two layers into the other canvas texture.
        const int next = 1 - current_;
        target(canvas_[next], kCanvasWidth, kCanvasHeight);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glUseProgram(layer_);
        const GLint matrix = glGetUniformLocation(layer_, "matrix"), alpha = glGetUniformLocation(layer_, "alpha");
        glUniformMatrix4fv(matrix, 1, GL_FALSE, kIdentity);
        glUniform1f(alpha, 1);
        glBindTexture(GL_TEXTURE_2D, canvas_[current_]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        const float aspect = static_cast<float>(kCanvasWidth) / kCanvasHeight;
        const float c = 0.1f * 0.8660254f, s = 0.1f * 0.5f;  // 0.2 wide (the quad is 2), turned 30 degrees
        const float brush[16] = {c, s * aspect, 0, 0, -s, c * aspect, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        glUniformMatrix4fv(matrix, 1, GL_FALSE, brush);
        glUniform1f(alpha, 0.3f);
        glBindTexture(GL_TEXTURE_2D, brush_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        current_ = next;
    }

private:
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static GLuint texture(int width, int height)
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
    void target(GLuint texture, int width, int height)
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    GLuint fill_ = 0, applyMask_ = 0, maskByBrightness_ = 0, layer_ = 0;
    GLuint vertexArray_ = 0, buffer_ = 0, framebuffer_ = 0;
    GLuint mask_ = 0, color_ = 0, brush_ = 0, canvas_[2] = {0, 0};
    int current_ = 0;
};

}  // namespace paintbench
