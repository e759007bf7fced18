// Shared surfaces for images that cross to another process. Rendering goes
// into a GL_TEXTURE_RECTANGLE texture; giving the surface back copies the
// texture's pixels into the shared-memory segment and publishes it.
//
// The rendering textures are kept for the next surface of their size: a
// runner reading the canvas a few times a second would otherwise have a
// canvas-sized texture made and deleted each time, and the software renderer
// keeps texture storage in ordinary memory, where that churn left the
// allocator holding freed canvases.
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "gl/ZelGl.h"
#include "log/ZelLog.h"
#include "platform/shm/ZelShmSurface.h"

namespace {

// Idle rendering textures, oldest first; all our contexts share their objects.
struct IdleTexture {
    unsigned short width, height;
    GLuint name;
};
constexpr size_t kIdleTexturesKept = 4;
std::mutex idleMutex;
std::deque<IdleTexture> idleTextures;

GLuint takeIdleTexture(unsigned short width, unsigned short height) {
    std::lock_guard<std::mutex> lock(idleMutex);
    auto it = std::find_if(idleTextures.begin(), idleTextures.end(),
                           [&](const IdleTexture &t) { return t.width == width && t.height == height; });
    if (it == idleTextures.end()) return 0;
    GLuint name = it->name;
    idleTextures.erase(it);
    return name;
}

// Keeps `name` for reuse; deletes the oldest beyond the cap (a context is current).
void keepIdleTexture(unsigned short width, unsigned short height, GLuint name) {
    std::vector<GLuint> doomed;
    {
        std::lock_guard<std::mutex> lock(idleMutex);
        idleTextures.push_back({width, height, name});
        while (idleTextures.size() > kIdleTexturesKept) {
            doomed.push_back(idleTextures.front().name);
            idleTextures.pop_front();
        }
    }
    if (!doomed.empty()) glDeleteTextures((GLsizei)doomed.size(), doomed.data());
}

}  // namespace

ZelIoSurface ZelIoSurfacePool_use(ZelGlContext context, unsigned short width, unsigned short height, GLuint *texture) {
    if (texture) *texture = 0;
    zel::shm::Surface *surface = zel::shm::acquire(width, height, GL_RGBA);
    if (!surface) return nullptr;
    zel::gl::Current current(context);
    if (!current.ok()) {
        zel::shm::publish(surface);
        return nullptr;
    }
    GLuint name = takeIdleTexture(width, height);
    if (!name) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    if (texture) *texture = name;
    return surface;
}

uint32_t ZelIoSurfacePool_getId(ZelIoSurface surface) {
    return surface ? static_cast<zel::shm::Surface *>(surface)->id : 0;
}

void ZelIoSurfacePool_disuse(ZelGlContext context, unsigned short width, unsigned short height, ZelIoSurface surface,
                             GLuint texture) {
    auto *s = static_cast<zel::shm::Surface *>(surface);
    {
        zel::gl::Current current(context);
        if (current.ok() && texture) {
            if (s && s->header->width == width && s->header->height == height) {
                glBindTexture(GL_TEXTURE_RECTANGLE, texture);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, s->pixels);
                glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            }
            keepIdleTexture(width, height, texture);
        }
    }
    if (s) zel::shm::publish(s);
}

void ZelIoSurfacePool_signal(ZelIoSurface surface) { zel::shm::signalRead(static_cast<zel::shm::Surface *>(surface)); }
