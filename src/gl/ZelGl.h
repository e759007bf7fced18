#pragma once
// OpenGL contexts and resource pools.
//
// Contexts are EGL contexts (desktop OpenGL, compatibility profile) that all
// share textures, buffers, shaders and programs. A context is obtained with
// ZelGlContext_use and given back with ZelGlContext_disuse; it is made current
// only around each sequence of GL calls (zel::gl::Current), so a context held
// for a long time (by a renderer or a node instance) can be used from whichever
// thread runs its owner. Framebuffers and vertex arrays are not shared: they
// belong to the context that made them.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ZelExport.h"

typedef void *ZelGlContext;

// ---- contexts -------------------------------------------------------------

ZEL_EXPORT ZelGlContext ZelGlContext_use(void);
ZEL_EXPORT void ZelGlContext_disuseF(ZelGlContext context, const char *file, unsigned int line, const char *function);
#define ZelGlContext_disuse(context) ZelGlContext_disuseF((context), __FILE__, __LINE__, __func__)

// What a window surface needs so that its context shares with ours: the EGL
// display (void * = EGLDisplay), a config for window surfaces (EGLConfig) and a
// context to share objects with (EGLContext).
struct ZelGlPixelFormat {
    void *eglDisplay;
    void *eglConfig;
    void *eglShareContext;
    int hasDepthBuffer;
    int isX11;  // 1 when the display is an X11 display (window surfaces possible)
};
// A new pixel format record (freed by the caller with free()), or null when no
// display could be initialised.
ZEL_EXPORT ZelGlPixelFormat *ZelGlContext_makePlatformPixelFormat(bool hasDepthBuffer);

// Logs any pending GL errors of `context`.
ZEL_EXPORT void _ZGL(ZelGlContext context, const char *file, unsigned int line, const char *function);
#define ZGL(context) _ZGL((context), __FILE__, __LINE__, __func__)

// A new text naming a GL constant ("GL_RGBA"); the caller frees it.
ZEL_EXPORT char *ZelGl_stringForConstant(GLenum constant);

// ---- buffer pool ----------------------------------------------------------

enum ZelGlPool_BufferKind { ZelGlPool_ArrayBuffer = 0, ZelGlPool_ElementArrayBuffer = 1 };

// A buffer name for `size` bytes, with no holder yet; callers retain it and upload their data.
ZEL_EXPORT GLuint ZelGlPool_use(int kind, unsigned long size);
ZEL_EXPORT void ZelGlPool_retainF(GLuint name, const char *file, unsigned int line, const char *function);
ZEL_EXPORT void ZelGlPool_releaseF(int kind, unsigned long size, GLuint name, const char *file, unsigned int line,
                                   const char *function);
#define ZelGlPool_retain(name) ZelGlPool_retainF((name), __FILE__, __LINE__, __func__)
#define ZelGlPool_release(kind, size, name) ZelGlPool_releaseF((kind), (size), (name), __FILE__, __LINE__, __func__)

// ---- texture pool ---------------------------------------------------------

// Called once, with an image record (the layout of ZelImage's record), when the
// last holder of a client-owned texture lets go.
typedef void (*ZelGlTextureFreeCallback)(void *image);

// A GL_TEXTURE_2D texture with storage allocated, complete without mipmaps,
// contents undefined, and no holder yet; 0 when the size is 0 or beyond the GL
// maximum (logged).
ZEL_EXPORT GLuint ZelGlTexturePool_use(ZelGlContext context, GLenum internalFormat, unsigned short width,
                                       unsigned short height, GLenum format);
// Client data type for uploading an 8-bit-per-channel `format`.
ZEL_EXPORT GLenum ZelGlTexture_getType(GLenum format);
ZEL_EXPORT void ZelGlTexture_retain(GLuint name, ZelGlTextureFreeCallback freeCallback, void *freeCallbackContext);
ZEL_EXPORT void ZelGlTexture_release(GLenum internalFormat, unsigned short width, unsigned short height, GLuint name,
                                     GLenum target);

