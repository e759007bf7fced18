#pragma once
// The sample layout a TIFF file declares, read by our own code before the
// file is handed to the decoder: the decoder stops the whole program (a
// failed assertion) on planes stored apart whose samples are not whole bytes.
#include <cstddef>

namespace zel::graphics {

struct TiffLayout {
    bool valid = false;           // a TIFF (classic or Big) whose first directory could be read
    bool separatePlanes = false;  // PlanarConfiguration 2
    unsigned bitsPerSample = 1;   // the first sample's (TIFF's default is 1)
};

// Reads the first image directory of a TIFF in memory, classic or BigTIFF.
// Not valid when the bytes are not such a file or the directory is cut short.
TiffLayout readTiffLayout(const void *data, size_t length);

}  // namespace zel::graphics
