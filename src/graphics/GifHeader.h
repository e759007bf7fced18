#pragma once
// The size of the first frame a GIF file declares, read by our own code
// before the file is handed to the decoder: the decoder allocates that frame
// at its declared size (up to 65535x65535) whatever the screen size in the
// file's header says, so a file of a few hundred bytes could make it
// allocate gigabytes.
#include <cstddef>

namespace zel::graphics {

struct GifSize {
    bool valid = false;  // the file reaches its first image descriptor
    unsigned width = 0, height = 0;
};

// Walks the blocks of a GIF file in memory (header, screen descriptor and its
// colour table, extensions; stray bytes are passed over) to its first image
// descriptor. Not valid when the bytes are not a GIF file, or it is cut short
// or ends before any frame.
GifSize readGifFirstFrameSize(const void *data, size_t length);

}  // namespace zel::graphics
