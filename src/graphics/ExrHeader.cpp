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
