#pragma once
// Writes an image that a composition shares with other processes (the JSON of
// its interprocess form: {"ioSurface":ID,"pixelsWide":W,"pixelsHigh":H}) to a
// PNG file.
#include <cstdint>
#include <string>

namespace zel::shm {
struct Header;
}

namespace ctl {

// Whether a shared surface's header, read from memory another process
// writes, describes `wide` x `high` RGBA pixels that fit its pixel bytes, with
// every size product checked for overflow and each side small enough for an
// int.
bool surfaceHasSize(const zel::shm::Header &header, int64_t wide, int64_t high);

// Returns an empty text on success, else what went wrong, for the user. The
// file appears complete or not at all (written beside it, then renamed).
std::string saveInterprocessImage(const std::string &interprocessJson, const std::string &pngPath);

}  // namespace ctl
