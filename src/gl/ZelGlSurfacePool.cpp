// Shared surfaces for images that cross to another process. Rendering goes
// into a GL_TEXTURE_RECTANGLE texture; giving the surface back copies the
// texture's pixels into the shared-memory segment and publishes it.
#include "gl/ZelGl.h"
#include "log/ZelLog.h"
#include "platform/shm/ZelShmSurface.h"

ZelIoSurface ZelIoSurfacePool_use(ZelGlContext context, unsigned short width, unsigned short height, GLuint *texture) {
    if (texture) *texture = 0;
    zel::shm::Surface *surface = zel::shm::acquire(width, height, GL_RGBA);
    if (!surface) return nullptr;
    zel::gl::Current current(context);
    if (!current.ok()) {
        zel::shm::publish(surface);
        return nullptr;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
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
            glDeleteTextures(1, &texture);
        }
    }
    if (s) zel::shm::publish(s);
}

void ZelIoSurfacePool_signal(ZelIoSurface surface) { zel::shm::signalRead(static_cast<zel::shm::Surface *>(surface)); }
