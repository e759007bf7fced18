/*
 * Wraps GL textures as reference-counted image records and builds them from pixel buffers, solid
 * colours, shader renders, JSON and shared-memory surfaces. Every constructor ends in makeRecord
 * or makeRecordHolding, which pair one texture-pool holder with one registered record;
 * ZelImage_free gives that holder back when the record is freed. All GL work runs through
 * onOwnContext, so callers need no current context, and a missing context shows up as a null, zero
 * or false result. Copies and conversions draw through a fresh ZelImageRenderer with a shader that
 * samples the source. Readback goes through ZelImage_copyBuffer, which ZelImage_areEqual and
 * ZelImage_isEmpty build on.
 */
#include "graphics/ZelImage.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <json-c/json.h>

#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "platform/shm/ZelShmSurface.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"

ZEL_EXPORT const char ZelImage__moduleDetails[] =
    "{\"title\":\"Image\",\"description\":\"An image residing in GPU memory (GL Texture Object).\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelBoolean\",\"ZelColor\",\"ZelImageColorDepth\","
    "\"ZelImageWrapMode\",\"ZelPoint2d\",\"ZelGlContext\",\"ZelGlPool\",\"ZelImageRenderer\",\"ZelImageBlur\","
    "\"ZelImageMapColors\",\"CoreFoundation.framework\",\"IOSurface.framework\"]}";

static_assert(offsetof(_ZelImage, glTextureTarget) == 8 && offsetof(_ZelImage, freeCallbackContext) == 32,
              "the texture pool hands free callbacks a record of this layout");

