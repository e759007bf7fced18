#include "runtime/AddressInUse.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace zel::runtime {

bool ipcAddressIsInUse(const char *address)
{
    constexpr std::string_view scheme = "ipc://";
    if (!address || std::string_view(address).substr(0, scheme.size()) != scheme)
        return false;
    const char *path = address + scheme.size();
    // Abstract names are refused by the kernel when taken; a path too long
    // for a socket address cannot be bound at all.
    sockaddr_un peer{};
    if (path[0] == '@' || path[0] == '\0' || std::strlen(path) >= sizeof peer.sun_path)
        return false;
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;

    // A non-blocking connect to a Unix socket answers at once: accepted,
    // refused (a stale file), or would block (a listener whose backlog is
    // full). A socket we may not even connect to is left alone too.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    peer.sun_family = AF_UNIX;
    std::memcpy(peer.sun_path, path, std::strlen(path) + 1);
    int result;
    do {
        result = connect(probe, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    const bool inUse = result == 0 || errno == EAGAIN || errno == EINPROGRESS || errno == EACCES || errno == EPERM;
    close(probe);
    return inUse;
}

}  // namespace zel::runtime
