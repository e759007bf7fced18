// Loading images from files: the pixel layouts, orientation, alpha,
// and the refusal of bad input with the loader's messages.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "graphics/ExrHeader.h"
#include "graphics/ZelImageGet.h"
#include "heap/ZelHeap.h"
#include "tests/graphics/GlTestSupport.h"
#include "tests/graphics/ImageFileSupport.h"
#include "tests/graphics/SampleBitmaps.h"

namespace {

using zel::test::Rgba;
using zel::test::texel;
using zel::test::texels;

class ImageLoad : public ::testing::Test {
protected:
    void SetUp() override { zel::test::useHeadlessGl(); }
    void TearDown() override {
        for (ZelImage image : kept) ZelImage_release(image);
    }
    ZelImage load(const std::string &path) {
        ZelImage image = ZelImage_get(path.c_str());
        if (image) {
            ZelImage_retain(image);
            kept.push_back(image);
        }
        return image;
    }
    // Loads `path` expecting no image, and returns what was logged.
    std::string refused(const std::string &path) {
        testing::internal::CaptureStderr();
        ZelImage image = ZelImage_get(path.c_str());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(image, nullptr) << path;
        if (image) ZelImage_retain(image), ZelImage_release(image);
        return log;
    }
    zel::test::TempDir dir;
    std::vector<ZelImage> kept;
};

using namespace zel::test::bitmaps;

TEST_F(ImageLoad, EachFileKindGivesItsLayoutFormatAndDepth) {
    struct Case {
        const char *name;
        std::function<FIBITMAP *()> make;
        FREE_IMAGE_FORMAT format;
        GLuint internalFormat;
        ZelImageColorDepth depth;
    } cases[] = {
        {"rgb8.png", rgb8, FIF_PNG, GL_RGBA, ZelImageColorDepth_8bpc},
        {"rgba8.png", rgba8, FIF_PNG, GL_RGBA, ZelImageColorDepth_8bpc},
        {"grey16.png", grey16, FIF_PNG, GL_RGBA, ZelImageColorDepth_8bpc},
        {"uint32.tif", uint32Grey, FIF_TIFF, GL_RGBA, ZelImageColorDepth_8bpc},
        {"int32.tif", int32Grey, FIF_TIFF, GL_RGBA, ZelImageColorDepth_8bpc},
        {"rgb16.png", rgb16, FIF_PNG, GL_RGB16F_ARB, ZelImageColorDepth_16bpc},
        {"rgbf.hdr", rgbFloat, FIF_HDR, GL_RGB16F_ARB, ZelImageColorDepth_16bpc},
        {"rgbf.exr", rgbFloat, FIF_EXR, GL_RGB16F_ARB, ZelImageColorDepth_16bpc},
        {"rgbaf.exr", rgbaFloat, FIF_EXR, GL_RGBA16F_ARB, ZelImageColorDepth_16bpc},
        {"rgbaf.tif", rgbaFloat, FIF_TIFF, GL_RGBA16F_ARB, ZelImageColorDepth_16bpc},
        {"float.tif", greyFloat<FIT_FLOAT, float>, FIF_TIFF, GL_LUMINANCE16F_ARB, ZelImageColorDepth_16bpc},
        {"double.tif", greyFloat<FIT_DOUBLE, double>, FIF_TIFF, GL_LUMINANCE16F_ARB, ZelImageColorDepth_16bpc},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.save(c.name, c.make(), c.format);
        ASSERT_FALSE(path.empty()) << "fixture not written";
        ZelImage image = load(path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->glInternalFormat, c.internalFormat);
        EXPECT_EQ(ZelImage_getColorDepth(image), c.depth);
        EXPECT_EQ(image->glTextureTarget, (uint64_t)GL_TEXTURE_2D);
    }
}

TEST_F(ImageLoad, TopRowOfTheFileIsTheHighestRowOfTheTexture) {
    ZelImage image = load(dir.save("rgb8.png", rgb8(), FIF_PNG));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->pixelsWide, 3u);
    ASSERT_EQ(image->pixelsHigh, 2u);
    std::vector<float> t = texels(image);
    // Opaque after the conversion to 32 bits.
    const float top[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const float bottom[3][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}};
    for (unsigned x = 0; x < 3; ++x) {
        Rgba a = texel(t, image, x, 1), b = texel(t, image, x, 0);
        EXPECT_NEAR(a.r, top[x][0], 1e-3);
        EXPECT_NEAR(a.g, top[x][1], 1e-3);
        EXPECT_NEAR(a.b, top[x][2], 1e-3);
        EXPECT_NEAR(a.a, top[x][3], 1e-3);
        EXPECT_NEAR(b.r, bottom[x][0], 1e-3);
        EXPECT_NEAR(b.b, bottom[x][2], 1e-3);
        EXPECT_NEAR(b.a, 1, 1e-3);
    }
}