namespace {

// Runs `work` with a context of its own, current for the duration.
template <typename Work>
auto onOwnContext(Work work) -> decltype(work(ZelGlContext{})) {
    ZelGlContext context = ZelGlContext_use();
    // When no context can be had, the result is value-initialised, so callers test for 0, null or
    // false.
    if (!context) return decltype(work(context)){};
    decltype(work(context)) result{};
    {
        // The Current lives only in this block, so the context stops being current before
        // ZelGlContext_disuse hands it back. If making it current fails, work is skipped and the
        // value-initialised result is returned.
        zel::gl::Current current(context);
        if (current.ok()) result = work(context);
    }
    ZelGlContext_disuse(context);
    return result;
}

// A registered record for a texture whose holder count the record already owns.
ZelImage makeRecordHolding(unsigned int name, unsigned int internalFormat, unsigned long wide, unsigned long high,
                           GLenum target, void *callbackContext) {
    // The record starts zeroed. Registering it with ZelImage_free as its destructor ties the
    // release of the texture holder to the record's last release. The caller must already hold the
    // texture, since nothing here retains it.
    auto *image = static_cast<_ZelImage *>(calloc(1, sizeof(_ZelImage)));
    ZelRegisterF(image, ZelImage_free, __FILE__, __LINE__, __func__, "image");
    image->glTextureName = name;
    image->glInternalFormat = internalFormat;
    image->glTextureTarget = target;
    image->pixelsWide = wide;
    image->pixelsHigh = high;
    image->freeCallbackContext = callbackContext;
    return image;
}

ZelImage makeRecord(unsigned int name, unsigned int internalFormat, unsigned long wide, unsigned long high,
                    GLenum target, ZelImage_freeCallback callback, void *callbackContext) {
    // Takes the pool holder that the new record will own, keyed by format, size and target;
    // ZelImage_free releases it with the same key. The callback goes to the pool here, while the
    // record keeps only its context.
    zel::gl::retainTexture(name, reinterpret_cast<ZelGlTextureFreeCallback>(callback), callbackContext,
                           {internalFormat, wide, high, target});
    return makeRecordHolding(name, internalFormat, wide, high, target, callbackContext);
}

bool sizeIsUsable(unsigned long wide, unsigned long high) {
    if (!wide || !high) return false;
    GLint maximum = zel::gl::maxTextureSize();
    // The 65535 cap keeps the unsigned short casts made for the texture pool lossless: a width of
    // 65536 would reach the pool as 0. A zero side is refused without a log entry.
    if (wide > 65535 || high > 65535 || (long)wide > maximum || (long)high > maximum) {
        ZEL_LOG("Error: an image of %lux%lu exceeds the GL maximum texture size %d.", wide, high, maximum);
        return false;
    }
    return true;
}

// Draws `shader` with a fresh renderer on a context of its own.
ZelImage render(ZelShader shader, unsigned long wide, unsigned long high, ZelImageColorDepth depth) {
    if (!shader) return nullptr;
    // The shader is held for the whole draw. The result is null when the shader is null or no
    // context can be had.
    ZelShader_retain(shader);
    ZelImage image = onOwnContext([&](ZelGlContext context) {
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        ZelImage result = ZelImageRenderer_draw(renderer, shader, wide, high, depth);
        ZelRelease(renderer);
        return result;
    });
    ZelShader_release(shader);
    return image;
}

int64_t readInteger(json_object *json, const char *key, bool *present) {
    json_object *member = nullptr;
    *present = json_object_object_get_ex(json, key, &member) && member;
    return *present ? json_object_get_int64(member) : 0;
}

ZelImage importSurface(uint32_t id, unsigned long wide, unsigned long high) {
    zel::shm::Surface *surface = zel::shm::open(id);
    if (!surface) {
        ZEL_LOG("Error: IOSurfaceLookup(%d) failed.", (int)id);
        return nullptr;
    }
    // The surface must match the requested size exactly and hold at least four bytes per pixel,
    // because it is uploaded as 8-bit RGBA. For 100x50 that is 20000 bytes.
    if (surface->header->width != wide || surface->header->height != high ||
        surface->header->pixelBytes < (uint64_t)wide * high * 4) {
        ZEL_LOG("Error in CGLTexImageIOSurface2D(): the surface is %llux%llu, not %lux%lu.",
                (unsigned long long)surface->header->width, (unsigned long long)surface->header->height, wide, high);
        zel::shm::close(surface);
        return nullptr;
    }
    ZelImage result = onOwnContext([&](ZelGlContext context) -> ZelImage {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Rows of four-byte pixels are always a multiple of four bytes long, so alignment 4 reads
        // them tightly.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, (GLsizei)wide, (GLsizei)high, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     surface->pixels);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glFlush();
        // The upload is wrapped as a client-owned rectangle image whose callback deletes the GL
        // texture. The rectangle serves only as the shader's input and is released once the draw
        // is done.
        ZelImage rectangle = ZelImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, wide, high,
                                                                        ZelImage_deleteImage, nullptr);
        ZelImage_retain(rectangle);
        ZelShader shader = ZelShader_make("Convert IOSurface GL_TEXTURE_RECTANGLE_ARB to GL_TEXTURE_2D");
        // Rectangle textures are sampled in pixels, not in 0..1, so the shader scales the
        // interpolated coordinate by textureSize. The draw then writes a new image of the same
        // size.
        ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr,
                            "#version 120\nuniform sampler2DRect texture; uniform vec2 textureSize; varying vec4 "
                            "fragmentTextureCoordinate; void main() { gl_FragColor = texture2DRect(texture, "
                            "fragmentTextureCoordinate.xy*textureSize); }");
        ZelShader_setUniform_ZelImage(shader, "texture", rectangle);
        ZelShader_setUniform_ZelPoint2d(shader, "textureSize", ZelPoint2d{(float)wide, (float)high});
        ZelShader_retain(shader);
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        // The depth comes from the rectangle's GL_RGBA format, so the imported image is always 8
        // bits per channel.
        ZelImage image = ZelImageRenderer_draw(renderer, shader, wide, high, ZelImage_getColorDepth(rectangle));
        ZelRelease(renderer);
        ZelShader_release(shader);
        ZelImage_release(rectangle);
        return image;
    });
    // The pixels are in a texture now: tell the producer, then let go of the mapping.
    zel::shm::signalRead(surface);
    // The producer is signalled and the mapping closed whether or not the draw produced an image.
    zel::shm::close(surface);
    return result;
}

}  // namespace

