#pragma once
// The GL work of one painted frame with plain GL calls and no engine: the
// brush's colour fill (280x280), the mask pass over it, then the two layers
// at 1024x768 (the previous canvas pixel for pixel, the masked brush rotated
// and blended at opacity 0.3 over it), ping-ponging between two canvas
// textures. Every texture is made once and recycled. Needs a current context.
#include "bench/support/BareGl.h"

namespace paintbench {

constexpr int kCanvasWidth = 1024, kCanvasHeight = 768, kBrush = 280, kMask = 256;

inline const char *kMaskByBrightness =
    "#version 120\ninclude(hsl) varying vec4 fragmentTextureCoordinate; uniform sampler2D texture; uniform float "
    "threshold; uniform float sharpness; void main(void) { vec4 rgb = texture2D(texture, "
    "fragmentTextureCoordinate.xy); vec3 hsl = rgbToHsl(rgb.rgb); rgb *= smoothstep(threshold*sharpness, "
    "threshold*(2-sharpness), hsl.z); gl_FragColor = rgb; }";

class BareFrame {
public:
    // Compiles the programs (the mask-by-brightness one too, as the
    // composition does at start) and makes the textures.
    BareFrame()
    {
        using namespace barebench;
        fill_ = compileProgram(kFill);
        applyMask_ = compileProgram(kApplyMask);
        maskByBrightness_ = compileProgram(kMaskByBrightness);
        layer_ = compileProgram(kLayer);
        mask_ = makeTexture(kMask, kMask);
        color_ = makeTexture(kBrush, kBrush);
        brush_ = makeTexture(kBrush, kBrush);
        canvas_[0] = makeTexture(kCanvasWidth, kCanvasHeight);
        canvas_[1] = makeTexture(kCanvasWidth, kCanvasHeight);
    }
    ~BareFrame()
    {
        GLuint textures[5] = {mask_, color_, brush_, canvas_[0], canvas_[1]};
        glDeleteTextures(5, textures);
        for (GLuint program : {fill_, applyMask_, maskByBrightness_, layer_}) glDeleteProgram(program);
    }

    // One painted frame, finished (glFinish), with the brush at scene x `x`.
    void paint(float x)
    {
        // The brush colour.
        quad_.target(color_, kBrush, kBrush);
        glDisable(GL_BLEND);
        glUseProgram(fill_);
        glUniform4f(glGetUniformLocation(fill_, "color"), 1, 0.2f, 0.1f, 1);
        quad_.drawQuad();
        // Cut out by the mask.
        quad_.target(brush_, kBrush, kBrush);
        glUseProgram(applyMask_);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mask_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, color_);
        quad_.drawQuad();
        // The two layers into the other canvas texture.
        const int next = 1 - current_;
        quad_.target(canvas_[next], kCanvasWidth, kCanvasHeight);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glUseProgram(layer_);
        const GLint matrix = glGetUniformLocation(layer_, "matrix"), alpha = glGetUniformLocation(layer_, "alpha");
        glUniformMatrix4fv(matrix, 1, GL_FALSE, barebench::kIdentity);
        glUniform1f(alpha, 1);
        glBindTexture(GL_TEXTURE_2D, canvas_[current_]);
        quad_.drawQuad();
        const float aspect = static_cast<float>(kCanvasWidth) / kCanvasHeight;
        const float c = 0.1f * 0.8660254f, s = 0.1f * 0.5f;  // 0.2 wide (the quad is 2), turned 30 degrees
        const float brush[16] = {c, s * aspect, 0, 0, -s, c * aspect, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        glUniformMatrix4fv(matrix, 1, GL_FALSE, brush);
        glUniform1f(alpha, 0.3f);
        glBindTexture(GL_TEXTURE_2D, brush_);
        quad_.drawQuad();
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
        current_ = next;
    }

private:
    barebench::QuadTarget quad_;  // made first, so that its framebuffer is bound while the rest is made
    GLuint fill_ = 0, applyMask_ = 0, maskByBrightness_ = 0, layer_ = 0;
    GLuint mask_ = 0, color_ = 0, brush_ = 0, canvas_[2] = {0, 0};
    int current_ = 0;
};

}  // namespace paintbench
