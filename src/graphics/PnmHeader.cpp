#include "graphics/PnmHeader.h"

namespace zel::graphics {

namespace {

constexpr uint64_t ceiling = uint64_t(1) << 40;

// The next number from `at`, or false when the bytes end first. As in the
// codec, a comment ends at a line feed only, and the byte that ends a number
// is taken with it (so a "#" right after a number starts no comment).
bool readNumber(const unsigned char *bytes, size_t length, size_t &at, uint64_t &number)
{
    for (;;) {
        if (at >= length) return false;
        if (bytes[at] == '#') {
            while (at < length && bytes[at] != '\n') ++at;
            continue;
        }
        if (bytes[at] >= '0' && bytes[at] <= '9') break;
        ++at;
    }
    number = 0;
    for (; at < length && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
        number = number >= ceiling ? ceiling : number * 10 + (bytes[at] - '0');
    ++at;
    if (number > ceiling) number = ceiling;
    return true;
}

}  // namespace

PnmSize readPnmSize(const void *data, size_t length)
{
    PnmSize size;
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes || length < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') return size;
    size_t at = 2;
    if (!readNumber(bytes, length, at, size.width) || !readNumber(bytes, length, at, size.height)) return size;
    size.valid = true;
    return size;
}

}  // namespace zel::graphics
