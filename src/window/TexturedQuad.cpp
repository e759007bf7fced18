/*
 * Draws one texture as a full-width quad with the fixed-function pipeline, scaling its height to
 * keep the picture's proportions.
 */
#include "window/TexturedQuad.h"

namespace zel::window {

void drawTexturedQuad(GLuint texture, GLenum target, unsigned long pixelsWide, unsigned long pixelsHigh,
                      int viewportWidth, int viewportHeight)
{
    if (!texture || !pixelsWide || !pixelsHigh || viewportWidth <= 0 || viewportHeight <= 0)
        return;
    // Example: a 1920x1080 texture in an 800x800 viewport gives 0.5625 / 1 = 0.5625, a letterboxed
    // band; in a 1600x900 viewport it gives 0.5625 / 0.5625 = 1, which fills the viewport.
    float halfHeight = (static_cast<float>(pixelsHigh) / static_cast<float>(pixelsWide)) /
                       (static_cast<float>(viewportHeight) / static_cast<float>(viewportWidth));
    // Rectangle textures address texels in pixels, 2D textures in 0..1.
    float s = target == GL_TEXTURE_RECTANGLE ? static_cast<float>(pixelsWide) : 1.0f;
    float t = target == GL_TEXTURE_RECTANGLE ? static_cast<float>(pixelsHigh) : 1.0f;

    // With no program and identity matrices, the vertices below are in normalised device
    // coordinates.
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(target);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, texture);
    // Texels replace the current colour instead of being tinted by it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -halfHeight);
    glTexCoord2f(s, 0);
    glVertex2f(1, -halfHeight);
    glTexCoord2f(s, t);
    glVertex2f(1, halfHeight);
    glTexCoord2f(0, t);
    glVertex2f(-1, halfHeight);
    glEnd();
    glBindTexture(target, 0);
    glDisable(target);
}

}  // namespace zel::window
