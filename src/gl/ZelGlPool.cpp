// Buffer and texture pools.
//
// Buffers: names handed out per (kind, size), counted by holders, and kept
// for reuse when the last holder lets go (the caller re-specifies the data).
//
// Textures: every texture that has holders is counted here, whether it came
// from the pool or from a client. Pooled textures remember the storage they
// were allocated with and go back to an idle list keyed by that storage; a
// client-owned texture (one with a free callback) is handed back to its owner
// through the callback instead. A few idle objects per key are kept, and the
// oldest beyond the caps are deleted.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gl/ZelGl.h"
#include "log/ZelLog.h"

namespace {

// Runs `work` with a current context: the one this thread is already using, or one of its own.
template <typename Work>
void withSomeContext(Work work) {
    // When this thread already has a current context, `work` runs on it directly, so a caller in
    // the middle of rendering keeps its bindings. In either branch `work` runs at most once.
    if (ZelGlContext current = zel::gl::currentContext()) {
        work();
        return;
    }
    // Otherwise a context is borrowed. If none can be had, `work` never runs, so the delete
    // helpers below quietly skip their GL call.
    ZelGlContext context = ZelGlContext_use();
    if (!context) return;
    {
        // The inner block ends the Current scope before the borrowed context is handed back by
        // ZelGlContext_disuse.
        zel::gl::Current scope(context);
        // If the borrowed context cannot be made current, `work` is skipped, but the context is
        // still given back below.
        if (scope.ok()) work();
    }
    ZelGlContext_disuse(context);
}

// ---- buffers ----

constexpr size_t kIdleBuffersPerKey = 16;
// A released name is deleted rather than kept when its (kind, size) list already holds 16.
// Otherwise, once more than 256 names are idle across all keys, the oldest idle names are deleted
// until 256 remain.
constexpr size_t kIdleBuffersTotal = 256;

// A name is either handed out (in `holders`) or idle (in `idle`, `idleOrder` and `idleCount`),
// moving between them in ZelGlPool_use and ZelGlPool_releaseF. `idleOrder` repeats each idle name
// with its key so the trimming loop can find the list to remove it from.
struct BufferPool {
    std::mutex mutex;
    // The count starts at 0 when the name is handed out. Each retain adds one and each release
    // takes one away.
    std::unordered_map<GLuint, int> holders;             // handed-out names -> holder count
    std::map<std::pair<int, unsigned long>, std::vector<GLuint>> idle;
    // Names are pushed at the back as they are released, so the front is the idle name that has
    // waited longest.
    std::deque<std::pair<std::pair<int, unsigned long>, GLuint>> idleOrder;  // oldest first
    // This always equals the summed sizes of the `idle` lists and the length of `idleOrder`.
    size_t idleCount = 0;
};

BufferPool &buffers() {
    static BufferPool *pool = new BufferPool;  // outlives static destructors that release buffers
    return *pool;
}

// ---- textures ----

constexpr size_t kIdleTexturesPerKey = 4;
constexpr size_t kIdleTexturesTotal = 32;
// 128u << 20 is 134,217,728 bytes. One 4096x4096 GL_RGBA16F texture is 8 * 4096 * 4096, exactly
// this, and is still kept, because only sizes strictly above the cap are refused.
constexpr size_t kIdleTextureBytes = 128u << 20;

using TextureKey = std::tuple<GLenum, unsigned, unsigned>;  // internal format, width, height

// Holds one counted texture. `pooled` and `key` decide whether the last release returns it to the
// idle lists. A free callback overrides both and hands it to its owner. `storage` is what
// retainTextureIfStorageIs compares against.
struct TextureEntry {
    int holders = 0;
    ZelGlTextureFreeCallback freeCallback = nullptr;
    void *freeCallbackContext = nullptr;
    bool pooled = false;  // allocated by the pool: its storage is `key`
    TextureKey key{};
    bool storageKnown = false;  // `storage` was allocated by the pool or declared by the first holder
    zel::gl::TextureStorage storage{};
};

// `entries` holds every texture with holders plus every pooled texture just handed out. The idle
// fields follow the same rules as BufferPool's. `idleBytes` is the sum of textureBytes over the
// idle keys.
struct TexturePool {
    std::mutex mutex;
    std::unordered_map<GLuint, TextureEntry> entries;
    std::map<TextureKey, std::vector<GLuint>> idle;
    std::deque<std::pair<TextureKey, GLuint>> idleOrder;
    size_t idleCount = 0;
    size_t idleBytes = 0;
};

TexturePool &textures() {
    static TexturePool *pool = new TexturePool;
    return *pool;
}

// This is only an estimate for the idle byte cap. Unlisted formats, such as GL_RGBA8, count as 4
// bytes per pixel.
size_t bytesPerPixel(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_LUMINANCE8: case GL_R8: return 1;
    case GL_LUMINANCE8_ALPHA8: case GL_RG8: return 2;
    case GL_LUMINANCE16F_ARB: return 2;
    case GL_LUMINANCE_ALPHA16F_ARB: return 4;
    case GL_RGB16F: case GL_RGB16: return 6;
    case GL_RGBA16F: case GL_RGBA16: return 8;
    case GL_RGB32F: return 12;
    case GL_RGBA32F: return 16;
    default: return 4;
    }
}

