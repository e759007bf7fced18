#include "graphics/TiffHeader.h"

#include <cstdint>

namespace zel::graphics {

namespace {

constexpr uint16_t bitsPerSampleTag = 258, planarConfigurationTag = 284;
constexpr uint16_t shortType = 3, longType = 4;
constexpr size_t entryLength = 12;

// Reads integers in the byte order the file declares.
struct Reader {
    const unsigned char *bytes;
    size_t length;
    bool littleEndian;

    bool has(size_t at, size_t count) const { return at <= length && count <= length - at; }
    uint32_t read(size_t at, size_t count) const
    {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= uint32_t(bytes[at + (littleEndian ? i : count - 1 - i)]) << (8 * i);
        return value;
    }
};

}  // namespace

TiffLayout readTiffLayout(const void *data, size_t length)
{
    TiffLayout layout;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || length < 8) return layout;
    Reader file{bytes, length, bytes[0] == 'I'};
    if (!((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')) || file.read(2, 2) != 42)
        return layout;
    const size_t directory = file.read(4, 4);
    if (!file.has(directory, 2)) return layout;
    const size_t entries = file.read(directory, 2);
    if (!file.has(directory + 2, entries * entryLength)) return layout;
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * entryLength;
        const uint32_t tag = file.read(entry, 2), type = file.read(entry + 2, 2), count = file.read(entry + 4, 4);
        if ((type != shortType && type != longType) || count == 0) continue;
        const size_t size = type == shortType ? 2 : 4;
        // The value is in the entry when it fits in four bytes; else the
        // entry holds its offset. Only the first value is read. An entry
        // pointing outside the file is passed over, as the decoder does.
        size_t at = entry + 8;
        if (count * size > 4) {
            at = file.read(entry + 8, 4);
            if (!file.has(at, size)) continue;
        }
        if (tag == bitsPerSampleTag) layout.bitsPerSample = file.read(at, size);
        if (tag == planarConfigurationTag) layout.separatePlanes = file.read(at, size) == 2;
    }
    layout.valid = true;
    return layout;
}

}  // namespace zel::graphics