GLuint ZelImageColorDepth_getGlInternalFormat(GLenum baseFormat, ZelImageColorDepth depth) {
    // Only ZelImageColorDepth_16bpc picks half-float formats; any other depth gives 8-bit ones.
    // YCbCr 4:2:2 input is stored as RGB. An unknown base format is logged and falls back to
    // GL_RGB instead of failing, and the name string from ZelGl_stringForConstant is freed here.
    bool deep = depth == ZelImageColorDepth_16bpc;
    switch (baseFormat) {
    case GL_RGB: case GL_BGR: case GL_YCBCR_422_APPLE:
        return deep ? GL_RGB16F_ARB : GL_RGB;
    case GL_RGBA: case GL_BGRA:
        return deep ? GL_RGBA16F_ARB : GL_RGBA;
    case GL_LUMINANCE:
        return deep ? GL_LUMINANCE16F_ARB : GL_LUMINANCE8;
    case GL_LUMINANCE_ALPHA:
        return deep ? GL_LUMINANCE_ALPHA16F_ARB : GL_LUMINANCE8_ALPHA8;
    default: {
        char *name = ZelGl_stringForConstant(baseFormat);
        ZEL_LOG("Error: Unknown baseFormat %x (%s)", baseFormat, name);
        free(name);
        return GL_RGB;
    }
    }
}

ZelImage ZelImage_make(unsigned int name, unsigned int internalFormat, unsigned long wide, unsigned long high) {
    // Zero sides give null, with no check against the GL maximum. The texture is recorded as
    // GL_TEXTURE_2D with no free callback.
    if (!wide || !high) return nullptr;
    return makeRecord(name, internalFormat, wide, high, GL_TEXTURE_2D, nullptr, nullptr);
}

ZelImage ZelImage_makeClientOwned(unsigned int name, unsigned int internalFormat, unsigned long wide,
                                  unsigned long high, ZelImage_freeCallback callback, void *callbackContext) {
    if (!wide || !high) return nullptr;
    // The callback is required here; both it and its context are passed on to the texture pool.
    if (!callback) {
        ZEL_LOG("Error: freeCallback may not be NULL.");
        return nullptr;
    }
    return makeRecord(name, internalFormat, wide, high, GL_TEXTURE_2D, callback, callbackContext);
}

ZelImage ZelImage_makeClientOwnedGlTextureRectangle(unsigned int name, unsigned int internalFormat,
                                                    unsigned long wide, unsigned long high,
                                                    ZelImage_freeCallback callback, void *callbackContext) {
    if (!wide || !high) return nullptr;
    if (!callback) {
        ZEL_LOG("Error: freeCallback may not be NULL.");
        return nullptr;
    }
    return makeRecord(name, internalFormat, wide, high, GL_TEXTURE_RECTANGLE, callback, callbackContext);
}

ZelImage ZelImage_makeFromBuffer(const void *pixels, unsigned int format, unsigned long wide, unsigned long high,
                                 ZelImageColorDepth colorDepth) {
    if (!pixels || !sizeIsUsable(wide, high)) return nullptr;
    GLuint internalFormat = ZelImageColorDepth_getGlInternalFormat(format, colorDepth);
    GLuint texture = onOwnContext([&](ZelGlContext context) -> GLuint {
        // The pool is keyed by format and size, which sizeIsUsable keeps within unsigned short. A
        // 0 name means the pool gave no texture, and the function returns null.
        GLuint name = ZelGlTexturePool_use(context, internalFormat, (unsigned short)wide, (unsigned short)high, format);
        if (!name) return 0;
        glBindTexture(GL_TEXTURE_2D, name);
        // Alignment 1 lets rows of any byte length upload tightly. An RGB row 3 pixels wide is 9
        // bytes, which alignment 4 would read as 12. Alignment is set back to 4 afterwards, the
        // value the other uploads here expect.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A 16bpc buffer must hold floats; otherwise the component type follows from format.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)wide, (GLsizei)high, format,
                        colorDepth == ZelImageColorDepth_16bpc ? GL_FLOAT : ZelGlTexture_getType(format), pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFlush();
        return name;
    });
    if (!texture) return nullptr;
    // ZelImage_make then takes the pool holder that the record owns.
    return ZelImage_make(texture, internalFormat, wide, high);
}

