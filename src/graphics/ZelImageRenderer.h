#pragma once
// ZelImageRenderer: draws one full-frame quad with a shader into a new
// texture of the requested size and returns it as an image. The renderer owns
// the quad's buffers, a vertex array and a framebuffer on the context it was
// made with; it neither retains nor gives back that context.
#include "gl/ZelGl.h"
#include "graphics/ZelImage.h"
#include "graphics/ZelShader.h"
#include "platform/ZelExport.h"

struct _ZelImageRenderer {
    ZelGlContext glContext;
    GLuint glFrameBuffer;
    GLuint vertexArray;
    GLuint quadDataBuffer;
    GLuint quadElementBuffer;
};
typedef struct _ZelImageRenderer *ZelImageRenderer;

ZEL_EXPORT ZelImageRenderer ZelImageRenderer_make(ZelGlContext glContext);
ZEL_EXPORT ZelImage ZelImageRenderer_draw(ZelImageRenderer renderer, ZelShader shader, unsigned long pixelsWide,
                                          unsigned long pixelsHigh, ZelImageColorDepth imageColorDepth);
ZEL_EXPORT unsigned long ZelImageRenderer_draw_internal(ZelImageRenderer renderer, ZelShader shader,
                                                        unsigned long pixelsWide, unsigned long pixelsHigh,
                                                        ZelImageColorDepth imageColorDepth, bool outputToIOSurface,
                                                        bool outputToGlTextureRectangle);
ZEL_EXPORT void ZelImageRenderer_destroy(void *renderer);
ZEL_EXPORT const char ZelImageRenderer__moduleDetails[];
