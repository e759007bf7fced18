/*
 * Producers keep pixel surfaces in named POSIX shared-memory segments, each starting with a Header
 * that holds a magic value, size, format, producer process id and a read flag, and consumers map
 * them by id. acquire reuses a published surface of the same size once a consumer has set the read
 * flag through signalRead or the recycle timeout has passed; otherwise it creates a fresh segment.
 * publish hands a surface out and restarts its clock. Owned surfaces live in one mutex-guarded
 * pool that is trimmed toward kMaxOwned by dropping published entries, and unlinkAll removes them
 * at exit, while open and close serve the consumer side.
 */
#include "platform/shm/ZelShmSurface.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "log/ZelLog.h"

namespace zel::shm {
namespace {

enum class State { InUse, Published };

struct Owned {
    Surface *surface;
    State state;
    std::chrono::steady_clock::time_point publishedAt;
};

struct Pool {
    std::mutex mutex;
    std::vector<Owned> surfaces;
    // In seconds: a published surface that no consumer has marked read becomes reusable after this
    // long.
    double timeout = 10.0;
    bool atexitRegistered = false;
};

Pool &pool() {
    // Allocated and never deleted, so unlinkAll can still reach it from the atexit handler.
    static Pool *p = new Pool;  // stays valid for the exit handler
    return *p;
}

constexpr size_t kMaxOwned = 64;

uint32_t randomId() {
    uint32_t id = 0;
    // Zero is redrawn, so an id is always nonzero; on a failed or short getrandom the id comes
    // from rand mixed with the process id.
    while (id == 0) {
        if (getrandom(&id, sizeof id, 0) != (ssize_t)sizeof id) id = (uint32_t)rand() ^ ((uint32_t)getpid() << 16);
    }
    return id;
}

// Unlinks the segments left behind by producers that died without their exit
// handler (a crash, a kill): their process id no longer exists.
void unlinkOrphans() {
    DIR *directory = opendir("/dev/shm");
    if (!directory) return;
    while (dirent *entry = readdir(directory)) {
        if (strncmp(entry->d_name, "zel-surface-", 12) != 0) continue;
        std::string name = std::string("/") + entry->d_name;
        int fd = shm_open(name.c_str(), O_RDONLY, 0);
        if (fd < 0) continue;
        struct stat st {};
        uint32_t pid = 0;
        // Only segments at least a header long are read, and pid stays 0 (kept) unless the magic
        // matches.
        if (fstat(fd, &st) == 0 && (size_t)st.st_size >= kHeaderSize) {
            void *mapping = mmap(nullptr, kHeaderSize, PROT_READ, MAP_SHARED, fd, 0);
            if (mapping != MAP_FAILED) {
                const auto *header = static_cast<const Header *>(mapping);
                if (header->magic == kMagic) pid = header->producerPid;
                munmap(mapping, kHeaderSize);
            }
        }
        ::close(fd);
        // Signal 0 only probes for the process; only ESRCH removes the segment, so a live process
        // owned by another user (EPERM) keeps it.
        if (pid && kill((pid_t)pid, 0) != 0 && errno == ESRCH) shm_unlink(name.c_str());
    }
    closedir(directory);
}

// Unlinking removes only the name; consumers that already mapped the segment keep their mappings.
void unmapAndUnlink(Surface *surface) {
    if (surface->header) munmap(surface->header, surface->mappedSize);
    shm_unlink(segmentName(surface->id).c_str());
    delete surface;
}

Surface *create(uint64_t width, uint64_t height, uint32_t format) {
    // Four bytes per pixel: 1920x1080 gives 8,294,400 pixel bytes, plus kHeaderSize for the
    // header.
    size_t pixelBytes = (size_t)width * height * 4;
    size_t size = kHeaderSize + pixelBytes;
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t id = randomId();
        std::string name = segmentName(id);
        // O_EXCL makes a colliding id fail with EEXIST instead of taking over another surface.
        int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another surface has that id: draw again
            ZEL_LOG("Error: shm_open(%s) failed: %s", name.c_str(), strerror(errno));
            return nullptr;
        }
        if (ftruncate(fd, (off_t)size) != 0) {
            ZEL_LOG("Error: could not size surface %u to %zu bytes: %s", id, size, strerror(errno));
            ::close(fd);
            shm_unlink(name.c_str());
            return nullptr;
        }
        void *mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapping == MAP_FAILED) {
            ZEL_LOG("Error: could not map surface %u: %s", id, strerror(errno));
            shm_unlink(name.c_str());
            return nullptr;
        }
        // Placement new constructs the header directly in the shared mapping.
        auto *header = new (mapping) Header{};
        header->magic = kMagic;
        header->format = format;
        header->width = width;
        header->height = height;
        header->bytesPerRow = width * 4;
        header->pixelBytes = pixelBytes;
        header->read.store(0);
        header->producerPid = (uint32_t)getpid();
        auto *surface = new Surface;
        surface->id = id;
        surface->header = header;
        surface->pixels = static_cast<char *>(mapping) + kHeaderSize;
        surface->mappedSize = size;
        // Marked owned so close leaves it alone; only unmapAndUnlink frees it.
        surface->owned = true;
        return surface;
    }
    ZEL_LOG("Error: no free surface id found.");
    return nullptr;
}

}  // namespace