ZelImage ZelImage_makeColorImage(ZelColor color, unsigned int wide, unsigned int high) {
    if (!sizeIsUsable(wide, high)) return nullptr;
    // The shader draws a single colour. render holds it for the draw and returns null when there
    // is no context.
    return render(ZelShader_makeUnlitColorShader(color), wide, high, ZelImageColorDepth_8bpc);
}

ZelImage ZelImage_makeCopy(ZelImage image, bool flip) {
    if (!image) return nullptr;
    // Rectangle sources need the shader that samples in pixel coordinates. The copy keeps the
    // source's size and depth.
    ZelShader shader = image->glTextureTarget == GL_TEXTURE_RECTANGLE
                           ? ZelShader_makeGlTextureRectangleAlphaPassthruShader(image, flip)
                           : ZelShader_makeUnlitAlphaPassthruImageShader(image, flip);
    return render(shader, image->pixelsWide, image->pixelsHigh, ZelImage_getColorDepth(image));
}

ZelImage ZelImage_makeGlTextureRectangleCopy(ZelImage image) {
    if (!image) return nullptr;
    ZelShader shader = ZelShader_makeUnlitImageShader(image, 1);
    ZelShader_retain(shader);
    // Here draw_internal yields a texture name, not a record. A result of 0, from no context or no
    // texture, gives null; otherwise the name is wrapped as a client-owned rectangle that keeps
    // the source's internal format and uses ZelImage_deleteImage as its callback.
    GLuint texture = (GLuint)onOwnContext([&](ZelGlContext context) -> unsigned long {
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        unsigned long name = ZelImageRenderer_draw_internal(renderer, shader, image->pixelsWide, image->pixelsHigh,
                                                            ZelImage_getColorDepth(image), false, true);
        ZelRelease(renderer);
        return name;
    });
    ZelShader_release(shader);
    if (!texture) return nullptr;
    return ZelImage_makeClientOwnedGlTextureRectangle(texture, image->glInternalFormat, image->pixelsWide,
                                                      image->pixelsHigh, ZelImage_deleteImage, nullptr);
}

unsigned char *ZelImage_copyBuffer(ZelImage image, unsigned int format) {
    if (!image) return nullptr;
    size_t bytesPerPixel;
    switch (format) {
    case GL_RGBA: case GL_BGRA: bytesPerPixel = 4; break;
    case GL_LUMINANCE: bytesPerPixel = 1; break;
    case GL_LUMINANCE_ALPHA: bytesPerPixel = 2; break;
    default:
        ZEL_LOG("Error: Unknown format %d", format);
        return nullptr;
    }
    const size_t size = image->pixelsWide * image->pixelsHigh * bytesPerPixel;
    // A zero side makes size 0 and ends the test before the division, so nothing is divided by
    // zero. Dividing back detects a product that wrapped. The INT32_MAX cap is needed because the
    // size is passed as a signed 32-bit GLsizei; 40000x40000 RGBA, 6.4 billion bytes, is refused.
    if (!size || size / bytesPerPixel / image->pixelsWide != image->pixelsHigh || size > INT32_MAX) return nullptr;
    auto *buffer = static_cast<unsigned char *>(malloc(size));
    if (!buffer) return nullptr;
    bool ok = onOwnContext([&](ZelGlContext) {
        // Clearing errors left by earlier calls makes the glGetError below report only this
        // readback.
        while (glGetError() != GL_NO_ERROR) {}
        // Pack alignment 1 makes the rows tight, matching the size computed above.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Bounded by the buffer: a texture larger than the record says is
        // refused by GL instead of written past the end. (Mesa's
        // glGetnTexImage writes nothing in compatibility contexts; the
        // direct-access form is bounded alike and works.)
        glGetTextureImage(image->glTextureName, 0, format, GL_UNSIGNED_BYTE, (GLsizei)size, buffer);
        GLenum error = glGetError();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (error != GL_NO_ERROR) {
            char *errorName = ZelGl_stringForConstant(error);
            ZEL_LOG("Error: texture %u does not fit an image of %lux%lu (%s).", image->glTextureName,
                    (unsigned long)image->pixelsWide, (unsigned long)image->pixelsHigh, errorName);
            free(errorName);
            return false;
        }
        return true;
    });
    // On failure the buffer is freed here; on success the caller owns it and must free it.
    if (!ok) {
        free(buffer);
        return nullptr;
    }
    return buffer;
}

