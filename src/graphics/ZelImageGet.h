#pragma once
// Image loading: the bytes behind a URL or file path, decoded with FreeImage
// and uploaded as a texture-backed image. There is no cache: every call
// fetches, decodes and uploads again.
#include <cstddef>
#include <vector>

#include "graphics/ZelImage.h"
#include "platform/ZelExport.h"

struct FIBITMAP;

// Initialises FreeImage with its built-in plug-ins only; runs once at load.
ZEL_EXPORT void ZelImageGet_init(void);
// A new image (count 0) from the content behind `url`, or null (logged,
// except for an empty URL and a failed fetch, which the fetcher logs).
ZEL_EXPORT ZelImage ZelImage_get(const char *url);
ZEL_EXPORT const char ZelImageGet__moduleDetails[];

namespace zel::graphics {

// A decoded bitmap in one of the layouts a texture is made from: one 32-bit
// float per pixel (GL_LUMINANCE), three 32-bit floats (GL_RGB), four 32-bit
// floats with alpha (GL_RGBA, from floating-point RGBA files), or four bytes
// blue, green, red, alpha (GL_BGRA). Rows lie end to end, bottom row first.
class DecodedImage {
public:
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage &) = delete;
    DecodedImage &operator=(const DecodedImage &) = delete;

    const void *pixels = nullptr;
    GLenum format = 0;
    ZelImageColorDepth depth = ZelImageColorDepth_8bpc;
    unsigned width = 0, height = 0;

private:
    friend bool decodeImage(const void *, size_t, const char *, unsigned, DecodedImage &);
    FIBITMAP *bitmap_ = nullptr;
    std::vector<float> narrowed_;  // 64-bit float samples narrowed to 32 bits
};

// Decodes an image file held in memory. `url` names it in log messages.
// Images wider or higher than `maximumSize` are refused (from the header
// alone where the codec can read just the header). False (logged) on failure.
bool decodeImage(const void *data, size_t length, const char *url, unsigned maximumSize, DecodedImage &decoded);

}  // namespace zel::graphics
