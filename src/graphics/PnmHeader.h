#pragma once
// The size a PNM file (PBM, PGM, PPM; text or binary) declares, read by our
// own code before the file is handed to the decoder: the decoder reads each
// number into an int with no check, so a number of many digits wraps around
// (the width 99...965, of 32 digits, becomes -35) and the decode then writes
// outside the bitmap it allocated.
#include <cstddef>
#include <cstdint>

namespace zel::graphics {

struct PnmSize {
    bool valid = false;  // "P1" to "P6" followed by two numbers
    // As written, up to a ceiling far above any image size (larger numbers
    // are given as the ceiling).
    uint64_t width = 0, height = 0;
};

// Reads the magic number and the first two numbers of a PNM file in memory,
// the way the decoder finds them: any bytes that are not digits are passed
// over, "#" starts a comment that runs to the next line feed, and the byte
// that ends a number goes with it.
PnmSize readPnmSize(const void *data, size_t length);

}  // namespace zel::graphics
