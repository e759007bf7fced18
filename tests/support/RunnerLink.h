#pragma once
// The runner's side of the control and telemetry links, for tests and
// benchmarks that drive a composition program over ZeroMQ: message frames as
// strings (frame 0 the 4-byte message type, then the parts), whole multipart
// messages sent and received, request and subscriber sockets, the stop
// request, and a private folder for the ipc:// socket files.
#include <stdlib.h>
#include <zmq.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

using Frames = std::vector<std::string>;

inline std::string intFrame(int value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }
inline std::string boolFrame(bool value) { return std::string(1, value ? '\1' : '\0'); }
inline std::string textFrame(const std::string &text) { return text + '\0'; }
// A text part without its terminating zero.
inline std::string textOf(const std::string &frame) { return frame.substr(0, frame.find('\0')); }
// A 4-byte integer part; `otherwise` for a frame of another size.
inline int intOf(const std::string &frame, int otherwise = 0)
{
    int value = otherwise;
    if (frame.size() == sizeof value) std::memcpy(&value, frame.data(), sizeof value);
    return value;
}
// An 8-byte unsigned integer part; 0 for a frame of another size.
inline uint64_t uint64Of(const std::string &frame)
{
    uint64_t value = 0;
    if (frame.size() == sizeof value) std::memcpy(&value, frame.data(), sizeof value);
    return value;
}

// Receives one whole message; empty when a receive failed (time-out, closed
// context), even part way through.
inline Frames receiveAll(void *socket)
{
    Frames frames;
    int more = 1;
    while (more) {
        zmq_msg_t message;
        zmq_msg_init(&message);
        if (zmq_msg_recv(&message, socket, 0) < 0) {
            zmq_msg_close(&message);
            return {};
        }
        frames.emplace_back(static_cast<const char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
        zmq_msg_close(&message);
        size_t size = sizeof more;
        zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size);
    }
    return frames;
}

// Sends `message` as one multipart message; false when a frame could not be sent.
inline bool sendAll(void *socket, const Frames &message)
{
    bool sent = true;
    for (size_t i = 0; sent && i < message.size(); ++i)
        sent = zmq_send(socket, message[i].data(), message[i].size(), i + 1 < message.size() ? ZMQ_SNDMORE : 0) >= 0;
    return sent;
}

// A request socket connected to `address`, closed without lingering; with a
// receive time-out in milliseconds when `receiveTimeout` is not negative.
inline void *openRequester(void *context, const std::string &address, int receiveTimeout = -1)
{
    void *socket = zmq_socket(context, ZMQ_REQ);
    int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    if (receiveTimeout >= 0) zmq_setsockopt(socket, ZMQ_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    zmq_connect(socket, address.c_str());
    return socket;
}

// A subscriber to the messages published at `address` (those of the given
// `types` only, which the publisher filters, or all of them when none are
// given), closed without lingering; `receiveHighWater` replaces the default
// queue limit (0: none). Made before the program binds the address, it tries
// to connect every 5 ms (not ZeroMQ's default 100 ms), so that it is
// connected before the program's first event, which the program may reach
// 50 ms after binding.
inline void *openSubscriber(void *context, const std::string &address, std::optional<int> receiveHighWater = {},
                            const std::vector<int> &types = {})
{
    void *socket = zmq_socket(context, ZMQ_SUB);
    int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    int reconnect = 5;
    zmq_setsockopt(socket, ZMQ_RECONNECT_IVL, &reconnect, sizeof reconnect);
    if (receiveHighWater) zmq_setsockopt(socket, ZMQ_RCVHWM, &*receiveHighWater, sizeof *receiveHighWater);
    if (types.empty()) zmq_setsockopt(socket, ZMQ_SUBSCRIBE, "", 0);
    for (int type : types) zmq_setsockopt(socket, ZMQ_SUBSCRIBE, &type, sizeof type);
    zmq_connect(socket, address.c_str());
    return socket;
}

// Asks the composition at `controlAddress` to stop (request 0, no time-out)
// on a socket of its own; true when the reply came within `replyTimeout` ms.
inline bool requestStop(void *context, const std::string &controlAddress, int replyTimeout)
{
    void *socket = openRequester(context, controlAddress, replyTimeout);
    const bool answered = sendAll(socket, {intFrame(0), intFrame(-1)}) && !receiveAll(socket).empty();
    zmq_close(socket);
    return answered;
}

// A folder of our own under /tmp ("/tmp/<prefix>-XXXXXX") for socket files,
// removed with everything in it when this goes; path() is empty when it
// could not be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string &prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::string &path() const { return path_; }
    // The ipc:// address of socket file `name` in the folder.
    std::string ipc(const std::string &name) const { return "ipc://" + path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace zel::test