ZelImageColorDepth ZelImage_getColorDepth(ZelImage image) {
    // A null image and any unknown format count as 8 bits per channel; unknown formats are also
    // logged.
    if (!image) return ZelImageColorDepth_8bpc;
    switch (image->glInternalFormat) {
    case GL_LUMINANCE8: case GL_LUMINANCE8_ALPHA8: case GL_RGB: case GL_RGBA: case GL_RGBA8:
        return ZelImageColorDepth_8bpc;
    case GL_LUMINANCE16F_ARB: case GL_LUMINANCE_ALPHA16F_ARB: case GL_RGB16: case GL_RGBA16: case GL_RGB16F_ARB:
    case GL_RGBA16F_ARB:
        return ZelImageColorDepth_16bpc;
    default: {
        char *name = ZelGl_stringForConstant(image->glInternalFormat);
        ZEL_LOG("Error: Unknown glInternalFormat %x (%s)", image->glInternalFormat, name);
        free(name);
        return ZelImageColorDepth_8bpc;
    }
    }
}

uint64_t ZelImage_areEqual(ZelImage a, ZelImage b) {
    // Two nulls count as equal. Sizes are compared before any readback, so images of different
    // sizes cost no GL work.
    if (!a && !b) return 1;
    if (!a || !b) return 0;
    if (a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh) return 0;
    unsigned char *pa = ZelImage_copyBuffer(a, GL_RGBA);
    unsigned char *pb = ZelImage_copyBuffer(b, GL_RGBA);
    // If either readback fails the images count as unequal, even when a and b are the same record.
    // The compared length equals the RGBA buffer that copyBuffer allocated.
    bool equal = pa && pb && memcmp(pa, pb, a->pixelsWide * a->pixelsHigh * 4) == 0;
    free(pa);
    free(pb);
    return equal;
}

uint64_t ZelImage_isEmpty(ZelImage image) {
    // Empty means every alpha byte is zero. A null image, a zero size or a failed readback also
    // returns 1, so a true result does not show that the texture was read.
    if (!image) return 1;
    if (!image->pixelsWide || !image->pixelsHigh) return 1;
    unsigned char *pixels = ZelImage_copyBuffer(image, GL_RGBA);
    if (!pixels) return 1;
    bool empty = true;
    // Alpha is the fourth byte of each RGBA pixel; the scan stops at the first non-zero one.
    for (uint64_t i = 0, n = image->pixelsWide * image->pixelsHigh; i < n && empty; ++i)
        if (pixels[i * 4 + 3]) empty = false;
    free(pixels);
    return empty;
}

ZelRectangle ZelImage_getRectangle(ZelImage image) {
    ZelRectangle r{};
    // The width is always 2 and the height keeps the aspect ratio, so 200x100 gives 2 by 1. The
    // origin stays at zero. A zero width returns the all-zero rectangle instead of dividing by
    // zero.
    if (!image || !image->pixelsWide) return r;
    r.size.x = 2;
    r.size.y = 2.f * (float)image->pixelsHigh / (float)image->pixelsWide;
    return r;
}

