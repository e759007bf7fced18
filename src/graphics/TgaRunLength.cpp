#include "graphics/TgaRunLength.h"

#include <algorithm>
#include <cstring>

namespace zel::graphics {

TgaExpansion expandRunLengthTga(const void *data, size_t length, unsigned maximumSize)
{
    TgaExpansion expansion;
    constexpr size_t headerSize = 18;
    if (!data || length < headerSize) return expansion;
    const auto *bytes = static_cast<const unsigned char *>(data);
    const unsigned imageType = bytes[2];
    if (imageType != 9 && imageType != 10 && imageType != 11) return expansion;
    expansion.runLength = true;

    const unsigned width = bytes[12] | (bytes[13] << 8), height = bytes[14] | (bytes[15] << 8);
    if (width > maximumSize || height > maximumSize) {
        expansion.refusal = "Image too large (" + std::to_string(width) + "x" + std::to_string(height) + ").";
        return expansion;
    }
    const size_t pixelBytes = (bytes[16] + 7) / 8;
    if (pixelBytes == 0 || pixelBytes > 4) {
        expansion.refusal = "Failed to read image.";
        return expansion;
    }
    // The image ID, then the colour map when the file has one: its entry
    // count (bytes 5 and 6) of whole-byte entries (bits per entry: byte 7).
    const bool hasMap = bytes[1] != 0;
    const size_t mapBytes = hasMap ? size_t(bytes[5] | (bytes[6] << 8)) * ((bytes[7] + 7) / 8) : 0;
    const size_t pixelsStart = headerSize + bytes[0] + mapBytes;
    if (pixelsStart > length) {
        expansion.refusal = "Failed to read image.";
        return expansion;
    }

    std::string &plain = expansion.plain;
    const size_t pixelsSize = size_t(width) * height * pixelBytes;
    plain.reserve(pixelsStart + pixelsSize);
    plain.assign(reinterpret_cast<const char *>(bytes), pixelsStart);
    plain[2] = static_cast<char>(imageType - 8);
    // Without a map, no map fields: the plain path must not look for one.
    if (!hasMap) std::fill(plain.begin() + 3, plain.begin() + 8, '\0');

    size_t at = pixelsStart;
    while (plain.size() - pixelsStart < pixelsSize && at < length) {
        const unsigned packet = bytes[at++];
        const size_t count = (packet & 0x7f) + 1;
        const size_t room = (pixelsSize - (plain.size() - pixelsStart)) / pixelBytes;
        if (packet & 0x80) {
            // One pixel, repeated.
            if (length - at < pixelBytes) break;
            for (size_t i = 0; i < std::min(count, room); ++i)
                plain.append(reinterpret_cast<const char *>(bytes + at), pixelBytes);
            at += pixelBytes;
        } else {
            // Pixels as they are; whole ones only, from a stream cut short.
            const size_t present = std::min(count, (length - at) / pixelBytes);
            plain.append(reinterpret_cast<const char *>(bytes + at), std::min(present, room) * pixelBytes);
            at += count * pixelBytes;
            if (present < count) break;
        }
    }
    plain.resize(pixelsStart + pixelsSize, '\0');
    return expansion;
}

}  // namespace zel::graphics
