/*
 * Exercises the GL layer without a display. Each fixture test takes a context from
 * ZelGlContext_use in SetUp and gives it back in TearDown, and makes its own GL calls inside a
 * zel::gl::Current scope. Pooled textures, shared surfaces and buffers are taken with a _use call,
 * counted with _retain and handed back with _release or _disuse. Once the last holder releases,
 * the object goes back to its pool, and a later request of the same kind and size gets it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl/ZelGl.h"
#include "tests/graphics/GlTestSupport.h"

namespace {

class Gl : public ::testing::Test {
protected:
    void SetUp() override {
        // Unsets DISPLAY once per process, before the first context is made.
        zel::test::useHeadlessGl();
        context = ZelGlContext_use();
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { ZelGlContext_disuse(context); }
    ZelGlContext context = nullptr;
};

// Clears a pooled texture through a framebuffer and reads it back: contexts,
// the texture pool and framebuffer rendering all work without a display.
TEST_F(Gl, RendersIntoPooledTextureAndReadsBack) {
    GLuint texture = ZelGlTexturePool_use(context, GL_RGBA, 4, 3, GL_RGBA);
    ASSERT_NE(texture, 0u);
    // 4 wide x 3 high x 4 bytes per RGBA texel gives 48 bytes.
    std::vector<unsigned char> pixels(4 * 3 * 4, 0);
    {
        zel::gl::Current current(context);
        // ok() is false when the context could not be made current, and then no GL call below
        // would reach it.
        ASSERT_TRUE(current.ok());
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        glViewport(0, 0, 4, 3);
        // Read back as bytes, this is 255, about 128 (0.5 x 255 = 127.5, hence the tolerance of
        // 1), 0, 255.
        glClearColor(1, 0.5, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        // Submits the clear's commands before another context reads the texture.
        glFlush();
    }
    // Read it from another context: textures are shared.
    std::thread other([&] {
        ZelGlContext second = ZelGlContext_use();
        // An ASSERT inside the thread's lambda only returns from the lambda; the failure is still
        // recorded for the test.
        ASSERT_NE(second, nullptr);
        {
            zel::gl::Current current(second);
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        ZelGlContext_disuse(second);
    });
    other.join();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 255);
        EXPECT_NEAR(pixels[i + 1], 128, 1);
        EXPECT_EQ(pixels[i + 2], 0);
        EXPECT_EQ(pixels[i + 3], 255);
    }
    // A pooled texture is not counted until it is retained, so this retain and release pair is
    // what puts it back in the pool under RGBA, 4 x 3.
    ZelGlTexture_retain(texture, nullptr, nullptr);
    ZelGlTexture_release(GL_RGBA, 4, 3, texture, GL_TEXTURE_2D);
}

TEST_F(Gl, ThreadInsideAContextGetsTheSameContextAgain) {
    zel::gl::Current current(context);
    // Inside a Current scope on this thread, asking for a context gives the current one back.
    ZelGlContext again = ZelGlContext_use();
    EXPECT_EQ(again, context);
    ZelGlContext_disuse(again);
    // Outside any sequence of GL calls, another caller gets another context.
    ZelGlContext other = nullptr;
    // A fresh thread is outside any scope, so it gets a context of its own.
    std::thread([&] { other = ZelGlContext_use(); }).join();
    EXPECT_NE(other, context);
    ZelGlContext_disuse(other);
}

TEST_F(Gl, TexturePoolRecyclesBySizeAndFormat) {
    GLuint first = ZelGlTexturePool_use(context, GL_RGBA, 16, 8, GL_RGBA);
    ZelGlTexture_retain(first, nullptr, nullptr);
    EXPECT_TRUE(zel::gl::textureIsCounted(first));
    ZelGlTexture_release(GL_RGBA, 16, 8, first, GL_TEXTURE_2D);
    // After the last release the texture is no longer counted; it has gone back to the pool.
    EXPECT_FALSE(zel::gl::textureIsCounted(first));
    // The same pixel count with width and height swapped is another size, so it does not get the
    // 16 x 8 texture back.
    GLuint otherSize = ZelGlTexturePool_use(context, GL_RGBA, 8, 16, GL_RGBA);
    GLuint sameSize = ZelGlTexturePool_use(context, GL_RGBA, 16, 8, GL_RGBA);
    EXPECT_NE(otherSize, first);
    EXPECT_EQ(sameSize, first);
    // Retained so that the releases below hand both back to the pool.
    for (GLuint name : {otherSize, sameSize}) ZelGlTexture_retain(name, nullptr, nullptr);
    ZelGlTexture_release(GL_RGBA, 8, 16, otherSize, GL_TEXTURE_2D);
    ZelGlTexture_release(GL_RGBA, 16, 8, sameSize, GL_TEXTURE_2D);
}

// A shared surface's rendering texture outlives its give-back and is handed
// out again for the next surface of its size, so reading a canvas often does
// not make and delete a canvas-sized texture each time.
TEST_F(Gl, SharedSurfaceTextureIsKeptForTheNextSurfaceOfItsSize) {
    GLuint first = 0;
    ZelIoSurface surface = ZelIoSurfacePool_use(context, 16, 8, &first);
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(first, 0u);
    // Giving the surface back keeps its texture alive, which glIsTexture confirms inside a current
    // scope.
    ZelIoSurfacePool_disuse(context, 16, 8, surface, first);
    {
        zel::gl::Current current(context);
        ASSERT_TRUE(current.ok());
        EXPECT_TRUE(glIsTexture(first));
    }
    GLuint otherSize = 0, sameSize = 0;
    ZelIoSurface other = ZelIoSurfacePool_use(context, 8, 16, &otherSize);
    ZelIoSurface same = ZelIoSurfacePool_use(context, 16, 8, &sameSize);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_NE(otherSize, first);
    EXPECT_EQ(sameSize, first);
    ZelIoSurfacePool_disuse(context, 8, 16, other, otherSize);
    ZelIoSurfacePool_disuse(context, 16, 8, same, sameSize);
}

// recordFree copies whatever the release callback's argument points to, so these fields must keep
// this order and these types.
struct FreedRecord {
    GLuint name;
    GLuint internalFormat;
    uint64_t target;
    uint64_t wide;
    uint64_t high;
    void *context;
};
// The callback gets only the pointer, so what it sees is kept in globals; the test resets the
// count before use.
int gFreedCount = 0;
FreedRecord gFreed{};
void recordFree(void *image) {
    ++gFreedCount;
    gFreed = *static_cast<FreedRecord *>(image);
}

TEST_F(Gl, ClientOwnedTextureGoesBackThroughItsCallbackOnce) {
    GLuint texture = 0;
    {
        zel::gl::Current current(context);
        glGenTextures(1, &texture);
    }
    int marker = 0;
    gFreedCount = 0;
    // The first retain registers recordFree with &marker as its context. The second retain only
    // adds a hold, so the first release below does not call back and the second does, exactly
    // once.
    ZelGlTexture_retain(texture, recordFree, &marker);
    ZelGlTexture_retain(texture, nullptr, nullptr);
    ZelGlTexture_release(GL_RGBA, 5, 6, texture, GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(gFreedCount, 0);
    ZelGlTexture_release(GL_RGBA, 5, 6, texture, GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(gFreedCount, 1);
    EXPECT_EQ(gFreed.name, texture);
    EXPECT_EQ(gFreed.target, (uint64_t)GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(gFreed.wide, 5u);
    EXPECT_EQ(gFreed.high, 6u);
    EXPECT_EQ(gFreed.context, &marker);
    EXPECT_FALSE(zel::gl::textureIsCounted(texture));
    zel::gl::Current current(context);
    // The callback does not delete the texture, so the test deletes it itself.
    glDeleteTextures(1, &texture);
}

TEST_F(Gl, TooLargeOrEmptyTextureIsRefused) {
    EXPECT_EQ(ZelGlTexturePool_use(context, GL_RGBA, 0, 10, GL_RGBA), 0u);
    GLint maximum = zel::gl::maxTextureSize();
    ASSERT_GT(maximum, 0);
    // The width is passed as unsigned short, so maximum + 1 fits only below 65535 (for example
    // 16384 + 1 = 16385). The refusal is logged to stderr.
    if (maximum < 65535) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZelGlTexturePool_use(context, GL_RGBA, (unsigned short)(maximum + 1), 1, GL_RGBA), 0u);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("maximum texture size"), std::string::npos);
    }
}

TEST_F(Gl, BufferPoolRecyclesAfterLastHolder) {
    // The pool's counts are process-wide, so the test compares against the figures taken before it
    // starts.
    zel::gl::PoolStats before = zel::gl::bufferPoolStats();
    GLuint buffer = ZelGlPool_use(ZelGlPool_ArrayBuffer, 333);
    ASSERT_NE(buffer, 0u);
    ZelGlPool_retain(buffer);
    ZelGlPool_retain(buffer);
    EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse + 1);
    ZelGlPool_release(ZelGlPool_ArrayBuffer, 333, buffer);
    EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse + 1);
    ZelGlPool_release(ZelGlPool_ArrayBuffer, 333, buffer);
    EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse);
    // The same kind and size 333 returns the freed buffer; another kind gets a different one.
    EXPECT_EQ(ZelGlPool_use(ZelGlPool_ArrayBuffer, 333), buffer);
    EXPECT_NE(ZelGlPool_use(ZelGlPool_ElementArrayBuffer, 333), buffer);
}

TEST_F(Gl, ShaderCacheExpandsSnippetsAndSharesObjects) {
    const char *source =
        "#version 120\ninclude(hsl)\nuniform vec4 color; void main() { gl_FragColor = vec4(rgbToHsl(color.rgb), 1.); }";
    GLuint a = ZelGlShader_use(context, GL_FRAGMENT_SHADER, source);
    // A separate copy of the same text gives the same object, so the cache matches shaders by
    // their text, not by pointer.
    GLuint b = ZelGlShader_use(context, GL_FRAGMENT_SHADER, std::string(source).c_str());
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    // An unknown snippet name is left in place, so "include" is still found at index 2.
    EXPECT_EQ(zel::gl::expandIncludes("x include(nothing) y").find("include"), 2u);
    testing::internal::CaptureStderr();
    // A failed compile returns 0 and logs the given name together with the compiler's message.
    EXPECT_EQ(zel::gl::useShader(context, GL_FRAGMENT_SHADER, "#version 120\nvoid main() { nonsense; }", "Broken"), 0u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Broken"), std::string::npos);
    EXPECT_NE(log.find("nonsense"), std::string::npos);
}

TEST_F(Gl, GeometrySourcesAreRewrittenForGlsl150AndCompile) {
    std::string point = zel::gl::rewriteGeometrySource("#version 120\ninclude(trianglePoint)", GL_POINTS,
                                                       GL_TRIANGLE_STRIP, 6);
    // The version line is replaced by 150 compatibility, followed by layout lines for the input
    // primitive, the output primitive and the vertex count.
    EXPECT_EQ(point.rfind("#version 150 compatibility\nlayout(points) in;\nlayout(triangle_strip, max_vertices = 6) out;\n", 0), 0u);
    EXPECT_EQ(point.find("#version 120"), std::string::npos);
    std::string line = zel::gl::rewriteGeometrySource("#version 120\ninclude(triangleLine)", GL_LINES,
                                                      GL_TRIANGLE_STRIP, 6);
    EXPECT_NE(line.find("layout(lines) in;"), std::string::npos);
    EXPECT_NE(ZelGlShader_use(context, GL_GEOMETRY_SHADER, point.c_str()), 0u);
    EXPECT_NE(ZelGlShader_use(context, GL_GEOMETRY_SHADER, line.c_str()), 0u);
    // Source with no version line still gets both layout lines, placed ahead of its text.
    EXPECT_NE(zel::gl::rewriteGeometrySource("void main(){}", GL_TRIANGLES, GL_LINE_STRIP, 4)
                  .find("layout(triangles) in;\nlayout(line_strip, max_vertices = 4) out;\nvoid main(){}"),
              std::string::npos);
}

TEST(GlConstants, NamesKnownAndUnknownConstants) {
    struct Case {
        GLenum constant;
        const char *name;
    } cases[] = {{GL_RGB, "GL_RGB"}, {GL_DEPTH_COMPONENT, "GL_DEPTH_COMPONENT"}, {GL_TEXTURE_2D, "GL_TEXTURE_2D"},
                 {0x12345, "unknown GL constant 0x12345"}};
    for (const Case &c : cases) {
        char *name = ZelGl_stringForConstant(c.constant);
        EXPECT_STREQ(name, c.name);
        // Each name comes back as its own allocation, and the caller frees it; an unknown constant
        // is named by its hex value.
        free(name);
    }
}

}  // namespace
