#pragma once
// The size an OpenEXR file declares, read from its header by our own code
// before the file is handed to the decoder: a data window that is inverted
// or larger than a texture is refused here, since the decoder would spend
// minutes (or gigabytes) on it.
#include <cstddef>
#include <cstdint>

namespace zel::graphics {

struct ExrSize {
    bool valid = false;      // a single-part header with a well-formed data window
    int64_t width = 0, height = 0;
};

// Reads the data window of the first header of an OpenEXR file in memory.
// Not valid when the bytes are not an OpenEXR file, the header is cut short,
// malformed or declares an attribute larger than the file, a value whose
// declared size differs from what the decoder will read (fixed-size types,
// channel lists, previews), the file has several parts, or the window is
// missing or inverted.
ExrSize readExrSize(const void *data, size_t length);

}  // namespace zel::graphics
