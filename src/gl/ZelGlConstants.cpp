// Names of the GL constants that show up in this program's log lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/ZelGl.h"

namespace {

// One table row: a GL enum value and the text of the macro name it was written as.
struct Name {
    GLenum constant;
    const char *name;
};

#ifndef GL_YCBCR_422_APPLE
// Defined here only when the GL headers lack it, so that the table's entry for it still compiles.
#define GL_YCBCR_422_APPLE 0x85B9
#endif

// Pairs a constant with its own spelling through the preprocessor's # operator, so each text
// always matches the macro name written in the table.
#define N(x) {x, #x}
// Searched from the top, one row at a time; where two listed macros share a value, the row listed
// first is the one whose name is returned.
const Name kNames[] = {
    N(GL_NO_ERROR), N(GL_INVALID_ENUM), N(GL_INVALID_VALUE), N(GL_INVALID_OPERATION), N(GL_STACK_OVERFLOW),
    N(GL_STACK_UNDERFLOW), N(GL_OUT_OF_MEMORY), N(GL_INVALID_FRAMEBUFFER_OPERATION),
    // formats
    N(GL_RGB), N(GL_RGBA), N(GL_BGR), N(GL_BGRA), N(GL_RED), N(GL_RG), N(GL_ALPHA), N(GL_LUMINANCE),
    N(GL_LUMINANCE_ALPHA), N(GL_DEPTH_COMPONENT), N(GL_STENCIL_INDEX), N(GL_DEPTH_STENCIL), N(GL_YCBCR_422_APPLE),
    N(GL_RGB8), N(GL_RGBA8), N(GL_RGB16), N(GL_RGBA16), N(GL_RGB16F), N(GL_RGBA16F), N(GL_RGB32F), N(GL_RGBA32F),
    N(GL_LUMINANCE8), N(GL_LUMINANCE8_ALPHA8), N(GL_LUMINANCE16F_ARB), N(GL_LUMINANCE_ALPHA16F_ARB),
    N(GL_LUMINANCE32F_ARB), N(GL_LUMINANCE_ALPHA32F_ARB), N(GL_R8), N(GL_RG8), N(GL_R16F), N(GL_RG16F),
    N(GL_DEPTH_COMPONENT16), N(GL_DEPTH_COMPONENT24), N(GL_DEPTH_COMPONENT32), N(GL_SRGB8), N(GL_SRGB8_ALPHA8),
    // types
    N(GL_BYTE), N(GL_UNSIGNED_BYTE), N(GL_SHORT), N(GL_UNSIGNED_SHORT), N(GL_INT), N(GL_UNSIGNED_INT), N(GL_FLOAT),
    N(GL_HALF_FLOAT), N(GL_DOUBLE), N(GL_UNSIGNED_INT_8_8_8_8_REV), N(GL_UNSIGNED_INT_8_8_8_8),
    // targets and objects
    N(GL_TEXTURE_2D), N(GL_TEXTURE_RECTANGLE), N(GL_TEXTURE_1D), N(GL_TEXTURE_3D), N(GL_TEXTURE_CUBE_MAP),
    N(GL_ARRAY_BUFFER), N(GL_ELEMENT_ARRAY_BUFFER), N(GL_FRAMEBUFFER), N(GL_RENDERBUFFER), N(GL_COLOR_ATTACHMENT0),
    N(GL_FRAMEBUFFER_COMPLETE), N(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT),
    N(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT), N(GL_FRAMEBUFFER_UNSUPPORTED),
    // shaders
    N(GL_VERTEX_SHADER), N(GL_GEOMETRY_SHADER), N(GL_FRAGMENT_SHADER),
    // primitives
    N(GL_POINTS), N(GL_LINES), N(GL_LINE_LOOP), N(GL_LINE_STRIP), N(GL_TRIANGLES), N(GL_TRIANGLE_STRIP),
    N(GL_TRIANGLE_FAN),
    // texture parameters
    N(GL_CLAMP_TO_EDGE), N(GL_CLAMP_TO_BORDER), N(GL_REPEAT), N(GL_MIRRORED_REPEAT), N(GL_LINEAR), N(GL_NEAREST),
    // faces
    N(GL_FRONT), N(GL_BACK), N(GL_FRONT_AND_BACK),
};
#undef N

}  // namespace

// Returns a heap copy in every case, so the caller can always free() it: the table's name when the
// value is listed, otherwise a text carrying the value in hex.
char *ZelGl_stringForConstant(GLenum constant) {
    for (const Name &n : kNames)
        if (n.constant == constant) return strdup(n.name);
    // The fixed text plus eight hex digits and the terminator fit well within 48 bytes; snprintf
    // would cut anything longer rather than overrun.
    char buffer[48];
    snprintf(buffer, sizeof buffer, "unknown GL constant 0x%x", (unsigned)constant);
    return strdup(buffer);
}
