#include "graphics/GifHeader.h"

#include <cstring>

namespace zel::graphics {

namespace {

constexpr unsigned char extensionIntroducer = 0x21;
constexpr unsigned char imageSeparator = 0x2c;
constexpr size_t headerLength = 6, screenDescriptorLength = 7;

unsigned readUint16(const unsigned char *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// Bytes of the colour table that a descriptor's flags announce (0 when none).
size_t colourTableLength(unsigned char flags) { return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0; }

}  // namespace

GifSize readGifFirstFrameSize(const void *data, size_t length)
{
    GifSize size;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || length < headerLength + screenDescriptorLength ||
        (std::memcmp(bytes, "GIF87a", headerLength) != 0 && std::memcmp(bytes, "GIF89a", headerLength) != 0))
        return size;
    size_t at = headerLength + screenDescriptorLength + colourTableLength(bytes[headerLength + 4]);
    while (at < length) {
        if (bytes[at] == imageSeparator) {
            // Separator, left, top, width, height, flags.
            if (length - at < 10) return size;
            size.width = readUint16(bytes + at + 5);
            size.height = readUint16(bytes + at + 7);
            size.valid = true;
            return size;
        }
        if (bytes[at] != extensionIntroducer) {
            // A stray byte: read on past it, so that no frame further on
            // reaches the decoder unchecked.
            ++at;
            continue;
        }
        if (length - at < 2) return size;
        // Introducer, label, then data sub-blocks (each its length, then its
        // bytes) up to an empty one.
        at += 2;
        while (at < length && bytes[at] != 0) at += size_t(bytes[at]) + 1;
        ++at;
    }
    return size;
}

}  // namespace zel::graphics