void ZelImage_setWrapMode(ZelImage image, ZelImageWrapMode wrapMode) {
    if (!image) return;
    GLint mode;
    switch (wrapMode) {
    case ZelImageWrapMode_ClampEdge: mode = GL_CLAMP_TO_EDGE; break;
    case ZelImageWrapMode_Repeat: mode = GL_REPEAT; break;
    case ZelImageWrapMode_MirroredRepeat: mode = GL_MIRRORED_REPEAT; break;
    // Any mode not matched above clamps to a border, which is made transparent below.
    default: mode = GL_CLAMP_TO_BORDER; break;
    }
    // The lambda returns true only because onOwnContext value-initialises a result of the work's
    // type, which void cannot be.
    onOwnContext([&](ZelGlContext) {
        GLenum target = (GLenum)image->glTextureTarget;
        glBindTexture(target, image->glTextureName);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, mode);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, mode);
        if (mode == GL_CLAMP_TO_BORDER) {
            const float transparent[4] = {0, 0, 0, 0};
            glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, transparent);
        }
        // Unbinding both GL_TEXTURE_2D and the image's own target leaves neither bound on the
        // context.
        glBindTexture(GL_TEXTURE_2D, 0);
        if (target != GL_TEXTURE_2D) glBindTexture(target, 0);
        // The flush submits the new parameters so that other contexts sharing the texture see
        // them.
        glFlush();
        return true;
    });
}

void ZelImage_deleteImage(ZelImage image) {
    if (!image) return;
    // Only the name is copied for the lambda. The record itself is not freed here, which lets this
    // serve as the free callback for client-owned textures.
    GLuint name = image->glTextureName;
    onOwnContext([&](ZelGlContext) {
        glDeleteTextures(1, &name);
        return true;
    });
}

void ZelImage_free(void *i) {
    auto *image = static_cast<_ZelImage *>(i);
    if (!image) return;
    // Gives back the holder under the same format, size, name and target key that makeRecord or
    // retainTextureIfStorageIs used; the sizes are cast to match the pool's unsigned short key.
    ZelGlTexture_release(image->glInternalFormat, (unsigned short)image->pixelsWide, (unsigned short)image->pixelsHigh,
                         image->glTextureName, (GLenum)image->glTextureTarget);
    free(image);
}

ZelImage ZelImage_makeFromJson(json_object *json) {
    if (!json || !json_object_is_type(json, json_type_object)) return nullptr;
    bool hasWide, hasHigh;
    int64_t wide = readInteger(json, "pixelsWide", &hasWide);
    int64_t high = readInteger(json, "pixelsHigh", &hasHigh);
    // Both sizes must be present, positive and no larger than kMaxJsonImageSize before anything is
    // built. Sources are tried in order: color, then glTextureName, then ioSurface; an object with
    // none of them gives null.
    if (!hasWide || !hasHigh || wide <= 0 || high <= 0) return nullptr;
    if ((uint64_t)wide > zel::graphics::kMaxJsonImageSize || (uint64_t)high > zel::graphics::kMaxJsonImageSize) {
        ZEL_LOG("Error: refusing an image of %lldx%lld.", (long long)wide, (long long)high);
        return nullptr;
    }
    json_object *member = nullptr;
    if (json_object_object_get_ex(json, "color", &member))
        return ZelImage_makeColorImage(ZelColor_makeFromJson(member), (unsigned int)wide, (unsigned int)high);
    bool present;
    int64_t name = readInteger(json, "glTextureName", &present);
    if (present) {
        // A texture name means something only inside this process, only
        // while some holder keeps the texture alive, and only with the size
        // and format the texture really has (readers trust the record's size).
        bool hasFormat;
        int64_t format = readInteger(json, "glInternalFormat", &hasFormat);
        // The name must be non-zero and fit GLuint, and the format must be present and fit GLenum.
        // retainTextureIfStorageIs both checks the storage and takes the holder, so
        // makeRecordHolding below takes none.
        if (name <= 0 || name > UINT32_MAX || !hasFormat || format < 0 || format > UINT32_MAX ||
            !zel::gl::retainTextureIfStorageIs(
                (GLuint)name, {(GLenum)format, (unsigned long)wide, (unsigned long)high, GL_TEXTURE_2D})) {
            ZEL_LOG("Error: texture %lld is not a live %lldx%lld texture of format %lld in this process.",
                    (long long)name, (long long)wide, (long long)high, hasFormat ? (long long)format : -1LL);
            return nullptr;
        }
        return makeRecordHolding((unsigned int)name, (unsigned int)format, (unsigned long)wide,
                                 (unsigned long)high, GL_TEXTURE_2D, nullptr);
    }
    int64_t id = readInteger(json, "ioSurface", &present);
    // The id is narrowed to the 32 bits that surface ids use here.
    if (present) return importSurface((uint32_t)id, (unsigned long)wide, (unsigned long)high);
    return nullptr;
}