TEST_F(ImageLoad, AlphaIsKeptAndColoursAreNotPremultiplied) {
    ZelImage image = load(dir.save("rgba8.png", rgba8(), FIF_PNG));
    ASSERT_NE(image, nullptr);
    unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
    ASSERT_NE(bytes, nullptr);
    const unsigned char expected[8] = {200, 100, 50, 128, 10, 20, 30, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0)
        << (int)bytes[0] << "," << (int)bytes[1] << "," << (int)bytes[2] << "," << (int)bytes[3] << " "
        << (int)bytes[4] << "," << (int)bytes[5] << "," << (int)bytes[6] << "," << (int)bytes[7];
    free(bytes);
}

// Greyscale integer samples (16 and 32 bits) are scaled to 8 bits, opaque.
TEST_F(ImageLoad, IntegerGreyIsScaledToEightBitsNotClipped) {
    struct Case {
        const char *name;
        std::function<FIBITMAP *()> make;
    } cases[] = {
        {"grey16.png", grey16},
        {"uint32.tif", uint32Grey},
        {"int32.tif", int32Grey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZelImage image = load(dir.save(c.name, c.make(), c.name[0] == 'g' ? FIF_PNG : FIF_TIFF));
        ASSERT_NE(image, nullptr);
        unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
        ASSERT_NE(bytes, nullptr);
        // FreeImage's own linear scaling of the same samples; clipping would give 255 for all three.
        FIBITMAP *source = c.make();
        FIBITMAP *scaled = FreeImage_ConvertToStandardType(source, TRUE);
        const BYTE *expected = FreeImage_GetScanLine(scaled, 0);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(bytes[x * 4], expected[x]) << x;
            EXPECT_EQ(bytes[x * 4 + 1], expected[x]) << x;
            EXPECT_EQ(bytes[x * 4 + 2], expected[x]) << x;
            EXPECT_EQ(bytes[x * 4 + 3], 255) << x;
        }
        EXPECT_LT(bytes[0], bytes[4]);
        EXPECT_LT(bytes[4], bytes[8]);
        EXPECT_EQ(bytes[8], 255);
        FreeImage_Unload(scaled);
        FreeImage_Unload(source);
        free(bytes);
    }
}

