// The default source's probe: does anything accept connections at the
// tracking service's address? Interrupted by the listener's stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "leap/FrameSources.h"

namespace zel::leap {

bool probeService(SourceContext &context, const std::string &host, int port, std::chrono::milliseconds limit)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric forms only, so no name lookup can block; a host name makes getaddrinfo fail and the
    // probe answer false.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0 || !addresses)
        return false;
    bool answered = false;
    // Only the first address returned is tried.
    const int fd = ::socket(addresses->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        if (::connect(fd, addresses->ai_addr, addresses->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {context.stopDescriptor(), POLLIN, 0}};
            // A readable stop descriptor also ends the poll, but answered then stays false unless
            // the socket is writable too; writable means the connect finished, and SO_ERROR tells
            // whether it succeeded.
            if (::poll(fds, 2, static_cast<int>(limit.count())) > 0 && (fds[0].revents & POLLOUT)) {
                int error = 0;
                socklen_t length = sizeof error;
                answered = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
    return answered;
}

}  // namespace zel::leap