// Width and height come from unsigned short, so the product fits in size_t. For example, a
// 1920x1080 GL_RGBA16F key gives 8 * 1920 * 1080 = 16,588,800 bytes.
size_t textureBytes(const TextureKey &key) {
    return bytesPerPixel(std::get<0>(key)) * std::get<1>(key) * std::get<2>(key);
}

// Chooses GL_FLOAT as the pixel type for the data-less allocation in ZelGlTexturePool_use. Every
// other format gets its type from ZelGlTexture_getType.
bool isFloatFormat(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_LUMINANCE16F_ARB: case GL_LUMINANCE_ALPHA16F_ARB: case GL_RGB16F: case GL_RGBA16F:
    case GL_LUMINANCE32F_ARB: case GL_LUMINANCE_ALPHA32F_ARB: case GL_RGB32F: case GL_RGBA32F:
    case GL_R16F: case GL_RG16F:
        return true;
    default:
        return false;
    }
}

// This is a linear search, bounded by the idle caps (256 buffers, 32 textures). It erases the
// first entry with that name.
template <typename Key>
void removeFromOrder(std::deque<std::pair<Key, GLuint>> &order, GLuint name) {
    auto it = std::find_if(order.begin(), order.end(), [&](auto &p) { return p.second == name; });
    if (it != order.end()) order.erase(it);
}

// All names are deleted in one GL call. An empty list returns before any context is borrowed.
void deleteTextures(const std::vector<GLuint> &names) {
    if (names.empty()) return;
    withSomeContext([&] { glDeleteTextures((GLsizei)names.size(), names.data()); });
}

void deleteBuffers(const std::vector<GLuint> &names) {
    if (names.empty()) return;
    withSomeContext([&] { glDeleteBuffers((GLsizei)names.size(), names.data()); });
}

}  // namespace

// ---- buffer pool ----------------------------------------------------------

GLuint ZelGlPool_use(int kind, unsigned long size) {
    // An idle name of the same (kind, size) is preferred. The most recently released one is taken
    // from the back of its list.
    BufferPool &pool = buffers();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto it = pool.idle.find({kind, size});
        if (it != pool.idle.end() && !it->second.empty()) {
            GLuint name = it->second.back();
            it->second.pop_back();
            removeFromOrder(pool.idleOrder, name);
            --pool.idleCount;
            // A handed-out name starts with no holders. ZelGlPool_releaseF logs an error if it is
            // released before a first retain.
            pool.holders[name] = 0;
            return name;
        }
    }
    GLuint name = 0;
    // The name is generated outside the mutex. It stays 0 if no context could be made current.
    withSomeContext([&] { glGenBuffers(1, &name); });
    if (!name) {
        ZEL_LOG("Error: could not make a buffer of %lu bytes.", size);
        return 0;
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    // A fresh name enters `holders` only once it exists, so retain and release recognise it from
    // here on.
    pool.holders[name] = 0;
    return name;
}

