#pragma once
// A Unix stream socket bound to a path, as a process serving an ipc:// address
// would leave it. Closed without unlinking, it leaves a stale socket file.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zel::test {

// A socket bound to `path` (listening when asked); -1 when it could not be
// made, bound or put to listening, or the path does not fit an address.
inline int bindUnixSocket(const std::string &path, bool listening = false)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || (listening && listen(fd, 4) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zel::test
