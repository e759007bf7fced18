/*
 * Renders a shader onto a full-viewport quad in an offscreen framebuffer and hands back the
 * target. The target is a pooled 2D texture wrapped in a ZelImage, a fresh rectangle texture, or
 * an IOSurface id. ZelImageRenderer_make builds the quad's vertex array, pooled vertex and element
 * buffers and a framebuffer on the given context, and ZelImageRenderer_destroy frees them again.
 * Each draw makes that context current, takes a target of the requested size, attaches it, draws
 * the strip and detaches it, so draws belong between make and destroy.
 */
#include "graphics/ZelImageRenderer.h"

#include <cstdlib>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

ZEL_EXPORT const char ZelImageRenderer__moduleDetails[] =
    "{\"title\":\"ZelImageRenderer\",\"dependencies\":[\"ZelImage\",\"ZelImageColorDepth\",\"ZelShader\","
    "\"ZelGlContext\",\"ZelGlPool\",\"OpenGL.framework\"]}";

namespace {

// Four vertices of four floats each: the first sixteen are clip-space positions (x, y, z, w) at
// the corners (-1,-1), (1,-1), (-1,1), (1,1); the next sixteen are the matching texture
// coordinates, so they start at byte 64, the offset used when drawing.
const float kQuadData[32] = {
    -1, -1, 0, 1,  1, -1, 0, 1,  -1, 1, 0, 1,  1, 1, 0, 1,  // positions
    0,  0,  0, 0,  1, 0,  0, 0,  0,  1, 0, 0,  1, 1, 0, 0,  // texture coordinates
};
// Drawn as a triangle strip, indices 0-1-2 and 1-2-3 make two triangles that together cover the
// whole viewport.
const GLushort kQuadElements[4] = {0, 1, 2, 3};
// Loaded into both the projection and modelview matrices, so the quad's clip-space positions pass
// through unchanged.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

ZelImageRenderer ZelImageRenderer_make(ZelGlContext glContext) {
    if (!glContext) {
        ZEL_LOG("Error: no GL context.");
        return nullptr;
    }
    // Zero-filled, so every GL name stays 0 if the context cannot be made current below; destroy
    // tests vertexArray and glFrameBuffer against 0 before deleting.
    auto *renderer = static_cast<_ZelImageRenderer *>(calloc(1, sizeof(_ZelImageRenderer)));
    ZelRegisterF(renderer, ZelImageRenderer_destroy, __FILE__, __LINE__, __func__, "imageRenderer");
    renderer->glContext = glContext;
    zel::gl::Current current(glContext);
    // Without a current context the renderer is still returned, holding no GL objects.
    if (!current.ok()) return renderer;
    glGenVertexArrays(1, &renderer->vertexArray);
    // The element buffer binding made below is recorded in this vertex array, so binding the array
    // at draw time also brings back the indices.
    glBindVertexArray(renderer->vertexArray);
    renderer->quadDataBuffer = ZelGlPool_use(ZelGlPool_ArrayBuffer, sizeof kQuadData);
    // Retained so the pool keeps the buffer for this renderer; destroy gives it back with the same
    // kind and byte size it was taken with.
    ZelGlPool_retain(renderer->quadDataBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, renderer->quadDataBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadData, kQuadData, GL_STREAM_DRAW);
    renderer->quadElementBuffer = ZelGlPool_use(ZelGlPool_ElementArrayBuffer, sizeof kQuadElements);
    ZelGlPool_retain(renderer->quadElementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer->quadElementBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadElements, kQuadElements, GL_STREAM_DRAW);
    // Unbinding the vertex array here keeps later buffer binds from altering it.
    glBindVertexArray(0);
    glGenFramebuffers(1, &renderer->glFrameBuffer);
    return renderer;
}

unsigned long ZelImageRenderer_draw_internal(ZelImageRenderer renderer, ZelShader shader, unsigned long pixelsWide,
                                             unsigned long pixelsHigh, ZelImageColorDepth imageColorDepth,
                                             bool outputToIOSurface, bool outputToGlTextureRectangle) {
    // Zero means failure to every caller, so a missing renderer or shader or an empty size returns
    // 0 rather than a texture name.
    if (!renderer || !shader || !pixelsWide || !pixelsHigh) return 0;
    // The size is later narrowed to unsigned short, so anything above 65535 is refused instead of
    // wrapping (70000 would become 4464); it must also fit the context's texture limit.
    if (pixelsWide > 65535 || pixelsHigh > 65535 || (long)pixelsWide > zel::gl::maxTextureSize() ||
        (long)pixelsHigh > zel::gl::maxTextureSize()) {
        ZEL_LOG("Error: %lux%lu exceeds the GL maximum texture size %d.", pixelsWide, pixelsHigh,
                zel::gl::maxTextureSize());
        return 0;
    }
    ZelGlContext context = renderer->glContext;
    zel::gl::Current current(context);
    if (!current.ok()) return 0;
    unsigned short width = (unsigned short)pixelsWide, height = (unsigned short)pixelsHigh;

    glViewport(0, 0, (GLsizei)pixelsWide, (GLsizei)pixelsHigh);

    GLuint internalFormat = ZelImageColorDepth_getGlInternalFormat(GL_RGBA, imageColorDepth);
    GLenum target;
    GLuint texture = 0;
    ZelIoSurface surface = nullptr;
    // Three targets: a pooled IOSurface with its rectangle texture, a fresh rectangle texture made
    // here, or a pooled 2D texture in the requested colour depth.
    if (outputToIOSurface) {
        surface = ZelIoSurfacePool_use(context, width, height, &texture);
        target = GL_TEXTURE_RECTANGLE;
        if (!surface) return 0;
    } else if (outputToGlTextureRectangle) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        // Storage only, with no pixels; the draw fills it.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, (GLint)internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        target = GL_TEXTURE_RECTANGLE;
    } else {
        texture = ZelGlTexturePool_use(context, internalFormat, width, height, GL_RGBA);
        target = GL_TEXTURE_2D;
        if (!texture) return 0;
    }

