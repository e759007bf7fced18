// Image loading: fetch the bytes behind a URL, decode them in memory with
// FreeImage, bring the bitmap to one of four pixel layouts and upload it.
#include "graphics/ZelImageGet.h"

#include <FreeImage.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "gl/ZelGl.h"
#include "graphics/ExrHeader.h"
#include "graphics/GifHeader.h"
#include "graphics/PnmHeader.h"
#include "graphics/TgaRunLength.h"
#include "graphics/TiffHeader.h"
#include "log/ZelLog.h"
#include "type/url/ZelUrl.h"

ZEL_EXPORT const char ZelImageGet__moduleDetails[] =
    "{\"title\":\"ZelImageGet\",\"dependencies\":[\"ZelImage\",\"ZelUrlFetch\",\"FreeImage\"]}";

namespace {

// Every message of the loader names the public entry point, whichever helper logs it.
#define ZEL_IMAGE_GET_LOG(...) ZelLog(__FILE__, __LINE__, "ZelImage_get", __VA_ARGS__)

__attribute__((constructor)) void initAtLoad() { ZelImageGet_init(); }

// Owns a FreeImage bitmap for the length of a scope.
struct BitmapHolder {
    FIBITMAP *bitmap = nullptr;
    explicit BitmapHolder(FIBITMAP *b = nullptr) : bitmap(b) {}
    ~BitmapHolder() { reset(nullptr); }
    void reset(FIBITMAP *b) {
        if (bitmap && bitmap != b) FreeImage_Unload(bitmap);
        bitmap = b;
    }
    FIBITMAP *release() {
        FIBITMAP *b = bitmap;
        bitmap = nullptr;
        return b;
    }
};

// The bitmap as read from the stream with `flags`, rewinding first: the type
// detection and the header-only read leave the stream wherever they stopped.
FIBITMAP *load(FREE_IMAGE_FORMAT format, FIMEMORY *stream, int flags) {
    FreeImage_SeekMemory(stream, 0, SEEK_SET);
    return FreeImage_LoadFromMemory(format, stream, flags);
}

}  // namespace

void ZelImageGet_init(void) {
    // Only the plug-ins built into FreeImage: no plug-in directories are searched.
    FreeImage_Initialise(TRUE);
}

