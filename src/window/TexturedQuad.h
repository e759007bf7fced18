#pragma once
// A small draw routine for a window's picture: one texture drawn as a quad
// centred in the current viewport. It stands in for the scene renderer's
// root quad until the scene renderer draws the windows' scenes.
#include <epoxy/gl.h>

namespace zel::window {

// Draws `texture` (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE, `pixelsWide` x
// `pixelsHigh`) over the viewport's full width, keeping the picture's
// proportions: its height in normalised device units is
// (pixelsHigh / pixelsWide) / (viewportHeight / viewportWidth). The context
// must be current; its state is left as found except for the bound program
// and texture.
void drawTexturedQuad(GLuint texture, GLenum target, unsigned long pixelsWide, unsigned long pixelsHigh,
                      int viewportWidth, int viewportHeight);

}  // namespace zel::window
