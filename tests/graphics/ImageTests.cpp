/*
 * Exercises the ZelImage API against a headless GL context: making images from colours, buffers
 * and text, copying and flipping them, comparing them, sampling them with each wrap mode, and
 * reading them back as bytes or floats. The Images fixture turns on headless GL before each test.
 * Its keep() holds every image a test makes until TearDown releases them all. Several tests
 * capture stderr to check the exact refusal messages. Others compare texture-pool, buffer-pool and
 * heap counts before and after, or fork a separate reader process to check that the interprocess
 * text form carries the same pixels.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <json-c/json.h>

#include "graphics/ZelImage.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "platform/shm/ZelShmSurface.h"
#include "type/TypeModule.h"
#include "gl/ZelGl.h"
#include "tests/graphics/GlTestSupport.h"

namespace {

// One RGBA sample widened to int, so EXPECT_NEAR and EXPECT_EQ compare numbers instead of unsigned
// chars.
struct Pixel {
    int r, g, b, a;
};

// Shared fixture; each TEST_F gets a fresh instance, so the kept list starts empty for every test.
class Images : public ::testing::Test {
protected:
    void SetUp() override { zel::test::useHeadlessGl(); }

    // The image's RGBA bytes; row 0 is the bottom row.
    static std::vector<unsigned char> bytes(ZelImage image) {
        // The bytes are read back in GL_RGBA whatever the image's internal format. The result has
        // pixelsWide * pixelsHigh * 4 entries, or is empty when the copy is refused and the buffer
        // is null.
        unsigned char *buffer = ZelImage_copyBuffer(image, GL_RGBA);
        std::vector<unsigned char> result;
        if (buffer) result.assign(buffer, buffer + image->pixelsWide * image->pixelsHigh * 4);
        free(buffer);
        return result;
    }
    // Pixel i occupies bytes 4i to 4i+3; for example, i = 1 reads bytes 4, 5, 6 and 7. The caller
    // must keep i below the pixel count.
    static Pixel pixel(const std::vector<unsigned char> &b, size_t i) {
        return {b[i * 4], b[i * 4 + 1], b[i * 4 + 2], b[i * 4 + 3]};
    }
    // Keeps a fresh image alive for the test and drops it at the end.
    ZelImage keep(ZelImage image) {
        // Retains once more so the image outlives the test body, however the factory counted its
        // references; TearDown pairs this with exactly one release.
        ZelImage_retain(image);
        kept.push_back(image);
        return image;
    }
    // Releases in the order the images were kept, balancing each retain made by keep().
    void TearDown() override {
        for (ZelImage image : kept) ZelImage_release(image);
    }
    // Every image passed to keep() in the current test, released together in TearDown.
    std::vector<ZelImage> kept;
};

// A 2x2 image: bottom row red, green; top row blue, half-transparent white.
const unsigned char kQuad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// Green 0.5 becomes about 128 (0.5 * 255 = 127.5, rounded either way, hence the tolerance of 1).
// Only the first and last pixel are checked; for 640x480 the last is index 307199.
TEST_F(Images, ColorImagesOfGivenSizesHoldTheColor) {
    struct Case {
        unsigned w, h;
    } cases[] = {{1, 1}, {3, 5}, {640, 480}};
    for (const Case &c : cases) {
        ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 0.5f, 0, 1}, c.w, c.h));
        ASSERT_NE(image, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(image->pixelsWide, c.w);
        EXPECT_EQ(image->pixelsHigh, c.h);
        EXPECT_EQ(image->glTextureTarget, (uint64_t)GL_TEXTURE_2D);
        EXPECT_EQ(ZelImage_getColorDepth(image), ZelImageColorDepth_8bpc);
        std::vector<unsigned char> b = bytes(image);
        for (size_t i : {size_t(0), size_t(c.w * c.h - 1)}) {
            Pixel p = pixel(b, i);
            EXPECT_EQ(p.r, 255);
            EXPECT_NEAR(p.g, 128, 1);
            EXPECT_EQ(p.b, 0);
            EXPECT_EQ(p.a, 255);
        }
    }
    // A zero width or a zero height gives no image rather than an empty texture.
    EXPECT_EQ(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 0, 10), nullptr);
    EXPECT_EQ(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 10, 0), nullptr);
}

// Components above one and below zero survive only in half-float storage, so both the rendered
// image and the uploaded image must come back as GL_RGBA16F.
TEST_F(Images, SixteenBitImagesKeepValuesAboveOne) {
    // Through the renderer...
    ZelShader shader = ZelShader_makeUnlitColorShader(ZelColor{2.5f, 0.25f, -1, 1});
    ZelShader_retain(shader);
    ZelGlContext context = ZelGlContext_use();
    // The renderer is retained for the draw and released right after; the drawn image is held
    // separately by keep().
    ZelImageRenderer renderer = ZelImageRenderer_make(context);
    ZelRetain(renderer);
    ZelImage drawn = keep(ZelImageRenderer_draw(renderer, shader, 4, 2, ZelImageColorDepth_16bpc));
    ZelRelease(renderer);
    ZelShader_release(shader);
    // ...and from a float buffer.
    std::vector<float> source = {3.0f, 0.5f, 0.0f, 1.0f, 1.5f, 2.0f, 0.25f, 1.0f};
    ZelImage uploaded = keep(ZelImage_makeFromBuffer(source.data(), GL_RGBA, 2, 1, ZelImageColorDepth_16bpc));
    for (ZelImage image : {drawn, uploaded}) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->glInternalFormat, (GLuint)GL_RGBA16F);
        EXPECT_EQ(ZelImage_getColorDepth(image), ZelImageColorDepth_16bpc);
    }
    // Sized for the 4x2 drawn image (32 floats); the 2x1 upload fills only the first 8.
    std::vector<float> read(8 * 4);
    {
        // The raw GL reads run only while this scope holds the context, and disuse comes after the
        // scope has ended.
        zel::gl::Current current(context);
        glBindTexture(GL_TEXTURE_2D, drawn->glTextureName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, read.data());
        EXPECT_FLOAT_EQ(read[0], 2.5f);
        EXPECT_FLOAT_EQ(read[1], 0.25f);
        EXPECT_FLOAT_EQ(read[2], -1.0f);
        glBindTexture(GL_TEXTURE_2D, uploaded->glTextureName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, read.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Each value the test uses (3.0, 1.5, 2.0, 0.25 and so on) is exact in half-float, so the
        // float comparison is strict.
        for (size_t i = 0; i < source.size(); ++i) EXPECT_FLOAT_EQ(read[i], source[i]) << i;
    }
    ZelGlContext_disuse(context);
    // A 16-bit copy stays 16-bit, values above one included.
    ZelImage copy = keep(ZelImage_makeCopy(uploaded, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ZelImage_getColorDepth(copy), ZelImageColorDepth_16bpc);
    {
        ZelGlContext c = ZelGlContext_use();
        zel::gl::Current current(c);
        glBindTexture(GL_TEXTURE_2D, copy->glTextureName);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, read.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_FLOAT_EQ(read[0], 3.0f);
        EXPECT_FLOAT_EQ(read[5], 2.0f);
        ZelGlContext_disuse(c);
    }
}

// Checks first that an upload reads back byte for byte, so a wrong flip cannot hide behind a wrong
// upload.
TEST_F(Images, CopyWithAndWithoutFlip) {
    ZelImage original = keep(ZelImage_makeFromBuffer(kQuad, GL_RGBA, 2, 2, ZelImageColorDepth_8bpc));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(bytes(original), std::vector<unsigned char>(kQuad, kQuad + 16));
    ZelImage copy = keep(ZelImage_makeCopy(original, false));
    ZelImage flipped = keep(ZelImage_makeCopy(original, true));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(flipped, nullptr);
    // A copy gets its own texture name, yet its pixels equal the original's.
    EXPECT_NE(copy->glTextureName, original->glTextureName);
    EXPECT_EQ(bytes(copy), bytes(original));
    // A vertical flip swaps the two rows: bytes 8 to 15 (top row) come first, then bytes 0 to 7
    // (bottom row).
    std::vector<unsigned char> expected(kQuad + 8, kQuad + 16);
    expected.insert(expected.end(), kQuad, kQuad + 8);
    EXPECT_EQ(bytes(flipped), expected);
    EXPECT_EQ(ZelImage_makeCopy(nullptr, false), nullptr);
}

// The same 16 bytes shaped as 4x1 compare unequal to the 2x2 image, so equality needs matching
// dimensions as well as matching bytes. Two nulls count as equal; one null against an image does
// not.
TEST_F(Images, AreEqualComparesPixels) {
    ZelImage a = keep(ZelImage_makeFromBuffer(kQuad, GL_RGBA, 2, 2, ZelImageColorDepth_8bpc));
    ZelImage sameContent = keep(ZelImage_makeCopy(a, false));
    ZelImage flipped = keep(ZelImage_makeCopy(a, true));
    ZelImage otherSize = keep(ZelImage_makeFromBuffer(kQuad, GL_RGBA, 4, 1, ZelImageColorDepth_8bpc));
    struct Case {
        ZelImage x, y;
        uint64_t equal;
    } cases[] = {{nullptr, nullptr, 1}, {a, nullptr, 0}, {nullptr, a, 0}, {a, a, 1},
                 {a, sameContent, 1},   {a, flipped, 0}, {a, otherSize, 0}};
    for (const Case &c : cases) EXPECT_EQ(ZelImage_areEqual(c.x, c.y), c.equal);
}

// Both images carry non-zero colour; they differ only in the last pixel's alpha, 0 against 1.
TEST_F(Images, IsEmptyLooksOnlyAtAlpha) {
    const unsigned char transparentRed[8] = {255, 0, 0, 0, 10, 20, 30, 0};
    const unsigned char oneVisible[8] = {255, 0, 0, 0, 10, 20, 30, 1};
    ZelImage transparent = keep(ZelImage_makeFromBuffer(transparentRed, GL_RGBA, 2, 1, ZelImageColorDepth_8bpc));
    ZelImage visible = keep(ZelImage_makeFromBuffer(oneVisible, GL_RGBA, 2, 1, ZelImageColorDepth_8bpc));
    EXPECT_EQ(bytes(transparent)[0], 255);  // the colour bytes are really there
    EXPECT_TRUE(ZelImage_isEmpty(transparent));
    EXPECT_FALSE(ZelImage_isEmpty(visible));
}

// The source is two texels wide, red then green, and the shader samples at x = 1.25 or 1.75, both
// outside the texture. Repeat keeps the fraction: 0.25 lands on red and 0.75 on green. ClampEdge
// gives the right edge texel, green, for both. MirroredRepeat reflects, so 1.25 lands on green and
// 1.75 on red. None is expected to give transparent black.
TEST_F(Images, WrapModesDecideWhatLiesOutside) {
    const unsigned char redGreen[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, none{0, 0, 0, 0};
    struct Case {
        ZelImageWrapMode mode;
        Pixel at125, at175;  // samples at x = 1.25 and 1.75
    } cases[] = {{ZelImageWrapMode_Repeat, red, green},
                 {ZelImageWrapMode_ClampEdge, green, green},
                 {ZelImageWrapMode_MirroredRepeat, green, red},
                 {ZelImageWrapMode_None, none, none}};
    for (const Case &c : cases) {
        // A fresh image for each case, so one mode's setting cannot carry over into the next case.
        ZelImage image = keep(ZelImage_makeFromBuffer(redGreen, GL_RGBA, 2, 1, ZelImageColorDepth_8bpc));
        ZelImage_setWrapMode(image, c.mode);
        ZelShader shader = ZelShader_make("sample outside");
        // The left output pixel (texture coordinate x below 0.5) samples at 1.25 and the right one
        // at 1.75, so pixel 0 holds at125 and pixel 1 holds at175.
        ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr,
                            "#version 120\nuniform sampler2D texture; varying vec4 fragmentTextureCoordinate; void "
                            "main() { float x = fragmentTextureCoordinate.x < 0.5 ? 1.25 : 1.75; gl_FragColor = "
                            "texture2D(texture, vec2(x, 0.5)); }");
        ZelShader_setUniform_ZelImage(shader, "texture", image);
        ZelShader_retain(shader);
        ZelGlContext context = ZelGlContext_use();
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        ZelImage result = keep(ZelImageRenderer_draw(renderer, shader, 2, 1, ZelImageColorDepth_8bpc));
        ZelRelease(renderer);
        ZelGlContext_disuse(context);
        ZelShader_release(shader);
        std::vector<unsigned char> b = bytes(result);
        ASSERT_EQ(b.size(), 8u);
        for (auto [index, want] : {std::pair{0, c.at125}, std::pair{1, c.at175}}) {
            Pixel got = pixel(b, (size_t)index);
            // Blue is left unchecked; the tolerance of 2 allows for filtering and rounding.
            EXPECT_NEAR(got.r, want.r, 2) << "mode " << c.mode << " pixel " << index;
            EXPECT_NEAR(got.g, want.g, 2) << "mode " << c.mode << " pixel " << index;
            EXPECT_NEAR(got.a, want.a, 2) << "mode " << c.mode << " pixel " << index;
        }
    }
}

// One renderer and one shader drawn twice: the two results must be separate textures with equal
// pixels.
TEST_F(Images, RendererDrawsEachTimeIntoANewTexture) {
    ZelGlContext context = ZelGlContext_use();
    ZelImageRenderer renderer = ZelImageRenderer_make(context);
    ZelRetain(renderer);
    ZelShader shader = ZelShader_makeUnlitColorShader(ZelColor{0, 0, 1, 1});
    ZelShader_retain(shader);
    ZelImage first = keep(ZelImageRenderer_draw(renderer, shader, 8, 8, ZelImageColorDepth_8bpc));
    ZelImage second = keep(ZelImageRenderer_draw(renderer, shader, 8, 8, ZelImageColorDepth_8bpc));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->glTextureName, second->glTextureName);
    EXPECT_TRUE(ZelImage_areEqual(first, second));
    // A zero width gives no image even though the height is valid.
    EXPECT_EQ(ZelImageRenderer_draw(renderer, shader, 0, 100, ZelImageColorDepth_8bpc), nullptr);

    // "aspectRatio" is width over height.
    ZelShader aspect = ZelShader_make("aspect");
    // For a 300x100 target the aspect ratio is 3, so red = 3 / 4 = 0.75, and 0.75 * 255 = 191.25,
    // which reads as 191.
    ZelShader_addSource(aspect, ZelMesh_IndividualTriangles, nullptr, nullptr,
                        "#version 120\nuniform float aspectRatio; void main() { gl_FragColor = vec4(aspectRatio / "
                        "4., 0., 0., 1.); }");
    ZelShader_retain(aspect);
    ZelImage wide = keep(ZelImageRenderer_draw(renderer, aspect, 300, 100, ZelImageColorDepth_8bpc));
    EXPECT_NEAR(bytes(wide)[0], 191, 1);
    ZelShader_release(aspect);
    ZelShader_release(shader);
    ZelRelease(renderer);
    ZelGlContext_disuse(context);
}

// Checks the summary text, the JSON text and the re-read of that text in the same process.
TEST_F(Images, JsonFormsAndTheirRefusals) {
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{0, 1, 0, 1}, 640, 480));
    char *summary = ZelImage_getSummary(image);
    EXPECT_EQ(std::string(summary), "GL Texture (ID " + std::to_string(image->glTextureName) + ")<br>640x480");
    free(summary);
    char *text = ZelImage_getString(image);
    char expected[160];
    // The expected JSON puts the name, the internal format, then the width and height, with no
    // spaces; the buffer is sized to hold that text.
    snprintf(expected, sizeof expected, "{\"glTextureName\":%u,\"glInternalFormat\":%u,\"pixelsWide\":640,\"pixelsHigh\":480}",
             image->glTextureName, (unsigned)GL_RGBA);
    EXPECT_STREQ(text, expected);
    // The same process reads it back as a share of the same texture.
    ZelImage shared = keep(ZelImage_makeFromString(text));
    free(text);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->glTextureName, image->glTextureName);

    // All refusals run under one capture; afterwards each expected message is looked for anywhere
    // in the combined log.
    testing::internal::CaptureStderr();
    struct Refused {
        const char *json;
        const char *log;  // expected in the log, or null when silent
    } refused[] = {
        {"{\"pixelsWide\":0,\"pixelsHigh\":10,\"color\":{\"r\":1,\"g\":0,\"b\":0,\"a\":1}}", nullptr},
        {"{\"pixelsHigh\":10,\"color\":{\"r\":1,\"g\":0,\"b\":0,\"a\":1}}", nullptr},
        {"{\"pixelsWide\":1000000000,\"pixelsHigh\":1000000000,\"color\":{\"r\":1}}", "refusing"},
        {"{\"glTextureName\":999999,\"pixelsWide\":4,\"pixelsHigh\":4}", "texture 999999 is not a live 4x4 texture"},
        {"{\"ioSurface\":1,\"pixelsWide\":4,\"pixelsHigh\":4}", "IOSurfaceLookup(1) failed"},
        {"{\"pixelsWide\":4,\"pixelsHigh\":4}", nullptr},
        {"null", nullptr},
        {"not json", nullptr},
    };
    // Every entry must give no image. The ones with a null log entry are not checked for silence,
    // only for the null result.
    for (const Refused &r : refused) EXPECT_EQ(ZelImage_makeFromString(r.json), nullptr) << r.json;
    std::string log = testing::internal::GetCapturedStderr();
    for (const Refused &r : refused)
        if (r.log) {
            EXPECT_NE(log.find(r.log), std::string::npos) << r.log;
        }

    // A colour record builds a new image; pixel 5 is the last of the 3x2 image and must be fully
    // blue.
    ZelImage fromColor = keep(ZelImage_makeFromString(
        "{\"pixelsWide\":3,\"pixelsHigh\":2,\"color\":{\"r\":0,\"g\":0,\"b\":1,\"a\":1}}"));
    ASSERT_NE(fromColor, nullptr);
    EXPECT_EQ(pixel(bytes(fromColor), 5).b, 255);

}

// Text may name a texture only as it is: live, of its real size and format.
// Anything else would let a reader write the texture into a smaller buffer.
TEST_F(Images, TextNamesOnlyALiveTextureOfItsRealSizeAndFormat) {
    // A 256x256 texture that stays alive for the test, the one the refused texts try to name under
    // wrong sizes or formats.
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{0, 0, 1, 1}, 256, 256));
    ASSERT_NE(image, nullptr);
    const unsigned live = image->glTextureName;
    ZelImage gone = ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 8, 8);
    ZelImage_retain(gone);
    const unsigned released = gone->glTextureName;
    // Released so that its name still exists in GL but is no longer counted as held, which the
    // next assertion confirms.
    ZelImage_release(gone);  // its texture waits in the idle list now
    ASSERT_FALSE(zel::gl::textureIsCounted(released));
    // Baselines taken after the release, so that a refusal which held or reused a texture, or
    // allocated on the heap, would show up as a change.
    const zel::gl::PoolStats before = zel::gl::texturePoolStats();
    const size_t heapBefore = zel::heap::liveCount();

    struct Refused {
        const char *what;
        unsigned name;
        int wide, high;
        long long format;  // -1: none given
    } refused[] = {
        {"smaller size", live, 1, 1, GL_RGBA},
        {"other width", live, 255, 256, GL_RGBA},
        {"other format", live, 256, 256, GL_RGBA16F},
        {"no format", live, 256, 256, -1},
        {"released texture", released, 8, 8, GL_RGBA},
    };
    testing::internal::CaptureStderr();
    for (const Refused &r : refused) {
        // Builds the JSON by hand, leaving out glInternalFormat when format is -1, so that "no
        // format" is a distinct case from a wrong format.
        std::string text = "{\"glTextureName\":" + std::to_string(r.name) +
                           (r.format >= 0 ? ",\"glInternalFormat\":" + std::to_string(r.format) : std::string()) +
                           ",\"pixelsWide\":" + std::to_string(r.wide) + ",\"pixelsHigh\":" + std::to_string(r.high) +
                           "}";
        EXPECT_EQ(ZelImage_makeFromString(text.c_str()), nullptr) << r.what;
    }
    // Only the first case's message (1x1) is checked in the captured log.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a live 1x1 texture"), std::string::npos);
    const zel::gl::PoolStats after = zel::gl::texturePoolStats();
    EXPECT_EQ(after.inUse, before.inUse);  // no holder was added, none taken from the idle list
    EXPECT_EQ(after.idle, before.idle);
    EXPECT_EQ(zel::heap::liveCount(), heapBefore);

    // The right size and format share the texture.
    std::string exact = "{\"glTextureName\":" + std::to_string(live) + ",\"glInternalFormat\":" +
                        std::to_string(GL_RGBA) + ",\"pixelsWide\":256,\"pixelsHigh\":256}";
    ZelImage shared = keep(ZelImage_makeFromString(exact.c_str()));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->glTextureName, live);
    // Index 65535 is the last pixel of 256x256; reading it through the shared record proves that
    // the full size is readable.
    EXPECT_EQ(pixel(bytes(shared), 256 * 256 - 1).b, 255);
}

// A record made by code with a size smaller than its texture is read with a
// bounded call: refused, nothing written past the buffer.
TEST_F(Images, CopyBufferNeverWritesPastTheRecordsSize) {
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{0, 1, 0, 1}, 64, 64));
    // A record that claims 1x1 for a 64x64 texture; reading it back must refuse rather than write
    // 16384 bytes into a 4-byte buffer.
    ZelImage small = keep(ZelImage_make(image->glTextureName, GL_RGBA, 1, 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZelImage_copyBuffer(small, GL_RGBA), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit an image of 1x1"), std::string::npos);
    // The real 64x64 record still reads 16384 bytes.
    EXPECT_EQ(bytes(image).size(), 64u * 64 * 4);  // the real size still reads
}

TEST_F(Images, ReadersAndInternalFormats) {
    ZelImage image = keep(ZelImage_makeFromBuffer(kQuad, GL_RGBA, 2, 2, ZelImageColorDepth_8bpc));
    testing::internal::CaptureStderr();
    // RGB is not an accepted read-back format, while luminance is.
    EXPECT_EQ(ZelImage_copyBuffer(image, GL_RGB), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown format 6407"), std::string::npos);
    unsigned char *luminance = ZelImage_copyBuffer(image, GL_LUMINANCE);
    ASSERT_NE(luminance, nullptr);
    free(luminance);

    ZelImage wide = keep(ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 200, 100));
    // A 200x100 image is expected to come back centred at the origin with size 2 by 1.
    ZelRectangle r = ZelImage_getRectangle(wide);
    EXPECT_FLOAT_EQ(r.center.x, 0);
    EXPECT_FLOAT_EQ(r.center.y, 0);
    EXPECT_FLOAT_EQ(r.size.x, 2);
    EXPECT_FLOAT_EQ(r.size.y, 1);

    struct Case {
        GLenum base;
        ZelImageColorDepth depth;
        GLuint internal;
    } cases[] = {{GL_BGRA, ZelImageColorDepth_16bpc, GL_RGBA16F}, {GL_RGBA, ZelImageColorDepth_8bpc, GL_RGBA},
                 {GL_BGR, ZelImageColorDepth_16bpc, GL_RGB16F},   {GL_LUMINANCE, ZelImageColorDepth_8bpc, GL_LUMINANCE8},
                 {GL_LUMINANCE_ALPHA, ZelImageColorDepth_16bpc, GL_LUMINANCE_ALPHA16F_ARB},
                 {GL_RGB, (ZelImageColorDepth)7, GL_RGB}};
    // The internal format follows from the base format and the depth. For an unknown depth (7),
    // the GL_RGB case expects the base format back unchanged.
    for (const Case &c : cases) EXPECT_EQ(ZelImageColorDepth_getGlInternalFormat(c.base, c.depth), c.internal);
    testing::internal::CaptureStderr();
    // An unknown base format is logged and answered with GL_RGB.
    EXPECT_EQ(ZelImageColorDepth_getGlInternalFormat(GL_DEPTH_COMPONENT, ZelImageColorDepth_8bpc), (GLuint)GL_RGB);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown baseFormat 1902 (GL_DEPTH_COMPONENT)"),
              std::string::npos);

    testing::internal::CaptureStderr();
    // A client-owned image needs a freeCallback; with NULL it is refused and logged.
    EXPECT_EQ(ZelImage_makeClientOwned(5, GL_RGBA, 2, 2, nullptr, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("freeCallback may not be NULL."), std::string::npos);
}

TEST_F(Images, RectangleCopyIsClientOwnedAndCopiesBack) {
    ZelImage original = keep(ZelImage_makeFromBuffer(kQuad, GL_RGBA, 2, 2, ZelImageColorDepth_8bpc));
    // The same layout as kQuad, but the top-right pixel's alpha is 255 instead of 128.
    const unsigned char opaque[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ZelImage solid = keep(ZelImage_makeFromBuffer(opaque, GL_RGBA, 2, 2, ZelImageColorDepth_8bpc));
    (void)original;
    // The rectangle copy must have the rectangle target and read back the same 16 bytes.
    ZelImage rectangle = keep(ZelImage_makeGlTextureRectangleCopy(solid));
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->glTextureTarget, (uint64_t)GL_TEXTURE_RECTANGLE);
    EXPECT_EQ(bytes(rectangle), std::vector<unsigned char>(opaque, opaque + 16));
    // Copying a rectangle image back yields a 2D texture with equal pixels.
    ZelImage back = keep(ZelImage_makeCopy(rectangle, false));
    EXPECT_EQ(back->glTextureTarget, (uint64_t)GL_TEXTURE_2D);
    EXPECT_TRUE(ZelImage_areEqual(back, solid));
}

// Returns an empty string when the reader exits with 0, otherwise a message. Every byte the reader
// writes to stdout is appended to out.
std::string runReader(const std::string &json, std::vector<unsigned char> *out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    pid_t pid = fork();
    // In the child, stdout becomes the write end of the pipe; both original ends are closed so
    // that only fd 1 refers to the pipe.
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // The reader's own leak check at exit is not what this test is about,
        // and under AddressSanitizer it fails to stop the GL driver's threads
        // ("LeakSanitizer has encountered a fatal error").
        if (const char *options = getenv("ASAN_OPTIONS"))
            setenv("ASAN_OPTIONS", (std::string(options) + ":detect_leaks=0").c_str(), 1);
        // The JSON is passed as the single argument. _exit(127) runs only if execl returns, and
        // skips the exit handlers the child inherited from the test process.
        execl(ZEL_INTERPROCESS_READER, ZEL_INTERPROCESS_READER, json.c_str(), (char *)nullptr);
        _exit(127);
    }
    // The parent closes its own write end, or read() would never see end of file after the child
    // exits.
    close(pipeFds[1]);
    unsigned char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out->insert(out->end(), buffer, buffer + n);
    close(pipeFds[0]);
    int status = 0;
    // Waited for only after the pipe is drained, so a child that writes more than the pipe can
    // hold is not blocked forever.
    waitpid(pid, &status, 0);
    // The raw status is reported, covering exits caused by signals as well as non-zero exit codes.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "reader exited with status " + std::to_string(status);
    return "";
}

TEST_F(Images, InterprocessImageIsReadByAnotherProcess) {
    // A picture with a gradient, so rows and columns cannot be mixed up unnoticed.
    std::vector<unsigned char> pixels(37 * 23 * 4);
    for (size_t i = 0; i < 37 * 23; ++i) {
        pixels[i * 4] = (unsigned char)(i % 37 * 7);
        pixels[i * 4 + 1] = (unsigned char)(i / 37 * 11);
        pixels[i * 4 + 2] = (unsigned char)(i * 3);
        pixels[i * 4 + 3] = 255;
    }
    ZelImage image = keep(ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, 37, 23, ZelImageColorDepth_8bpc));
    char *text = ZelImage_getInterprocessString(image);
    ASSERT_NE(text, nullptr);
    json_object *json = json_tokener_parse(text);
    ASSERT_NE(json, nullptr);
    json_object *member = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(json, "ioSurface", &member));
    uint32_t id = (uint32_t)json_object_get_int64(member);
    json_object_put(json);
    // The width and height must appear together, in this order, at the first occurrence of
    // "pixelsWide".
    EXPECT_EQ(std::string(text).find("\"pixelsWide\":37,\"pixelsHigh\":23"), std::string(text).find("\"pixelsWide\""));

    // Before anyone reads it, the surface is published and unread.
    zel::shm::Surface *surface = zel::shm::open(id);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->header->read.load(), 0u);

    std::vector<unsigned char> received;
    EXPECT_EQ(runReader(text, &received), "");
    EXPECT_EQ(received, pixels);
    EXPECT_EQ(surface->header->read.load(), 1u);  // the reader signalled the producer
    zel::shm::close(surface);

    // A size that does not match the surface gives no image.
    std::string wrongSize = "{\"ioSurface\":" + std::to_string(id) + ",\"pixelsWide\":38,\"pixelsHigh\":23}";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZelImage_makeFromString(wrongSize.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("38x23"), std::string::npos);
    free(text);

    // Once read, the exporter reuses the surface for the next export of that size.
    char *again = ZelImage_getInterprocessString(image);
    EXPECT_NE(std::string(again).find("\"ioSurface\":" + std::to_string(id)), std::string::npos);
    free(again);
}

// Images made and dropped on two threads leave the pools and the heap as they were.
TEST_F(Images, TypeModuleGivesTheTextAndTheInterprocessForms) {
    const zel::type::TypeModule *module = zel::type::findTypeModule("ZelImage");
    ASSERT_NE(module, nullptr);
    // The module's stored value is the ZelImage handle itself; getString and getInterprocessString
    // take a pointer to it.
    EXPECT_EQ(module->valueSize, sizeof(ZelImage));
    ZelImage image = keep(ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 3, 2));
    char *text = module->getString(&image);
    char *interprocess = module->getInterprocessString(&image);
    ASSERT_TRUE(text && interprocess);
    // rfind(prefix, 0) == 0 is a starts-with check: the plain text names a texture, while the
    // interprocess text names a surface.
    EXPECT_EQ(std::string(text).rfind("{\"glTextureName\":", 0), 0u) << text;
    EXPECT_EQ(std::string(interprocess).rfind("{\"ioSurface\":", 0), 0u) << interprocess;
    std::vector<unsigned char> received;
    EXPECT_EQ(runReader(interprocess, &received), "");
    // A 3x2 RGBA image is 24 bytes; the first byte is red 255.
    EXPECT_EQ(received.size(), 3u * 2 * 4);
    EXPECT_EQ(received[0], 255);
    free(text);
    free(interprocess);
}

TEST_F(Images, ManyImagesOnTwoThreadsLeaveNothingBehind) {
    // Warm up the singletons and pools that live for the process.
    ZelImage warm = ZelImage_makeColorImage(ZelColor{1, 1, 1, 1}, 8, 8);
    ZelImage_retain(warm);
    ZelImage_release(warm);
    size_t liveBefore = zel::heap::liveCount();
    zel::gl::PoolStats texturesBefore = zel::gl::texturePoolStats();
    zel::gl::PoolStats buffersBefore = zel::gl::bufferPoolStats();
    auto work = [](int seed) {
        for (int i = 0; i < 5000; ++i) {
            // Sizes cycle through 4 to 8. With seeds 0 and 1 the two threads ask for different
            // sizes at the same step.
            unsigned size = 4 + (unsigned)((i + seed) % 5);
            ZelImage image = ZelImage_makeColorImage(ZelColor{(float)(i % 2), 0, 0, 1}, size, size);
            ZelImage_retain(image);
            ZelImage_release(image);
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    // Every image made on either thread was released, so the heap live count and the in-use counts
    // must return to the baselines.
    EXPECT_EQ(zel::heap::liveCount(), liveBefore);
    zel::gl::PoolStats texturesAfter = zel::gl::texturePoolStats();
    zel::gl::PoolStats buffersAfter = zel::gl::bufferPoolStats();
    EXPECT_EQ(texturesAfter.inUse, texturesBefore.inUse);
    EXPECT_EQ(buffersAfter.inUse, buffersBefore.inUse);
    // Idle pools may grow, but only up to 32 textures and 256 buffers, and the contexts up to 8.
    EXPECT_LE(texturesAfter.idle, 32u);
    EXPECT_LE(buffersAfter.idle, 256u);
    EXPECT_LE(zel::gl::contextCount(), 8u);
}

}  // namespace