TEST_F(ImageLoad, FloatAndSixteenBitSamplesSurviveAboveOne) {
    struct Case {
        const char *name;
        std::function<FIBITMAP *()> make;
        FREE_IMAGE_FORMAT format;
        Rgba first, second;
    } cases[] = {
        {"rgb16.png", rgb16, FIF_PNG, {1, 0.5f, 0, 1}, {0, 0, 1, 1}},
        {"rgbf.hdr", rgbFloat, FIF_HDR, {2.5f, 0.25f, 1, 1}, {0, 0.5f, 4, 1}},
        {"rgbf.exr", rgbFloat, FIF_EXR, {2.5f, 0.25f, 1, 1}, {0, 0.5f, 4, 1}},
        // Alpha kept as it is, not premultiplied.
        {"rgbaf.exr", rgbaFloat, FIF_EXR, {2.5f, 0.25f, 1, 0.5f}, {0, 0.5f, 4, 0}},
        {"rgbaf.tif", rgbaFloat, FIF_TIFF, {2.5f, 0.25f, 1, 0.5f}, {0, 0.5f, 4, 0}},
        // Single channel: luminance reads back as red alone; bottom row 0.25, 4.
        {"float.tif", greyFloat<FIT_FLOAT, float>, FIF_TIFF, {0.25f, 0, 0, 1}, {4, 0, 0, 1}},
        // 64-bit samples narrowed to 32-bit floats before the upload.
        {"double.tif", greyFloat<FIT_DOUBLE, double>, FIF_TIFF, {0.25f, 0, 0, 1}, {4, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZelImage image = load(dir.save(c.name, c.make(), c.format));
        ASSERT_NE(image, nullptr);
        std::vector<float> t = texels(image);
        for (unsigned x = 0; x < 2; ++x) {
            Rgba got = texel(t, image, x, 0), want = x ? c.second : c.first;
            EXPECT_NEAR(got.r, want.r, 0.01);
            EXPECT_NEAR(got.g, want.g, 0.01);
            EXPECT_NEAR(got.b, want.b, 0.01);
            EXPECT_NEAR(got.a, want.a, 0.01);
        }
        if (image->pixelsHigh == 2) {
            EXPECT_NEAR(texel(t, image, 0, 1).r, 1.5f, 0.01);  // the top row stays on top
        }
    }
}

TEST_F(ImageLoad, EmptyUrlGivesNoImageAndLogsNothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZelImage_get(""), nullptr);
    EXPECT_EQ(ZelImage_get(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The loader's own messages name the URL as given and the public entry point.
TEST_F(ImageLoad, BadFilesGiveNoImageAndTheirMessage) {
    std::string png = zel::test::readFile(dir.save("good.png", rgb8(), FIF_PNG));
    ASSERT_GT(png.size(), 60u);
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"text.txt", "This is a plain text file, not a picture.\n", "Couldn't determine image type."},
        {"empty.png", "", "Couldn't determine image type."},
        {"magic.png", "\x89PNX" + png.substr(4), "Couldn't determine image type."},
        {"truncated.png", png.substr(0, 40), "Failed to read image."},
        {"cut.png", png.substr(0, png.size() - 30), "Failed to read image."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write(c.name, c.bytes);
        std::string log = refused(path);
        EXPECT_NE(log.find("Error: '" + path + "': " + c.message), std::string::npos) << log;
        EXPECT_NE(log.find("ZelImage_get()"), std::string::npos) << log;
        EXPECT_NE(log.find("ZelImageGet.cpp"), std::string::npos) << log;
    }
}

TEST_F(ImageLoad, MissingFileIsReportedByTheFetcherAlone) {
    std::string log = refused(dir.file("absent.png"));
    EXPECT_EQ(log.find("ZelImage_get()"), std::string::npos) << log;
    EXPECT_NE(log, "");
}

// CRC-32 of PNG chunks, to forge a header that declares a huge size.
uint32_t crc32(const unsigned char *data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string withDeclaredSize(std::string png, uint32_t wide, uint32_t high) {
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ... CRC after 13 data bytes.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = (char)(v >> (24 - 8 * i));
    };
    put(16, wide);
    put(20, high);
    put(29, crc32(reinterpret_cast<const unsigned char *>(png.data()) + 12, 17));
    return png;
}

TEST_F(ImageLoad, ImagesLargerThanATextureAreRefusedFromTheirHeader) {
    GLint maximum = zel::gl::maxTextureSize();
    ASSERT_GT(maximum, 0);
    std::string png = zel::test::readFile(dir.save("good.png", rgb8(), FIF_PNG));
    // A forged header: 60000 x 60000 would need 14 GB of pixels; the header alone refuses it.
    std::string path = dir.write("huge.png", withDeclaredSize(png, 60000, 60000));
    std::string log = refused(path);
    EXPECT_NE(log.find("Error: '" + path + "': Image too large (60000x60000)."), std::string::npos) << log;

    // A real 1 x (maximum + 1) strip.
    FIBITMAP *strip = FreeImage_Allocate(1, maximum + 1, 8);
    for (unsigned i = 0; i < 256; ++i) FreeImage_GetPalette(strip)[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    path = dir.save("strip.png", strip, FIF_PNG);
    log = refused(path);
    EXPECT_NE(log.find("Image too large (1x" + std::to_string(maximum + 1) + ")."), std::string::npos) << log;
}

// Peak resident memory of this process in kB (VmHWM), and its reset to the
// present figure, so that a test can tell what one call allocated.
long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The PNM codec reads its numbers into ints with no check: a long one wrapped
// around and the decode wrote outside its bitmap. The loader reads the size
// first, as the codec finds it: anything not a digit passed over, "#" to the
// next line feed a comment, and the byte after a number taken with it.
TEST_F(ImageLoad, APnmSizeIsCheckedBeforeDecoding) {
    const struct {
        const char *name;
        std::string bytes;
        const char *size;
    } cases[] = {
        // The codec reads each of these sizes as -35.
        {"wrapped.pbm", "P4" + std::string(30, '9') + "65\n3I", "1099511627776x3"},
        {"comment-past-a-return.pbm", "P4#\r1 1\n4294967261 1\n", "4294967261x1"},
        {"hash-right-after-a-number.pgm", "P5 1#4294967261\n1 1\n255\n" + std::string(4, 'x'), "1x4294967261"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.bytes);
        const std::string log = refused(path);
        EXPECT_NE(log.find("Error: '" + path + "': Image too large (" + c.size + ")."), std::string::npos) << log;
    }
    EXPECT_NE(load(dir.write("small.pgm", "P5\n# made by hand\n2 2\n255\n" + std::string(4, '\x80'))), nullptr);
}

// The TGA codec's run-length path crashed on some packet sequences (packets
// running across many row ends) and on streams cut short; the loader expands
// run-length files itself and hands the codec the same image stored plainly.
TEST_F(ImageLoad, RunLengthTgaIsExpandedBeforeDecoding) {
    // The codec's own run-length files give the pixels of its plain ones.
    const struct {
        const char *name;
        std::function<FIBITMAP *()> make;
    } images[] = {{"rgb8", rgb8}, {"rgba8", rgba8}};
    for (const auto &image : images) {
        SCOPED_TRACE(image.name);
        const std::string name = image.name;
        ZelImage plain = load(dir.save(name + "-plain.tga", image.make(), FIF_TARGA, TARGA_DEFAULT));
        ZelImage packed = load(dir.save(name + "-rle.tga", image.make(), FIF_TARGA, TARGA_SAVE_RLE));
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(packed, nullptr);
        ASSERT_EQ(packed->pixelsWide, plain->pixelsWide);
        ASSERT_EQ(packed->pixelsHigh, plain->pixelsHigh);
        unsigned char *a = ZelImage_copyBuffer(plain, GL_RGBA), *b = ZelImage_copyBuffer(packed, GL_RGBA);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(std::memcmp(a, b, size_t(plain->pixelsWide) * plain->pixelsHigh * 4), 0);
        free(a);
        free(b);
    }

    // A 1 x 3 true-colour image, top row first: header, then packets.
    const auto tga = [](int idLength, const std::string &packets) {
        const char header[18] = {char(idLength), 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 24, 0x20};
        return std::string(header, 18) + std::string(idLength, 'i') + packets;
    };
    const std::string red("\0\0\xff", 3), green("\0\xff\0", 3), blue("\xff\0\0", 3), oneRaw(1, '\0');
    const struct {
        const char *name;
        std::string bytes;
        Rgba rows[3];  // top to bottom
    } files[] = {
        {"a run across the rows", tga(0, "\x82" + red), {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}},
        {"raw pixels then a run", tga(2, oneRaw + green + "\x81" + blue), {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}},
        {"cut short: the rest black", tga(0, oneRaw + blue + "\x01" + red), {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}}},
        {"a run past the last pixel", tga(0, "\x83" + green), {{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}}},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        ZelImage image = load(dir.write("made.tga", file.bytes));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->pixelsWide, 1u);
        ASSERT_EQ(image->pixelsHigh, 3u);
        const std::vector<float> t = texels(image);
        for (unsigned row = 0; row < 3; ++row) {
            const Rgba got = texel(t, image, 0, 2 - row), &want = file.rows[row];
            EXPECT_NEAR(got.r, want.r, 1e-3) << "row " << row;
            EXPECT_NEAR(got.g, want.g, 1e-3) << "row " << row;
            EXPECT_NEAR(got.b, want.b, 1e-3) << "row " << row;
        }
    }

    // Found by fuzzing: an image ID longer than the file, so no pixels at all
    // (the codec crashed on it); and a size above the texture limit, refused
    // before anything is expanded.
    const std::string noPixels = std::string("\x40\0\x0a", 3) + std::string(9, '\0') + std::string("\x05\0\x03\0\x20\xff", 6);
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } refusals[] = {
        {"no-pixels.tga", noPixels, "Failed to read image."},
        {"huge.tga", std::string("\0\0\x0a", 3) + std::string(9, '\0') + std::string("\xff\xff\x01\0\x18\x20", 6) + "\xff" + red,
         "Image too large (65535x1)."},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const std::string path = dir.write(refusal.name, refusal.bytes);
        const std::string log = refused(path);
        EXPECT_NE(log.find("Error: '" + path + "': " + refusal.message), std::string::npos) << log;
    }
}

// The GIF codec allocates the first frame at the size that frame declares,
// whatever the screen size in the header (which is all its header read gives):
// a file of a few dozen bytes declaring a 20000 x 20000 frame cost 400 MB.
// The loader reads the frame's size itself first.
TEST_F(ImageLoad, AGifsFirstFrameIsCheckedBeforeDecoding) {
    // A 1 x 1 GIF: screen 1 x 1 with a two-colour table, one frame.
    const std::string screen = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\xff\xff\xff\0\0\0", 6);
    auto frame = [](unsigned width, unsigned height) {
        const char descriptor[] = {'\x2c', 0, 0, 0, 0, char(width & 0xff), char(width >> 8), char(height & 0xff),
                                   char(height >> 8), 0};
        return std::string(descriptor, sizeof descriptor) + std::string("\x02\x02\x44\x01\x00\x3b", 6);
    };
    const std::string control("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);  // a graphic control extension
    ASSERT_NE(load(dir.write("one.gif", screen + frame(1, 1))), nullptr);
    ASSERT_NE(load(dir.write("after-extension.gif", screen + control + frame(1, 1))), nullptr);
    const struct {
        const char *name;
        std::string bytes;
    } bombs[] = {
        {"tall-frame.gif", screen + frame(1, 20000)},
        {"frame-after-extension.gif", screen + control + frame(20000, 20000)},
    };
    for (const auto &bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = dir.write(bomb.name, bomb.bytes);
        resetPeakResident();
        const long before = peakResidentKilobytes();
        const std::string log = refused(path);
        EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024) << "the frame was allocated before it was refused";
        EXPECT_NE(log.find("Error: '" + path + "': Image too large ("), std::string::npos) << log;
    }
}

// A little-endian BigTIFF of one row of three 1-bit pixels, written entry by
// entry (offsets and counts of eight bytes, entries of twenty), ending with the
// given PlanarConfiguration entries.
std::string bigTiff(std::initializer_list<uint64_t> planarConfigurations) {
    std::string bytes("II\x2b\x00\x08\x00\x00\x00", 8);
    auto put = [&](uint64_t value, size_t size) {
        for (size_t i = 0; i < size; ++i) bytes += char(value >> (8 * i));
    };
    std::vector<std::pair<uint16_t, uint64_t>> entries = {{256, 3}, {257, 1}, {258, 1}, {259, 1}, {262, 1},
                                                          {273, 0}, {277, 1}, {278, 1}, {279, 1}};
    for (uint64_t planar : planarConfigurations) entries.emplace_back(284, planar);
    const uint64_t directory = 16, pixels = directory + 8 + entries.size() * 20 + 8;
    put(directory, 8);
    put(entries.size(), 8);
    for (const auto &[tag, value] : entries) {
        put(tag, 2);
        put(3, 2);  // SHORT
        put(1, 8);
        put(tag == 273 ? pixels : value, 8);
    }
    put(0, 8);  // no further directory
    bytes += char(0xa0);
    return bytes;
}

// The TIFF codec fails an assertion, which ends the whole program, on samples
// of less than a byte stored as separate planes: the loader refuses them first.
TEST_F(ImageLoad, ATiffOfSubBytePlanesIsRefusedBeforeDecoding) {
    const std::string tiff = zel::test::readFile(dir.save("bits.tif", FreeImage_Allocate(3, 1, 1), FIF_TIFF, TIFF_NONE));
    // PlanarConfiguration (284), one short: 1, the samples of a pixel together.
    const size_t planar = tiff.find(std::string("\x1c\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10));
    // BitsPerSample (258), one short: 1.
    const size_t bits = tiff.find(std::string("\x02\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10));
    ASSERT_NE(planar, std::string::npos);
    ASSERT_NE(bits, std::string::npos);
    // Each sample in a plane of its own, the field written in each integer
    // type the decoder accepts.
    auto apart = [&](char planarType, char bitsType) {
        std::string bytes = tiff;
        bytes[planar + 2] = planarType;
        bytes[bits + 2] = bitsType;
        bytes[planar + 8] = 2;
        return bytes;
    };
    const char byte = 1, shortType = 3, signedShort = 8, signedLong = 9;
    EXPECT_NE(load(dir.write("together.tif", tiff)), nullptr);
    EXPECT_NE(load(dir.write("together-big.tif", bigTiff({1}))), nullptr) << "the hand-written BigTIFF is readable";
    // A field given twice counts the first time, for the decoder as for the check.
    EXPECT_NE(load(dir.write("together-then-apart.tif", bigTiff({1, 2}))), nullptr);
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"short.tif", apart(shortType, shortType)},
        {"signed-short.tif", apart(signedShort, shortType)},
        {"signed-long.tif", apart(signedLong, shortType)},
        {"bytes.tif", apart(byte, byte)},
        {"big.tif", bigTiff({2})},
        {"apart-then-together.tif", bigTiff({2, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.bytes);
        const std::string log = refused(path);
        EXPECT_NE(log.find("Error: '" + path + "': Failed to read image."), std::string::npos) << log;
    }
}

// The OpenEXR codec cannot read its header alone and hangs on an inverted data
// window: the loader reads the header itself and refuses such files first.
TEST_F(ImageLoad, OpenExrDataWindowIsCheckedBeforeDecoding) {
    const std::string exr = zel::test::readFile(dir.save("good.exr", rgbFloat(), FIF_EXR));
    const size_t window = exr.find(std::string("dataWindow\0box2i\0", 17));
    ASSERT_NE(window, std::string::npos);
    const size_t box = window + 17 + 4;  // past the names and the value size
    auto withWindow = [&](int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax) {
        std::string bytes = exr;
        const int32_t values[4] = {xMin, yMin, xMax, yMax};
        std::memcpy(&bytes[box], values, sizeof values);
        return bytes;
    };
    // An attribute after the data window that declares more bytes than the file holds.
    std::string oversizedAttribute = exr;
    const size_t next = box + 16;
    const size_t nameEnd = oversizedAttribute.find('\0', next), typeEnd = oversizedAttribute.find('\0', nameEnd + 1);
    ASSERT_NE(typeEnd, std::string::npos);
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(&oversizedAttribute[typeEnd + 1], &huge, sizeof huge);
    std::string multipart = exr;
    multipart[5] = char(multipart[5] | 0x10);
    struct Case {
        const char *name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"inverted.exr", withWindow(34514, 24912, 4, 2), "Failed to read image."},
        {"wide.exr", withWindow(0, 0, 99999, 0), "Image too large (100000x1)."},
        {"extreme.exr", withWindow(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), "Image too large (4294967296x4294967296)."},
        {"cut.exr", exr.substr(0, box + 8), "Failed to read image."},
        {"multipart.exr", multipart, "Failed to read image."},
        {"oversized-attribute.exr", oversizedAttribute, "Failed to read image."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.bytes);
        const std::string log = refused(path);
        EXPECT_NE(log.find("Error: '" + path + "': " + c.message), std::string::npos) << log;
    }
    EXPECT_NE(load(dir.write("same.exr", withWindow(0, 0, 1, 0))), nullptr);
}

// The decoder reads fixed-size values and channel lists by their own layout,
// not by the size the file declares, and FreeImage's stream reports no error
// past the end of the data: a value of another length leaves the decoder
// reading the rest of the header out of step (a channel list read on to the
// end of the data looped for ever). The header check refuses such values.
TEST_F(ImageLoad, OpenExrHeaderCheckRefusesValuesTheDecoderWouldReadOutOfStep) {
    const std::string exr = zel::test::readFile(dir.save("good.exr", rgbFloat(), FIF_EXR));
    ASSERT_TRUE(zel::graphics::readExrSize(exr.data(), exr.size()).valid);
    // Where the value of attribute `name` of `type` starts, past its declared size.
    auto valueOf = [&](const std::string &bytes, const std::string &name, const std::string &type) {
        const std::string key = name + '\0' + type + '\0';
        const size_t at = bytes.find(key);
        return at == std::string::npos ? at : at + key.size() + 4;
    };
    auto declaredSize = [](const std::string &bytes, size_t value) {
        int32_t size = 0;
        std::memcpy(&size, &bytes[value - 4], sizeof size);
        return size;
    };
    const size_t channels = valueOf(exr, "channels", "chlist");
    const size_t compression = valueOf(exr, "compression", "compression");
    ASSERT_NE(channels, std::string::npos);
    ASSERT_NE(compression, std::string::npos);
    const int32_t channelsSize = declaredSize(exr, channels);
    ASSERT_GT(channelsSize, 19);

    std::string unended = exr;  // the list's empty name replaced: it runs past its value
    unended[channels + channelsSize - 1] = 'X';
    std::string shortChannel = exr;  // the first channel cut to 15 bytes, the list padded at its end
    shortChannel.erase(channels + 2 + 15, 1);
    shortChannel.insert(channels + channelsSize - 1, 1, '\0');
    std::string longCompression = exr;  // two bytes declared, one read
    const int32_t two = 2;
    std::memcpy(&longCompression[compression - 4], &two, sizeof two);
    longCompression.insert(compression + 1, 1, '\0');
    std::string emptyCompression = exr;  // no byte declared, one read
    const int32_t zero = 0;
    std::memcpy(&emptyCompression[compression - 4], &zero, sizeof zero);
    emptyCompression.erase(compression, 1);
    // A preview whose pixels fill its value exactly is read as it is.
    auto withPreview = [&](uint32_t width, uint32_t height, size_t pixelBytes) {
        std::string bytes = exr;
        std::string attribute = std::string("preview\0preview\0", 16);
        const int32_t size = static_cast<int32_t>(8 + pixelBytes);
        attribute.append(reinterpret_cast<const char *>(&size), 4);
        attribute.append(reinterpret_cast<const char *>(&width), 4);
        attribute.append(reinterpret_cast<const char *>(&height), 4);
        attribute.append(pixelBytes, '\x7f');
        bytes.insert(8, attribute);
        return bytes;
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"unended channel list", unended, false},
        {"channel shorter than 16 bytes", shortChannel, false},
        {"compression declared 2 bytes", longCompression, false},
        {"compression declared 0 bytes", emptyCompression, false},
        {"preview 2x3 with its 24 pixels", withPreview(2, 3, 24), true},
        {"preview 2x3 with 23 pixels", withPreview(2, 3, 23), false},
        {"preview 65536x65536 with 1 pixel", withPreview(65536, 65536, 4), false},
        {"preview 4294967295x4294967295 with 1 pixel", withPreview(UINT32_MAX, UINT32_MAX, 4), false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zel::graphics::readExrSize(c.bytes.data(), c.bytes.size()).valid, c.valid);
        const std::string path = dir.write("case" + std::to_string(++number) + ".exr", c.bytes);
        if (c.valid)
            EXPECT_NE(load(path), nullptr);
        else
            EXPECT_NE(refused(path).find("Error: '" + path + "': Failed to read image."), std::string::npos);
    }
}

TEST_F(ImageLoad, ModuleDetails) {
    EXPECT_STREQ(ZelImageGet__moduleDetails,
                 "{\"title\":\"ZelImageGet\",\"dependencies\":[\"ZelImage\",\"ZelUrlFetch\",\"FreeImage\"]}");
}

}  // namespace
