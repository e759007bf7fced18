// libFuzzer target over the image decode path: whatever the bytes, decoding
// gives a bitmap of one of the layouts or a logged refusal, never a
// crash, an out-of-bounds read or an allocation beyond the size limit.
#include <cstddef>
#include <cstdint>

#include "graphics/ZelImageGet.h"
#include "log/ZelLog.h"

namespace {
// Small enough that a refused size never allocates much.
constexpr unsigned kMaximumSize = 2048;

// Floats for the luminance, RGB and RGBA layouts; bytes for BGRA.
unsigned bytesPerPixel(GLenum format)
{
    return format == GL_LUMINANCE ? 4 : format == GL_RGB ? 12 : format == GL_RGBA ? 16 : 4;
}
}  // namespace

// Refused inputs are logged; millions of log lines would be most of the work.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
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
