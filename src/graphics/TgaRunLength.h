#pragma once
// Run-length TGA files (image types 9, 10 and 11) are expanded by our own code
// into the same image stored plainly (types 1, 2 and 3) before the decoder
// sees them: the decoder's run-length path crashes on some packet sequences
// (packets running across many row ends) and on streams cut short, while its
// plain path reads only what the file holds.
#include <cstddef>
#include <string>

namespace zel::graphics {

struct TgaExpansion {
    bool runLength = false;  // a run-length TGA: `plain` or `refusal` is set
    std::string plain;       // the plain TGA file (no footer)
    std::string refusal;     // why the file cannot be read
};

// The header, image ID and colour map are kept; the pixels are the packets
// expanded, a stream cut short being filled with zero bytes, packets past the
// last pixel ignored. A width or height above maximumSize is refused before
// anything is allocated ("Image too large (WxH)."), as is a file whose pixels
// would start past its end.
TgaExpansion expandRunLengthTga(const void *data, size_t length, unsigned maximumSize);

}  // namespace zel::graphics
