#pragma once
// Writes an image that a composition shares with other processes (the JSON of
// its interprocess form: {"ioSurface":ID,"pixelsWide":W,"pixelsHigh":H}) to a
// PNG file.
#include <string>

namespace ctl {

// Returns an empty text on success, else what went wrong, for the user.
std::string saveInterprocessImage(const std::string &interprocessJson, const std::string &pngPath);

}  // namespace ctl