namespace zel::graphics {

namespace {

// What a file's own header, read by our code, says against handing the file
// to its codec; empty when nothing does.
std::string refusalBeforeDecoding(FREE_IMAGE_FORMAT format, const void *data, size_t length, unsigned maximumSize) {
    const auto tooLarge = [maximumSize](long long width, long long height) -> std::string {
        if (width <= maximumSize && height <= maximumSize) return {};
        return "Image too large (" + std::to_string(width) + "x" + std::to_string(height) + ").";
    };
    switch (format) {
    case FIF_EXR: {
        // The codec cannot read its header alone, and hangs on an inverted
        // data window.
        const ExrSize declared = readExrSize(data, length);
        if (!declared.valid) return "Failed to read image.";
        return tooLarge(declared.width, declared.height);
    }
    case FIF_GIF: {
        // The codec's header read gives the screen size, but it allocates the
        // first frame at the size that frame declares.
        const GifSize frame = readGifFirstFrameSize(data, length);
        return frame.valid ? tooLarge(frame.width, frame.height) : std::string();
    }
    case FIF_PBM: case FIF_PBMRAW: case FIF_PGM: case FIF_PGMRAW: case FIF_PPM: case FIF_PPMRAW: {
        // The codec reads the size into ints with no check: a long number
        // wraps around, and the decode writes outside its bitmap.
        const PnmSize size = readPnmSize(data, length);
        return size.valid ? tooLarge(static_cast<long long>(size.width), static_cast<long long>(size.height))
                          : std::string();
    }
    case FIF_TIFF: {
        // The codec fails an assertion, which ends the program, on samples of
        // less than a byte stored as separate planes.
        const TiffLayout layout = readTiffLayout(data, length);
        if (layout.valid && layout.separatePlanes && layout.bitsPerSample % 8 != 0) return "Failed to read image.";
        return {};
    }
    default:
        return {};
    }
}

}  // namespace

DecodedImage::~DecodedImage() {
    if (bitmap_) FreeImage_Unload(bitmap_);
}

bool decodeImage(const void *data, size_t length, const char *url, unsigned maximumSize, DecodedImage &decoded) {
    if (!data || !length || length > UINT32_MAX) {
        ZEL_IMAGE_GET_LOG("Error: '%s': Couldn't determine image type.", url);
        return false;
    }
    // The stream only reads the fetched bytes; FreeImage wants a non-const pointer.
    FIMEMORY *stream = FreeImage_OpenMemory(static_cast<BYTE *>(const_cast<void *>(data)), (DWORD)length);
    if (!stream) {
        ZEL_IMAGE_GET_LOG("Error: '%s': Failed to read image.", url);
        return false;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
    if (format == FIF_UNKNOWN) {
        FreeImage_CloseMemory(stream);
        ZEL_IMAGE_GET_LOG("Error: '%s': Couldn't determine image type.", url);
        return false;
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        FreeImage_CloseMemory(stream);
        ZEL_IMAGE_GET_LOG("Error: '%s': This image type doesn't support reading.", url);
        return false;
    }

    // A run-length TGA is expanded first, and the plain file decoded instead.
    std::string plainTga;
    if (format == FIF_TARGA) {
        TgaExpansion expansion = expandRunLengthTga(data, length, maximumSize);
        if (!expansion.refusal.empty()) {
            FreeImage_CloseMemory(stream);
            ZEL_IMAGE_GET_LOG("Error: '%s': %s", url, expansion.refusal.c_str());
            return false;
        }
        if (expansion.runLength) {
            FreeImage_CloseMemory(stream);
            plainTga = std::move(expansion.plain);
            data = plainTga.data();
            length = plainTga.size();
            stream = FreeImage_OpenMemory(reinterpret_cast<BYTE *>(plainTga.data()), (DWORD)length);
            if (!stream) {
                ZEL_IMAGE_GET_LOG("Error: '%s': Failed to read image.", url);
                return false;
            }
        }
    }

    // A file may declare any size. Where the codec can read the header alone,
    // refuse an image too large for a texture before its pixels are allocated;
    // where the codec mishandles what a header says, our own reading of it
    // comes first.
    const std::string refusal = refusalBeforeDecoding(format, data, length, maximumSize);
    if (!refusal.empty()) {
        FreeImage_CloseMemory(stream);
        ZEL_IMAGE_GET_LOG("Error: '%s': %s", url, refusal.c_str());
        return false;
    }
    if (format != FIF_EXR && FreeImage_FIFSupportsNoPixels(format)) {
        FIBITMAP *header = load(format, stream, FIF_LOAD_NOPIXELS);
        if (!header) {
            FreeImage_CloseMemory(stream);
            ZEL_IMAGE_GET_LOG("Error: '%s': Failed to read image.", url);
            return false;
        }
        unsigned wide = FreeImage_GetWidth(header), high = FreeImage_GetHeight(header);
        FreeImage_Unload(header);
        if (wide > maximumSize || high > maximumSize) {
            FreeImage_CloseMemory(stream);
            ZEL_IMAGE_GET_LOG("Error: '%s': Image too large (%ux%u).", url, wide, high);
            return false;
        }
    }
    BitmapHolder bitmap(load(format, stream, 0));
    FreeImage_CloseMemory(stream);
    if (!bitmap.bitmap) {
        ZEL_IMAGE_GET_LOG("Error: '%s': Failed to read image.", url);
        return false;
    }
    unsigned wide = FreeImage_GetWidth(bitmap.bitmap), high = FreeImage_GetHeight(bitmap.bitmap);
    if (wide > maximumSize || high > maximumSize) {
        ZEL_IMAGE_GET_LOG("Error: '%s': Image too large (%ux%u).", url, wide, high);
        return false;
    }

    FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap.bitmap);
    unsigned bitsPerPixel = FreeImage_GetBPP(bitmap.bitmap);
    FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(bitmap.bitmap);
    unsigned bytesPerPixel;
    if (type == FIT_FLOAT || type == FIT_DOUBLE) {
        decoded.format = GL_LUMINANCE;
        decoded.depth = ZelImageColorDepth_16bpc;
        bytesPerPixel = type == FIT_FLOAT ? 4 : 8;
    } else if (type == FIT_RGB16 || type == FIT_RGBF) {
        bitmap.reset(FreeImage_ConvertToRGBF(bitmap.bitmap));
        decoded.format = GL_RGB;
        decoded.depth = ZelImageColorDepth_16bpc;
        bytesPerPixel = 12;
    } else if (type == FIT_RGBAF) {
        // Floating-point RGBA (most OpenEXR files carry alpha): kept as it is,
        // four floats a pixel, alpha included; the 32-bit conversion below
        // gives nothing for this type.
        decoded.format = GL_RGBA;
        decoded.depth = ZelImageColorDepth_16bpc;
        bytesPerPixel = 16;
    } else {
        // Greyscale integer samples (16-bit, and 32-bit, whose 32 bits per
        // pixel would otherwise pass for 8-bit BGRA bytes): scaled, not
        // clipped, to 8 bits, then to 32 bits.
        const bool integerGrey = (colorType == FIC_MINISBLACK && bitsPerPixel == 16) || type == FIT_UINT32 ||
                                 type == FIT_INT32;
        if (integerGrey) {
            BitmapHolder standard(FreeImage_ConvertToStandardType(bitmap.bitmap, TRUE));
            bitmap.reset(standard.bitmap ? FreeImage_ConvertTo32Bits(standard.bitmap) : nullptr);
        }
        if (bitmap.bitmap && bitsPerPixel != 32 && FreeImage_GetBPP(bitmap.bitmap) != 32)
            bitmap.reset(FreeImage_ConvertTo32Bits(bitmap.bitmap));
        decoded.format = GL_BGRA;
        decoded.depth = ZelImageColorDepth_8bpc;
        bytesPerPixel = 4;
    }

    // The upload reads width x height pixels of the layout with no row
    // padding; anything else (a failed conversion, a bitmap of another
    // sample size) is refused rather than read past its end.
    BYTE *bits = bitmap.bitmap ? FreeImage_GetBits(bitmap.bitmap) : nullptr;
    if (!bits || !wide || !high || FreeImage_GetWidth(bitmap.bitmap) != wide ||
        FreeImage_GetHeight(bitmap.bitmap) != high || FreeImage_GetBPP(bitmap.bitmap) != bytesPerPixel * 8 ||
        FreeImage_GetPitch(bitmap.bitmap) != wide * bytesPerPixel) {
        ZEL_IMAGE_GET_LOG("Error: '%s': Couldn't get pixels from image.", url);
        return false;
    }
    decoded.width = wide;
    decoded.height = high;
    if (type == FIT_DOUBLE) {
        // The luminance layout is uploaded as 32-bit floats: 64-bit samples are
        // narrowed to the nearest float (out-of-range values become infinities).
        const double *samples = reinterpret_cast<const double *>(bits);
        decoded.narrowed_.assign(samples, samples + (size_t)wide * high);
        decoded.pixels = decoded.narrowed_.data();
    } else {
        decoded.pixels = bits;
        decoded.bitmap_ = bitmap.release();
    }
    return true;
}

}  // namespace zel::graphics

ZelImage ZelImage_get(const char *url) {
    if (!url || !*url) return nullptr;
    void *data = nullptr;
    unsigned int length = 0;
    if (!ZelUrl_fetch(url, &data, &length)) return nullptr;
    GLint maximum = zel::gl::maxTextureSize();
    unsigned maximumSize = std::min<unsigned>(maximum > 0 ? (unsigned)maximum : 65535u, 65535u);
    ZelImage image = nullptr;
    {
        zel::graphics::DecodedImage decoded;
        if (zel::graphics::decodeImage(data, length, url, maximumSize, decoded))
            image = ZelImage_makeFromBuffer(decoded.pixels, decoded.format, decoded.width, decoded.height,
                                            decoded.depth);
    }
    free(data);
    return image;
}
