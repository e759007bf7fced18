#include "graphics/TiffHeader.h"

#include <cstdint>

namespace zel::graphics {

namespace {

constexpr uint16_t bitsPerSampleTag = 258, planarConfigurationTag = 284;
constexpr uint16_t classicVersion = 42, bigVersion = 43;

// The size of one value of each integer field type; 0 for the others
// (rationals, floats, text), which the two fields read here never are.
// The decoder takes either field in any integer type, signed ones included.
size_t integerSize(uint32_t type)
{
    switch (type) {
    case 1: case 6: return 1;     // BYTE, SBYTE
    case 3: case 8: return 2;     // SHORT, SSHORT
    case 4: case 9: return 4;     // LONG, SLONG
    case 16: case 17: return 8;   // LONG8, SLONG8 (BigTIFF)
    default: return 0;
    }
}

// Reads integers in the byte order the file declares.
struct Reader {
    const unsigned char *bytes;
    size_t length;
    bool littleEndian;

    bool has(uint64_t at, uint64_t count) const { return at <= length && count <= length - at; }
    uint64_t read(size_t at, size_t count) const
    {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value |= uint64_t(bytes[at + (littleEndian ? i : count - 1 - i)]) << (8 * i);
        return value;
    }
};

// Where the numbers of a directory sit: classic TIFF counts entries in two
// bytes and gives counts and offsets in four, BigTIFF in eight.
struct Form {
    size_t entryCount, entryLength, count, value;
};
constexpr Form classicForm{2, 12, 4, 4};
constexpr Form bigForm{8, 20, 8, 8};

}  // namespace

TiffLayout readTiffLayout(const void *data, size_t length)
{
    TiffLayout layout;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || length < 8) return layout;
    if (!((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) return layout;
    const Reader file{bytes, length, bytes[0] == 'I'};
    const uint64_t version = file.read(2, 2);
    uint64_t directory;
    Form form;
    if (version == classicVersion) {
        form = classicForm;
        directory = file.read(4, 4);
    } else if (version == bigVersion) {
        // Offsets of eight bytes, then two zero bytes, then the first offset.
        if (length < 16 || file.read(4, 2) != 8 || file.read(6, 2) != 0) return layout;
        form = bigForm;
        directory = file.read(8, 8);
    } else {
        return layout;
    }
    if (!file.has(directory, form.entryCount)) return layout;
    const uint64_t entries = file.read(directory, form.entryCount);
    const uint64_t first = directory + form.entryCount;
    if (entries > (length - first) / form.entryLength) return layout;
    bool bitsSeen = false, planarSeen = false;
    for (uint64_t i = 0; i < entries; ++i) {
        const size_t entry = first + i * form.entryLength;
        const uint64_t tag = file.read(entry, 2), count = file.read(entry + 4, form.count);
        const size_t size = integerSize(uint32_t(file.read(entry + 2, 2)));
        if (tag != bitsPerSampleTag && tag != planarConfigurationTag) continue;
        if (size == 0 || count == 0) continue;
        // The value is in the entry when it fits there; else the entry holds
        // its offset. Only the first value is read. An entry pointing outside
        // the file is passed over, as the decoder does.
        uint64_t at = entry + 4 + form.count;
        if (count > form.value / size) {
            at = file.read(at, form.value);
            if (!file.has(at, size)) continue;
        }
        // A field given twice counts as the decoder counts it: the first time.
        const uint64_t value = file.read(at, size);
        if (tag == bitsPerSampleTag && !bitsSeen) {
            layout.bitsPerSample = unsigned(value);
            bitsSeen = true;
        } else if (tag == planarConfigurationTag && !planarSeen) {
            layout.separatePlanes = value == 2;
            planarSeen = true;
        }
    }
    layout.valid = true;
    return layout;
}

}  // namespace zel::graphics
