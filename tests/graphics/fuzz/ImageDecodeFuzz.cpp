// libFuzzer target over the image decode path: whatever the bytes, decoding
// gives a bitmap of one of the layouts or a logged refusal, never a
// crash, an out-of-bounds read or an allocation beyond the size limit.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> the program writes small files of the
// layouts that take their own paths through the loader (OpenEXR with and
// without alpha, TIFF with integer and float samples) into <dir> and exits.
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/ZelImageGet.h"
#include "log/ZelLog.h"
#include "support/FuzzSeeds.h"
#include "tests/graphics/SampleBitmaps.h"

namespace {
// Small enough that a refused size never allocates much.
constexpr unsigned kMaximumSize = 2048;

// Floats for the luminance, RGB and RGBA layouts; bytes for BGRA.
unsigned bytesPerPixel(GLenum format)
{
    return format == GL_LUMINANCE ? 4 : format == GL_RGB ? 12 : format == GL_RGBA ? 16 : 4;
}

// `bitmap` saved in `format` (then unloaded), as the bytes of the file.
std::string encoded(FIBITMAP *bitmap, FREE_IMAGE_FORMAT format, int flags)
{
    std::string bytes;
    FIMEMORY *memory = FreeImage_OpenMemory();
    if (bitmap && FreeImage_SaveToMemory(format, bitmap, memory, flags)) {
        BYTE *data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(memory, &data, &size)) bytes.assign(reinterpret_cast<const char *>(data), size);
    }
    FreeImage_CloseMemory(memory);
    if (bitmap) FreeImage_Unload(bitmap);
    return bytes;
}

void writeSeeds(const std::string &directory)
{
    using namespace zel::test::bitmaps;
    const struct {
        const char *name;
        FIBITMAP *(*make)();
        FREE_IMAGE_FORMAT format;
        int flags;
    } seeds[] = {
        {"rgba-half.exr", rgbaFloat, FIF_EXR, EXR_DEFAULT},
        {"rgba-float-uncompressed.exr", rgbaFloat, FIF_EXR, EXR_FLOAT | EXR_NONE},
        {"rgb-half.exr", rgbFloat, FIF_EXR, EXR_DEFAULT},
        {"uint16-grey.tif", grey16, FIF_TIFF, TIFF_DEFAULT},
        {"uint32-grey.tif", uint32Grey, FIF_TIFF, TIFF_DEFAULT},
        {"int32-grey.tif", int32Grey, FIF_TIFF, TIFF_DEFAULT},
        {"rgb16.tif", rgb16, FIF_TIFF, TIFF_DEFAULT},
        {"rgba-float.tif", rgbaFloat, FIF_TIFF, TIFF_DEFAULT},
    };
    for (const auto &seed : seeds) {
        const std::string bytes = encoded(seed.make(), seed.format, seed.flags);
        if (bytes.empty()) {
            std::fprintf(stderr, "FreeImage could not write the seed %s\n", seed.name);
            std::abort();
        }
        zel::test::writeSeedFile(directory, seed.name, bytes);
    }
}
}  // namespace

// Refused inputs are logged; millions of log lines would be most of the work.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    zel::test::writeSeedsIfAskedAndExit(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zel::graphics::DecodedImage decoded;
    if (!zel::graphics::decodeImage(data, size, "fuzz-input", kMaximumSize, decoded)) return 0;
    if (decoded.width > kMaximumSize || decoded.height > kMaximumSize || !decoded.pixels) __builtin_trap();
    // Read every byte the upload would read: AddressSanitizer catches a short buffer.
    const volatile uint8_t *bytes = static_cast<const uint8_t *>(decoded.pixels);
    size_t length = (size_t)decoded.width * decoded.height * bytesPerPixel(decoded.format);
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum ^= bytes[i];
    (void)sum;
    return 0;
}
