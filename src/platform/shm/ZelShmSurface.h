#pragma once
// Pixel surfaces shared between processes through POSIX shared memory.
//
// Each surface is a segment named "/zel-surface-XXXXXXXX" (its 32-bit id in
// hexadecimal), made with O_EXCL and mode 0600, so the id is unique across
// the processes of the machine. A segment starts with a header (size, format
// and an atomic "read" flag) followed by the pixel rows, bottom row first.
//
// The exporting process keeps a pool of its segments: a published surface is
// recycled once a receiver has set its read flag, or after a time-out, and
// every segment of the process is unlinked when it exits.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::shm {

constexpr uint32_t kMagic = 0x5a454c53;  // "ZELS"

struct Header {
    uint32_t magic;
    uint32_t format;       // GL format of the pixels (GL_RGBA)
    uint64_t width;
    uint64_t height;
    uint64_t bytesPerRow;
    uint64_t pixelBytes;   // bytes of pixel data after the header
    std::atomic<uint32_t> read;  // set to 1 by the receiver when it has read the pixels
    uint32_t producerPid;
};
constexpr size_t kHeaderSize = 64;
static_assert(sizeof(Header) <= kHeaderSize);

// The segment name of a surface id.
std::string segmentName(uint32_t id);

// A mapped segment: the exporter's own, or one opened by id in a receiver.
struct Surface {
    uint32_t id = 0;
    Header *header = nullptr;
    void *pixels = nullptr;
    size_t mappedSize = 0;
    bool owned = false;  // made by this process (pooled)
};

// Exporter side. A surface of the given size (4 bytes per pixel) for this
// process to fill, taken from the pool or newly made; null on failure (logged).
Surface *acquire(uint64_t width, uint64_t height, uint32_t format);
// Hands the filled surface over to receivers; the pool may recycle it once it
// has been read or after the time-out.
void publish(Surface *surface);
// Seconds after which an unread published surface is recycled.
void setRecycleTimeout(double seconds);
// Number of segments this process currently owns.
size_t ownedCount();
// Unlinks and unmaps every segment this process owns (also done at exit).
void unlinkAll();

// Receiver side. Maps the surface `id`; null when it does not exist or is not a surface.
Surface *open(uint32_t id);
// Sets the read flag, telling the producer the pixels have been read.
void signalRead(Surface *surface);
// Unmaps a surface opened with open().
void close(Surface *surface);

}  // namespace zel::shm