// Only names currently handed out are known here. A name sitting idle is not in `holders`, so
// retaining it logs an error.
void ZelGlPool_retainF(GLuint name, const char *file, unsigned int line, const char *function) {
    if (!name) return;
    BufferPool &pool = buffers();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.holders.find(name);
    if (it == pool.holders.end()) {
        ZelLog(file, (int)line, function, "Error: buffer %u was not handed out by the pool.", name);
        return;
    }
    ++it->second;
}

void ZelGlPool_releaseF(int kind, unsigned long size, GLuint name, const char *file, unsigned int line,
                        const char *function) {
    if (!name) return;
    BufferPool &pool = buffers();
    std::vector<GLuint> doomed;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto it = pool.holders.find(name);
        // Both an unknown name and one whose count is already 0 are logged and left as they are.
        if (it == pool.holders.end() || it->second <= 0) {
            ZelLog(file, (int)line, function, "Error: buffer %u released more often than retained.", name);
            return;
        }
        // Returns while other holders remain. Only the last release moves the name on.
        if (--it->second > 0) return;
        pool.holders.erase(it);
        // The name is filed under the (kind, size) given here, and a later ZelGlPool_use of that
        // key gets it back.
        auto &list = pool.idle[{kind, size}];
        // When the per-key list is full, the name just released is deleted and the older idle ones
        // stay.
        if (list.size() >= kIdleBuffersPerKey) {
            doomed.push_back(name);
        } else {
            list.push_back(name);
            pool.idleOrder.push_back({{kind, size}, name});
            ++pool.idleCount;
            // For example, with 256 idle names, a further release pushes the 257th and then
            // removes the front of `idleOrder`. That front name may belong to another key; it is
            // deleted.
            while (pool.idleCount > kIdleBuffersTotal) {
                auto [key, oldest] = pool.idleOrder.front();
                pool.idleOrder.pop_front();
                auto &l = pool.idle[key];
                l.erase(std::remove(l.begin(), l.end(), oldest), l.end());
                --pool.idleCount;
                doomed.push_back(oldest);
            }
        }
    }
    // Deletion happens after the mutex is released, because withSomeContext may have to borrow and
    // make a context current.
    deleteBuffers(doomed);
}

// ---- texture pool ---------------------------------------------------------

GLenum ZelGlTexture_getType(GLenum format) {
    // GL_BGRA data uses the packed 8_8_8_8_REV type. Every other format uses unsigned bytes. Float
    // formats never reach this function from the pool.
    switch (format) {
    case GL_BGRA: return GL_UNSIGNED_INT_8_8_8_8_REV;
    default: return GL_UNSIGNED_BYTE;
    }
}

