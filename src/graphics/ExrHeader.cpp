#include "graphics/ExrHeader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zel::graphics {

namespace {

constexpr unsigned char magic[4] = {0x76, 0x2f, 0x31, 0x01};
constexpr uint32_t multipartFlag = 0x1000;
// Attribute names and type names are at most 255 bytes (31 in older files).
constexpr size_t maximumNameLength = 255;

int32_t readInt32(const unsigned char *p)
{
    uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// A zero-terminated name at `at`, moving `at` past it; false when cut short or too long.
bool readName(const unsigned char *bytes, size_t length, size_t &at, std::string_view &name)
{
    const size_t limit = std::min(length, at + maximumNameLength + 1);
    for (size_t end = at; end < limit; ++end)
        if (bytes[end] == 0) {
            name = std::string_view(reinterpret_cast<const char *>(bytes + at), end - at);
            at = end + 1;
            return true;
        }
    return false;
}

// The value size of the attribute types the decoder reads at a fixed length,
// whatever size the file declares for them; 0 for other types.
size_t fixedValueSize(std::string_view type)
{
    static constexpr struct {
        std::string_view type;
        size_t size;
    } fixed[] = {
        {"box2i", 16}, {"box2f", 16},  {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
        {"double", 8}, {"envmap", 1},  {"float", 4},           {"int", 4},         {"keycode", 28},
        {"lineOrder", 1}, {"m33f", 36}, {"m33d", 72},          {"m44f", 64},       {"m44d", 128},
        {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},     {"v2i", 8},         {"v2f", 8},
        {"v2d", 16},   {"v3i", 12},    {"v3f", 12},            {"v3d", 24},
    };
    for (const auto &f : fixed)
        if (f.type == type) return f.size;
    return 0;
}

// True when a channel list value (named channels of 16 bytes each, then an
// empty name) ends exactly where its declared size does. The decoder reads a
// channel list up to its empty name whatever its size says, and FreeImage's
// stream reports no error past the end of the data: a list not ended within
// its value runs the decoder on past it, and at the end of the file it loops
// for ever.
bool channelListFits(const unsigned char *value, size_t size)
{
    size_t at = 0;
    std::string_view name;
    while (readName(value, size, at, name)) {
        if (name.empty()) return at == size;
        if (size - at < 16) return false;
        at += 16;
    }
    return false;
}

// True when a preview value holds exactly the width x height RGBA pixels its
// first 8 bytes declare (the decoder allocates them before reading).
bool previewFits(const unsigned char *value, size_t size)
{
    if (size < 8) return false;
    const uint64_t width = static_cast<uint32_t>(readInt32(value)), height = static_cast<uint32_t>(readInt32(value + 4));
    const uint64_t bytes = size - 8, pixels = bytes / 4;
    if (bytes % 4 != 0) return false;
    return width == 0 || height == 0 ? pixels == 0 : pixels % width == 0 && pixels / width == height;
}

}  // namespace

ExrSize readExrSize(const void *data, size_t length)
{
    ExrSize size;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || length < 8 || std::memcmp(bytes, magic, sizeof magic) != 0) return size;
    if (static_cast<uint32_t>(readInt32(bytes + 4)) & multipartFlag) return size;
    size_t at = 8;
    while (at < length && bytes[at] != 0) {
        std::string_view name, type;
        if (!readName(bytes, length, at, name) || !readName(bytes, length, at, type) || length - at < 4)
            return size;
        const int32_t valueSize = readInt32(bytes + at);
        at += 4;
        if (valueSize < 0 || length - at < static_cast<size_t>(valueSize)) return size;
        // The decoder reads these types by their own layout, not by the size
        // declared: a value of another length would leave it reading the rest
        // of the header out of step with the attributes.
        const size_t fixed = fixedValueSize(type);
        if (fixed && static_cast<size_t>(valueSize) != fixed) return size;
        if (type == "chlist" && !channelListFits(bytes + at, static_cast<size_t>(valueSize))) return size;
        if (type == "preview" && !previewFits(bytes + at, static_cast<size_t>(valueSize))) return size;
        if (name == "dataWindow") {
            if (type != "box2i" || valueSize != 16) return size;
            const int64_t xMin = readInt32(bytes + at), yMin = readInt32(bytes + at + 4);
            const int64_t xMax = readInt32(bytes + at + 8), yMax = readInt32(bytes + at + 12);
            if (xMax < xMin || yMax < yMin) return size;
            size.width = xMax - xMin + 1;
            size.height = yMax - yMin + 1;
        }
        at += static_cast<size_t>(valueSize);
    }
    // The whole header must lie in the file: the decoder allocates every
    // attribute at the size it declares, true or not.
    size.valid = at < length && size.width > 0;
    return size;
}

}  // namespace zel::graphics
