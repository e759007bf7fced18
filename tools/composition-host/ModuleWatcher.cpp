/*
 * Turns three sources into one wake: a stop pipe, a process-wide SIGHUP pipe, and inotify events
 * on the module's folder. The folder is watched rather than the file, so a rename over the module
 * or an unlink followed by a rewrite is still seen, and events are filtered by file name. wait()
 * polls all three; an event naming the module records the file's stat and sets a look `settle_`
 * later. The look answers Changed only when the file exists and its stat is unchanged; otherwise
 * the look is pushed back.
 */
#include "ModuleWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>

#include "log/ZelLog.h"

namespace zel::host {

namespace {

// SIGHUP reaches the watcher through a pipe: the handler only writes a byte.
int hangupPipe[2] = {-1, -1};

// Only write() runs here, and errno is restored because the interrupted code may read it. On a
// full pipe the write fails, but a byte already pending wakes the watcher anyway.
void onHangup(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(hangupPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void catchHangup()
{
    // Only the first successful call makes the pipe. If pipe2 fails, no handler is installed and
    // SIGHUP keeps its default action.
    if (hangupPipe[0] >= 0) return;
    if (pipe2(hangupPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onHangup;
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
}

namespace {

// Reads until the non-blocking pipe is empty, so several SIGHUPs before a wake collapse into one
// Hangup.
void drain(int fd)
{
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// A default FileState means "missing". The inode counts, so a file renamed over the module with
// the same size and time still differs.
struct FileState {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileState &other) const
    {
        return exists == other.exists && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState stateOf(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_ino, info.st_size, info.st_mtim};
}

}  // namespace

ModuleWatcher::ModuleWatcher(std::string path, std::chrono::milliseconds settle) : settle_(settle)
{
    const size_t slash = path.rfind('/');
    // "build/m.so" gives "build" and "m.so"; "/m.so" gives "/" and "m.so"; "m.so" gives "." and
    // "m.so".
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    catchHangup();
    if (pipe2(stopPipe_, O_NONBLOCK | O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0)
        watch_ = inotify_add_watch(inotify_, folder_.c_str(),
                                   IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                       IN_ATTRIB);
    // `watch_` is also still -1 when inotify_init1 failed, and errno then comes from that call.
    if (watch_ < 0)
        ZEL_LOG("Cannot watch the folder '%s' (%s): the composition is replaced only on SIGHUP.", folder_.c_str(),
                std::strerror(errno));
}

ModuleWatcher::~ModuleWatcher()
{
    if (inotify_ >= 0) close(inotify_);
    for (int fd : stopPipe_)
        if (fd >= 0) close(fd);
}

void ModuleWatcher::stop()
{
    const char byte = 1;
    if (stopPipe_[1] < 0) return;
    // The byte is never read, so the stop pipe stays readable.
    [[maybe_unused]] ssize_t written = write(stopPipe_[1], &byte, 1);
}

// Reads the pending events; true when one of them is about the module's name.
bool ModuleWatcher::eventsNameModule()
{
    bool named = false;
    // Reads until the non-blocking descriptor is empty. Each record is a header plus `len` name
    // bytes, and `len` is zero for events about the folder itself.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len && name_ == event->name) named = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return named;
}

ModuleWatcher::Wake ModuleWatcher::wait()
{
    using Clock = std::chrono::steady_clock;
    const std::string path = folder_ + "/" + name_;
    // Set while a change to the module settles: the file must keep its state
    // from one look to the next, `settle_` apart; events about other files in
    // the folder do not put the look off.
    std::optional<Clock::time_point> look;
    FileState last;
    for (;;) {
        pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {hangupPipe[0], POLLIN, 0}, {inotify_, POLLIN, 0}};
        // With no look pending, poll blocks until a descriptor is ready.
        int timeout = -1;
        if (look)
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*look - Clock::now()).count()));
        const int ready = poll(fds, 3, timeout);
        // EINTR only loops again; any other poll failure ends watching as Stopped.
        if (ready < 0 && errno != EINTR) return Wake::Stopped;
        if (fds[0].revents) return Wake::Stopped;
        if (fds[1].revents) {
            drain(hangupPipe[0]);
            return Wake::Hangup;
        }
        // Every event naming the module restarts the settle, so a file still being written keeps
        // putting the look off.
        if (fds[2].revents && eventsNameModule()) {
            last = stateOf(path);
            look = Clock::now() + settle_;
            continue;
        }
        // With `settle_` at 300 ms, a build written at t=0 is looked at at 300 ms. An identical
        // stat answers Changed; a missing or altered file is looked at again 300 ms later.
        if (look && Clock::now() >= *look) {
            const FileState now = stateOf(path);
            if (now.exists && now == last) return Wake::Changed;
            last = now;
            look = Clock::now() + settle_;
        }
    }
}

}  // namespace zel::host