GLuint ZelGlTexturePool_use(ZelGlContext context, GLenum internalFormat, unsigned short width, unsigned short height,
                            GLenum format) {
    // A zero width or height returns 0 without logging.
    if (!width || !height) return 0;
    // The unsigned short sizes are promoted to int for the comparison with the GL limit.
    GLint maximum = zel::gl::maxTextureSize();
    if (width > maximum || height > maximum) {
        ZEL_LOG("Error: a %ux%u texture exceeds the GL maximum texture size %d.", width, height, maximum);
        return 0;
    }
    TexturePool &pool = textures();
    TextureKey key{internalFormat, width, height};
    GLuint name = 0;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto it = pool.idle.find(key);
        // Reuse needs the same internal format and size. `format` is not part of the key, because
        // a recycled texture keeps its existing storage.
        if (it != pool.idle.end() && !it->second.empty()) {
            name = it->second.back();
            it->second.pop_back();
            removeFromOrder(pool.idleOrder, name);
            --pool.idleCount;
            pool.idleBytes -= textureBytes(key);
        }
    }
    // The context is made current only after the mutex is released. If that fails, a texture
    // already taken out of the idle accounting is deleted rather than put back.
    zel::gl::Current current(context);
    if (!current.ok()) {
        if (name) deleteTextures({name});
        return 0;
    }
    // Only a newly generated name gets storage. A recycled one keeps the storage its key
    // describes.
    bool fresh = !name;
    if (fresh) glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (fresh) {
        // Clears any earlier errors, so the check below sees only the result of glTexImage2D.
        while (glGetError() != GL_NO_ERROR) {}
        GLenum type = isFloatFormat(internalFormat) ? GL_FLOAT : ZelGlTexture_getType(format);
        // Null data allocates storage without uploading pixels.
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internalFormat, width, height, 0, format, type, nullptr);
        GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            char *n = ZelGl_stringForConstant(error);
            char *f = ZelGl_stringForConstant(internalFormat);
            ZEL_LOG("Error: could not allocate a %ux%u %s texture (%s).", width, height, f, n);
            free(n);
            free(f);
            // On failure the name is deleted and never entered into `entries`.
            glBindTexture(GL_TEXTURE_2D, 0);
            glDeleteTextures(1, &name);
            return 0;
        }
        // Restricts the texture to its single level 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    // A recycled texture may carry another image's wrap mode: start every image alike.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    std::lock_guard<std::mutex> lock(pool.mutex);
    TextureEntry &entry = pool.entries[name];
    // Clears whatever an earlier entry for this name held, such as a free callback or holders. The
    // texture leaves here with 0 holders.
    entry = TextureEntry{};
    entry.pooled = true;
    entry.key = key;
    entry.storageKnown = true;
    // The recorded storage lets retainTextureIfStorageIs share this texture with a caller asking
    // for the same storage.
    entry.storage = {internalFormat, width, height, GL_TEXTURE_2D};
    return name;
}

namespace {
void retainCounted(GLuint name, ZelGlTextureFreeCallback freeCallback, void *freeCallbackContext,
                   const zel::gl::TextureStorage *storage) {
    if (!name) return;
    TexturePool &pool = textures();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // operator[] creates an entry for an unknown name with `pooled` false. On its last release
    // that texture is deleted or, if it has a callback, handed back to the callback's owner.
    TextureEntry &entry = pool.entries[name];  // a texture not from the pool starts counting here
    // Storage is recorded only by the first holder of a texture whose storage is unknown. Later
    // declarations are ignored, and a pooled texture keeps the storage it was allocated with.
    if (storage && !entry.storageKnown && entry.holders == 0) {
        entry.storageKnown = true;
        entry.storage = *storage;
    }
    ++entry.holders;
    // A null callback leaves any earlier callback in place. A non-null one replaces it.
    if (freeCallback) {
        entry.freeCallback = freeCallback;
        entry.freeCallbackContext = freeCallbackContext;
    }
}
}  // namespace

void ZelGlTexture_retain(GLuint name, ZelGlTextureFreeCallback freeCallback, void *freeCallbackContext) {
    // Passes no storage, so a texture counted only through this call can never satisfy
    // retainTextureIfStorageIs.
    retainCounted(name, freeCallback, freeCallbackContext, nullptr);
}

namespace {
// Same layout as the image record (see graphics/ZelImage.h).
struct FreedImageRecord {
    // Field order and widths must stay as they are, because the callback reads this as its own
    // record.
    GLuint glTextureName;
    GLuint glInternalFormat;
    uint64_t glTextureTarget;
    uint64_t pixelsWide;
    uint64_t pixelsHigh;
    void *freeCallbackContext;
};
}  // namespace