// ---- shader cache ---------------------------------------------------------

// The compiled shader object for `type` and `source` (after include(...)
// expansion), the same one for the same text; the cache owns it. 0 when it does
// not compile (the compiler's message is logged).
ZEL_EXPORT GLuint ZelGlShader_use(ZelGlContext context, GLenum type, const char *source);

// ---- shared surfaces between processes ------------------------------------

typedef void *ZelIoSurface;
// A surface of the given size and a GL_TEXTURE_RECTANGLE texture to render
// into; the texture's pixels are copied into the surface by disuse.
ZEL_EXPORT ZelIoSurface ZelIoSurfacePool_use(ZelGlContext context, unsigned short width, unsigned short height,
                                             GLuint *texture);
ZEL_EXPORT uint32_t ZelIoSurfacePool_getId(ZelIoSurface surface);
ZEL_EXPORT void ZelIoSurfacePool_disuse(ZelGlContext context, unsigned short width, unsigned short height,
                                        ZelIoSurface surface, GLuint texture);
// Tells the surface's producer that a receiver has finished reading it.
ZEL_EXPORT void ZelIoSurfacePool_signal(ZelIoSurface surface);

namespace zel::gl {

// Makes `context` current on the calling thread for the life of the object
// and restores whatever was current before. Nests; a context used from two
// threads at once is serialised.
class Current {
public:
    explicit Current(ZelGlContext context);
    ~Current();
    Current(const Current &) = delete;
    Current &operator=(const Current &) = delete;
    bool ok() const { return ok_; }

private:
    void *context_;
    void *previousContext_ = nullptr, *previousDraw_ = nullptr, *previousRead_ = nullptr,
         *previousDisplay_ = nullptr;
    bool nested_ = false;
    bool ok_ = false;
    void *previousOurs_ = nullptr;
};

// The context our scopes have made current on this thread, or null.
ZelGlContext currentContext();

// GL_MAX_TEXTURE_SIZE (0 when no context could be made).
GLint maxTextureSize();
// Number of contexts made so far (for tests and diagnostics).
size_t contextCount();

struct PoolStats {
    size_t inUse;  // objects handed out and not yet back
    size_t idle;   // objects waiting in the pool for reuse
};
PoolStats bufferPoolStats();
PoolStats texturePoolStats();
// True when the texture pool currently counts `name` (a holder, pooled or client-owned).
bool textureIsCounted(GLuint name);

// The storage of a texture as the pool records it: what the pool allocated,
// or what the first holder of a client texture declared.
struct TextureStorage {
    GLenum internalFormat = 0;
    unsigned long width = 0, height = 0;
    GLenum target = 0;
    bool operator==(const TextureStorage &) const = default;
};
// ZelGlTexture_retain that also records `storage` for a texture that starts
// being counted here (a pooled texture keeps the storage it was made with).
void retainTexture(GLuint name, ZelGlTextureFreeCallback freeCallback, void *freeCallbackContext,
                   const TextureStorage &storage);
// Adds a holder to `name` only when it is counted now and its recorded
// storage is `storage`; check and retain happen under one lock, so a texture
// on its way to the idle list can never gain a holder. For names that arrive
// as text.
bool retainTextureIfStorageIs(GLuint name, const TextureStorage &storage);
// Deletes every idle pooled object.
void drainPools();

// A geometry shader source for GLSL 1.50: the #version line becomes
// "#version 150 compatibility" and the primitive types and vertex count are
// declared with layout qualifiers right after it.
std::string rewriteGeometrySource(const char *source, GLenum inputType, GLenum outputType, int maxVertices);
// As ZelGlShader_use; `name` (may be null) names the shader in log lines.
GLuint useShader(ZelGlContext context, GLenum type, const char *source, const char *name);
// The source with each include(name) replaced by its snippet.
std::string expandIncludes(const char *source);

}  // namespace zel::gl
