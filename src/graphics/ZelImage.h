/*
 * Declares the C interface to a GPU image: a handle to a record holding a GL texture name, its
 * internal format and target, its size in pixels and a context for a client's free callback.
 * Functions make images from textures, buffers, colours or copies, read pixels back, describe
 * images as JSON or text, and retain or release them.
 */
#pragma once
// ZelImage: an immutable image in GPU memory, one GL texture with its size and
// format, shared-counted by the texture pool. Every image operation makes a
// new image; an absent image (null) is the failure result.
#include <cstdint>

#include "gl/ZelGl.h"
#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/color/ZelColor.h"
#include "type/geometry/ZelPoint.h"

struct json_object;

struct _ZelImage {
    GLuint glTextureName;
    GLuint glInternalFormat;
    uint64_t glTextureTarget;
    uint64_t pixelsWide;
    uint64_t pixelsHigh;
    // Stored for client-owned images, for the free callback to read through the image it is given.
    void *freeCallbackContext;
};
typedef struct _ZelImage *ZelImage;

typedef void (*ZelImage_freeCallback)(ZelImage image);

#ifndef GL_YCBCR_422_APPLE
// Defined only where the GL headers lack it, so code naming this format builds on every platform.
#define GL_YCBCR_422_APPLE 0x85B9
#endif

// Internal texture format for a base format at a colour depth.
ZEL_EXPORT GLuint ZelImageColorDepth_getGlInternalFormat(GLenum baseFormat, ZelImageColorDepth depth);

ZEL_EXPORT ZelImage ZelImage_make(unsigned int glTextureName, unsigned int glInternalFormat, unsigned long pixelsWide,
                                  unsigned long pixelsHigh);
// For a texture the caller created: the callback and its context are kept with the image.
ZEL_EXPORT ZelImage ZelImage_makeClientOwned(unsigned int glTextureName, unsigned int glInternalFormat,
                                             unsigned long pixelsWide, unsigned long pixelsHigh,
                                             ZelImage_freeCallback freeCallback, void *freeCallbackContext);
ZEL_EXPORT ZelImage ZelImage_makeClientOwnedGlTextureRectangle(unsigned int glTextureName,
                                                               unsigned int glInternalFormat, unsigned long pixelsWide,
                                                               unsigned long pixelsHigh,
                                                               ZelImage_freeCallback freeCallback,
                                                               void *freeCallbackContext);
// The loader passes GL_LUMINANCE, GL_RGB or GL_RGBA float rows or GL_BGRA byte rows; colour
// mapping passes a GL_RGBA byte strip one pixel high.
ZEL_EXPORT ZelImage ZelImage_makeFromBuffer(const void *pixels, unsigned int format, unsigned long pixelsWide,
                                            unsigned long pixelsHigh, ZelImageColorDepth colorDepth);
ZEL_EXPORT ZelImage ZelImage_makeColorImage(ZelColor color, unsigned int pixelsWide, unsigned int pixelsHigh);
ZEL_EXPORT ZelImage ZelImage_makeCopy(ZelImage image, bool flip);
ZEL_EXPORT ZelImage ZelImage_makeGlTextureRectangleCopy(ZelImage image);

ZEL_EXPORT unsigned char *ZelImage_copyBuffer(ZelImage image, unsigned int format);
ZEL_EXPORT ZelImageColorDepth ZelImage_getColorDepth(ZelImage image);
ZEL_EXPORT uint64_t ZelImage_areEqual(ZelImage a, ZelImage b);
ZEL_EXPORT uint64_t ZelImage_isEmpty(ZelImage image);
ZEL_EXPORT ZelRectangle ZelImage_getRectangle(ZelImage image);

ZEL_EXPORT void ZelImage_setWrapMode(ZelImage image, ZelImageWrapMode wrapMode);
ZEL_EXPORT void ZelImage_deleteImage(ZelImage image);
ZEL_EXPORT void ZelImage_free(void *image);

ZEL_EXPORT ZelImage ZelImage_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelImage_getJson(ZelImage image);
ZEL_EXPORT struct json_object *ZelImage_getInterprocessJson(ZelImage image);
ZEL_EXPORT char *ZelImage_getSummary(ZelImage image);
ZEL_EXPORT ZelImage ZelImage_makeFromString(const char *text);
ZEL_EXPORT char *ZelImage_getString(ZelImage image);
ZEL_EXPORT char *ZelImage_getInterprocessString(ZelImage image);
// Images from the filters and the loader arrive at count 0, so whoever keeps one retains it.
ZEL_EXPORT void ZelImage_retain(ZelImage image);
ZEL_EXPORT void ZelImage_release(ZelImage image);
// A JSON text naming the module and its dependencies, like each filter module's.
ZEL_EXPORT const char ZelImage__moduleDetails[];

namespace zel::graphics {
// Largest width or height an image read from JSON may have.
constexpr uint64_t kMaxJsonImageSize = 16384;
}  // namespace zel::graphics