// The format, size and target arguments only fill the callback record. Pooling uses the entry's
// stored key, and `target` also decides whether the texture may go idle.
void ZelGlTexture_release(GLenum internalFormat, unsigned short width, unsigned short height, GLuint name,
                          GLenum target) {
    if (!name) return;
    TexturePool &pool = textures();
    std::vector<GLuint> doomed;
    TextureEntry entry;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto it = pool.entries.find(name);
        if (it == pool.entries.end()) {
            ZEL_LOG("Error: texture %u is not counted by the pool.", name);
            return;
        }
        // A count that reaches 0 or below ends the entry. It is copied out first because it is
        // used after the mutex is released.
        if (--it->second.holders > 0) return;
        entry = it->second;
        pool.entries.erase(it);
        // A texture with a free callback is neither kept nor deleted by the pool; its owner gets
        // it back below.
        if (!entry.freeCallback) {
            // Only pool-allocated GL_TEXTURE_2D textures go idle, since only their storage matches
            // a key.
            if (entry.pooled && target == GL_TEXTURE_2D) {
                auto &list = pool.idle[entry.key];
                size_t bytes = textureBytes(entry.key);
                // A texture larger than the whole byte cap is deleted at once, rather than
                // evicting every idle texture and then itself.
                if (list.size() >= kIdleTexturesPerKey || bytes > kIdleTextureBytes) {
                    doomed.push_back(name);
                } else {
                    list.push_back(name);
                    pool.idleOrder.push_back({entry.key, name});
                    ++pool.idleCount;
                    pool.idleBytes += bytes;
                    // Trims by both limits. For example, with 32 idle textures, one more release
                    // evicts the oldest idle texture, whatever its key.
                    while (pool.idleCount > kIdleTexturesTotal || pool.idleBytes > kIdleTextureBytes) {
                        auto [key, oldest] = pool.idleOrder.front();
                        pool.idleOrder.pop_front();
                        auto &l = pool.idle[key];
                        l.erase(std::remove(l.begin(), l.end(), oldest), l.end());
                        --pool.idleCount;
                        pool.idleBytes -= textureBytes(key);
                        doomed.push_back(oldest);
                    }
                }
            } else {
                // Storage unknown to the pool: it cannot be handed out again safely.
                doomed.push_back(name);
            }
        }
    }
    // The callback runs with the mutex released, so it may call back into this pool without
    // blocking on the non-recursive mutex.
    if (entry.freeCallback) {
        FreedImageRecord record{name, internalFormat, target, width, height, entry.freeCallbackContext};
        entry.freeCallback(&record);
    }
    deleteTextures(doomed);
}

namespace zel::gl {

// Counts handed-out names, including those still at 0 holders, against the idle total.
PoolStats bufferPoolStats() {
    BufferPool &pool = buffers();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return {pool.holders.size(), pool.idleCount};
}

PoolStats texturePoolStats() {
    TexturePool &pool = textures();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return {pool.entries.size(), pool.idleCount};
}

// A pooled texture just handed out by ZelGlTexturePool_use, with 0 holders, reports false until it
// is retained.
bool textureIsCounted(GLuint name) {
    TexturePool &pool = textures();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.entries.find(name);
    return it != pool.entries.end() && it->second.holders > 0;
}

void retainTexture(GLuint name, ZelGlTextureFreeCallback freeCallback, void *freeCallbackContext,
                   const TextureStorage &storage) {
    retainCounted(name, freeCallback, freeCallbackContext, &storage);
}

// Adds a holder only when the texture is counted, held, has known storage, and that storage equals
// `storage`. This lets a caller share an existing texture instead of allocating one.
bool retainTextureIfStorageIs(GLuint name, const TextureStorage &storage) {
    if (!name) return false;
    TexturePool &pool = textures();
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.entries.find(name);
    if (it == pool.entries.end() || it->second.holders <= 0 || !it->second.storageKnown ||
        !(it->second.storage == storage))
        return false;
    ++it->second.holders;
    return true;
}

// Only idle objects are deleted; held ones stay counted. The two mutexes are taken one after the
// other, never together, and GL deletion waits until both are released.
void drainPools() {
    std::vector<GLuint> doomedTextures, doomedBuffers;
    {
        TexturePool &pool = textures();
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (auto &[key, list] : pool.idle) doomedTextures.insert(doomedTextures.end(), list.begin(), list.end());
        pool.idle.clear();
        pool.idleOrder.clear();
        pool.idleCount = 0;
        pool.idleBytes = 0;
    }
    {
        BufferPool &pool = buffers();
        std::lock_guard<std::mutex> lock(pool.mutex);
        for (auto &[key, list] : pool.idle) doomedBuffers.insert(doomedBuffers.end(), list.begin(), list.end());
        pool.idle.clear();
        pool.idleOrder.clear();
        pool.idleCount = 0;
    }
    deleteTextures(doomedTextures);
    deleteBuffers(doomedBuffers);
}

}  // namespace zel::gl