    // The renderer's single framebuffer serves every draw: the target is attached here and
    // detached after drawing, so no draw leaves it attached.
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->glFrameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Undoes the target acquisition for the failure paths below: the IOSurface goes back to its
    // pool, the rectangle texture is deleted, and the pooled 2D texture is released after a
    // retain.
    auto giveBack = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (outputToIOSurface) {
            ZelIoSurfacePool_disuse(context, width, height, surface, texture);
        } else if (outputToGlTextureRectangle) {
            glDeleteTextures(1, &texture);
        } else {
            ZelGlTexture_retain(texture, nullptr, nullptr);
            ZelGlTexture_release(internalFormat, width, height, texture, GL_TEXTURE_2D);
        }
    };

    int positionLocation = -1, textureCoordinateLocation = -1;
    // Only the position attribute is required; a shader without texture coordinates still draws,
    // with that attribute left disabled.
    if (!ZelShader_getAttributeLocations(shader, ZelMesh_IndividualTriangles, context, &positionLocation, nullptr,
                                         nullptr, nullptr, &textureCoordinateLocation) ||
        positionLocation < 0) {
        ZEL_LOG("Error: Failed to get attribute locations.");
        giveBack();
        return 0;
    }

    GLuint program = ZelShader_activate(shader, ZelMesh_IndividualTriangles, context);
    if (!program) {
        giveBack();
        return 0;
    }
    glBindVertexArray(renderer->vertexArray);
    GLint location = glGetUniformLocation(program, "projectionMatrix");
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, kIdentity);
    location = glGetUniformLocation(program, "modelviewMatrix");
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, kIdentity);
    // Width over height, 1920 × 1080 giving about 1.78; like the matrices, it is set only if the
    // program declares the uniform.
    location = glGetUniformLocation(program, "aspectRatio");
    if (location >= 0) glUniform1f(location, (float)pixelsWide / (float)pixelsHigh);

    glBindBuffer(GL_ARRAY_BUFFER, renderer->quadDataBuffer);
    glEnableVertexAttribArray((GLuint)positionLocation);
    // A stride of 16 bytes is one vec4; positions start at byte 0 of the buffer.
    glVertexAttribPointer((GLuint)positionLocation, 4, GL_FLOAT, GL_FALSE, 16, (void *)0);
    if (textureCoordinateLocation >= 0) {
        glEnableVertexAttribArray((GLuint)textureCoordinateLocation);
        // Texture coordinates start at byte 64, after the 4 × 4 position floats.
        glVertexAttribPointer((GLuint)textureCoordinateLocation, 4, GL_FLOAT, GL_FALSE, 16, (void *)64);
    }
    // Indices come from the element buffer recorded in the bound vertex array.
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, (void *)0);
    if (textureCoordinateLocation >= 0) glDisableVertexAttribArray((GLuint)textureCoordinateLocation);
    glDisableVertexAttribArray((GLuint)positionLocation);
    glBindVertexArray(0);
    ZelShader_deactivate(shader, ZelMesh_IndividualTriangles, context);

    // Detaching leaves the framebuffer free of this target, so the next draw can attach another.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // For the texture paths the result is the GL texture name; for the IOSurface path it is the
    // surface id, and the surface goes back to the pool while its id goes to the caller.
    unsigned long result = texture;
    if (outputToIOSurface) {
        result = ZelIoSurfacePool_getId(surface);
        ZelIoSurfacePool_disuse(context, width, height, surface, texture);
    }
    // Flushes the queued GL commands before the name or id is handed out.
    glFlush();
    return result;
}

ZelImage ZelImageRenderer_draw(ZelImageRenderer renderer, ZelShader shader, unsigned long pixelsWide,
                               unsigned long pixelsHigh, ZelImageColorDepth imageColorDepth) {
    // Zero sizes return no image without reaching the renderer.
    if (!pixelsWide || !pixelsHigh) return nullptr;
    unsigned long texture =
        ZelImageRenderer_draw_internal(renderer, shader, pixelsWide, pixelsHigh, imageColorDepth, false, false);
    if (!texture) return nullptr;
    // The image wraps the pooled 2D texture with the internal format it was created in and the
    // requested pixel size.
    return ZelImage_make((unsigned int)texture, ZelImageColorDepth_getGlInternalFormat(GL_RGBA, imageColorDepth),
                         pixelsWide, pixelsHigh);
}

void ZelImageRenderer_destroy(void *r) {
    auto *renderer = static_cast<_ZelImageRenderer *>(r);
    if (!renderer) return;
    {
        // The GL names belong to the renderer's context, so they are deleted only while it is
        // current; the scoped Current ends at the closing brace.
        zel::gl::Current current(renderer->glContext);
        if (current.ok()) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            if (renderer->vertexArray) glDeleteVertexArrays(1, &renderer->vertexArray);
            if (renderer->glFrameBuffer) glDeleteFramebuffers(1, &renderer->glFrameBuffer);
        }
    }
    // Pool buffers are given back with the kind and byte size they were taken with, whether or not
    // the context could be made current.
    ZelGlPool_release(ZelGlPool_ElementArrayBuffer, sizeof kQuadElements, renderer->quadElementBuffer);
    ZelGlPool_release(ZelGlPool_ArrayBuffer, sizeof kQuadData, renderer->quadDataBuffer);
    free(renderer);
}