json_object *ZelImage_getJson(ZelImage image) {
    if (!image) return nullptr;
    json_object *json = json_object_new_object();
    // This form names the texture itself, so it can be read back only through the glTextureName
    // branch of ZelImage_makeFromJson, in this process.
    json_object_object_add(json, "glTextureName", json_object_new_int64(image->glTextureName));
    json_object_object_add(json, "glInternalFormat", json_object_new_int64(image->glInternalFormat));
    json_object_object_add(json, "pixelsWide", json_object_new_int64((int64_t)image->pixelsWide));
    json_object_object_add(json, "pixelsHigh", json_object_new_int64((int64_t)image->pixelsHigh));
    return json;
}

json_object *ZelImage_getInterprocessJson(ZelImage image) {
    if (!image) return nullptr;
    ZelShader shader = image->glTextureTarget == GL_TEXTURE_RECTANGLE
                           ? ZelShader_makeGlTextureRectangleAlphaPassthruShader(image, false)
                           : ZelShader_makeUnlitAlphaPassthruImageShader(image, false);
    ZelShader_retain(shader);
    // The image is redrawn into a shared surface whose id comes back from draw_internal; 0 means
    // no surface, and the result is null. The flush submits the drawing before the id is handed
    // out.
    uint32_t id = (uint32_t)onOwnContext([&](ZelGlContext context) -> unsigned long {
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        unsigned long surfaceId = ZelImageRenderer_draw_internal(renderer, shader, image->pixelsWide,
                                                                 image->pixelsHigh, ZelImage_getColorDepth(image),
                                                                 true, false);
        ZelRelease(renderer);
        glFlush();
        return surfaceId;
    });
    ZelShader_release(shader);
    if (!id) return nullptr;
    // No format is written, since importSurface on the reading side always expects 8-bit RGBA of
    // the given size.
    json_object *json = json_object_new_object();
    json_object_object_add(json, "ioSurface", json_object_new_int64(id));
    json_object_object_add(json, "pixelsWide", json_object_new_int64((int64_t)image->pixelsWide));
    json_object_object_add(json, "pixelsHigh", json_object_new_int64((int64_t)image->pixelsHigh));
    return json;
}

char *ZelImage_getSummary(ZelImage image) {
    if (!image) return strdup("(no image)");
    return ZelText_format("GL Texture (ID %u)<br>%lux%lu", image->glTextureName, (unsigned long)image->pixelsWide,
                          (unsigned long)image->pixelsHigh);
}

// The string forms parse and print through the JSON functions above, so they follow the same rules
// for sizes and sources.
ZelImage ZelImage_makeFromString(const char *text) { return zel::json::makeFromString<ZelImage_makeFromJson>(text); }

char *ZelImage_getString(ZelImage image) { return zel::json::getString<ZelImage_getJson>(image); }
char *ZelImage_getInterprocessString(ZelImage image) {
    return zel::json::getString<ZelImage_getInterprocessJson>(image);
}

void ZelImage_retain(ZelImage image) { ZelRetainF(image, "ZelImage", 0, ""); }
void ZelImage_release(ZelImage image) { ZelReleaseF(image, "ZelImage", 0, ""); }

ZEL_TYPE_MODULE_WITH_INTERPROCESS(ZelImage)