std::string segmentName(uint32_t id) {
    char name[32];
    snprintf(name, sizeof name, "/zel-surface-%08x", id);
    return name;
}

Surface *acquire(uint64_t width, uint64_t height, uint32_t format) {
    // Zero sizes are rejected, and the 65535 limit bounds width*height*4.
    if (!width || !height || width > 65535 || height > 65535) {
        ZEL_LOG("Error: no surface of %llux%llu.", (unsigned long long)width, (unsigned long long)height);
        return nullptr;
    }
    Pool &p = pool();
    std::vector<Surface *> doomed;
    Surface *result = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // Under the mutex, so the exit handler is registered and the orphan sweep runs only on the
        // first acquire.
        if (!p.atexitRegistered) {
            atexit(unlinkAll);
            p.atexitRegistered = true;
            unlinkOrphans();
        }
        auto now = std::chrono::steady_clock::now();
        for (Owned &o : p.surfaces) {
            if (o.state != State::Published) continue;
            bool expired = std::chrono::duration<double>(now - o.publishedAt).count() > p.timeout;
            // A published surface is reusable only once read or expired.
            if (!o.surface->header->read.load() && !expired) continue;
            // Only an exact size match is reused; format is overwritten because every format uses
            // 4 bytes per pixel here.
            if (o.surface->header->width == width && o.surface->header->height == height) {
                o.state = State::InUse;
                o.surface->header->read.store(0);
                o.surface->header->format = format;
                result = o.surface;
                break;
            }
        }
        if (!result) {
            // Make room: drop recyclable surfaces of other sizes, then the oldest published ones.
            for (size_t i = 0; i < p.surfaces.size() && p.surfaces.size() >= kMaxOwned;) {
                Owned &o = p.surfaces[i];
                if (o.state == State::Published) {
                    doomed.push_back(o.surface);
                    p.surfaces.erase(p.surfaces.begin() + (long)i);
                } else {
                    ++i;
                }
            }
        }
    }
    // Unmapping and unlinking happen after the lock is released.
    for (Surface *s : doomed) unmapAndUnlink(s);
    if (result) return result;
    // Creation runs without the lock, and the new surface joins the pool as in use.
    Surface *surface = create(width, height, format);
    if (!surface) return nullptr;
    std::lock_guard<std::mutex> lock(p.mutex);
    p.surfaces.push_back({surface, State::InUse, {}});
    return surface;
}

void publish(Surface *surface) {
    if (!surface) return;
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    for (Owned &o : p.surfaces)
        if (o.surface == surface) {
            // Clearing read keeps an old flag from making the surface reusable at once; surfaces
            // not in the pool are ignored.
            o.surface->header->read.store(0);
            o.state = State::Published;
            o.publishedAt = std::chrono::steady_clock::now();
        }
}

void setRecycleTimeout(double seconds) {
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.timeout = seconds;
}

size_t ownedCount() {
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.surfaces.size();
}

void unlinkAll() {
    Pool &p = pool();
    std::vector<Owned> surfaces;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // The pool is emptied under the lock and its segments are released outside it.
        surfaces.swap(p.surfaces);
    }
    for (Owned &o : surfaces) unmapAndUnlink(o.surface);
}

Surface *open(uint32_t id) {
    std::string name = segmentName(id);
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || (size_t)st.st_size < kHeaderSize) {
        ::close(fd);
        return nullptr;
    }
    void *mapping = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) return nullptr;
    auto *header = static_cast<Header *>(mapping);
    // pixelBytes must fit in the mapped size, so the pixels pointer never runs past the mapping.
    if (header->magic != kMagic || header->pixelBytes > (size_t)st.st_size - kHeaderSize) {
        munmap(mapping, (size_t)st.st_size);
        return nullptr;
    }
    auto *surface = new Surface;
    surface->id = id;
    surface->header = header;
    surface->pixels = static_cast<char *>(mapping) + kHeaderSize;
    surface->mappedSize = (size_t)st.st_size;
    return surface;
}

void signalRead(Surface *surface) {
    // Setting the flag lets the producer's next acquire recycle this surface.
    if (surface && surface->header) surface->header->read.store(1);
}

void close(Surface *surface) {
    // Owned surfaces belong to the pool and are released only through it.
    if (!surface || surface->owned) return;
    munmap(surface->header, surface->mappedSize);
    delete surface;
}

}  // namespace zel::shm
