/*
 * Frames are raw byte strings, and the functions here build and read them and move whole
 * multi-part messages over ZeroMQ sockets. A Requester keeps one REQ socket to a control address,
 * sends a request's type frame and then its parts, and polls for the reply in 100 ms steps.
 * PendingRequest sends the same way without waiting and is polled through answer(). Both drop the
 * reply's first frame, its type. subscribeTelemetry opens a SUB socket that takes every telemetry
 * message.
 */
#include "RunnerLinks.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace ctl {

// The int's bytes in the machine's own order, sizeof(int) of them; asInt reads them back the same
// way.
Frame Frame::ofInt(int v) { return {std::string(reinterpret_cast<const char *>(&v), sizeof v)}; }

std::optional<std::string> Frame::text() const
{
    if (bytes.empty())
        return std::nullopt;
    // Cut at the first NUL, so the terminating NUL sent with every text is dropped; a frame
    // without a NUL is kept whole.
    return bytes.substr(0, bytes.find('\0'));
}

int Frame::asInt() const
{
    int v = 0;
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

uint64_t Frame::asUint64() const
{
    uint64_t v = 0;
    if (bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

std::vector<Frame> receiveMessage(void *socket)
{
    std::vector<Frame> frames;
    int more = 1;
    while (more) {
        zmq_msg_t m;
        zmq_msg_init(&m);
        int received;
        // A signal caught meanwhile (a Ctrl-C that a command handles) does
        // not end the wait: the answer still comes.
        do received = zmq_msg_recv(&m, socket, 0);
        while (received < 0 && errno == EINTR);
        if (received < 0) {
            zmq_msg_close(&m);
            // A failed receive, a time-out from ZMQ_RCVTIMEO among them, discards the parts
            // already read and gives an empty message.
            return {};
        }
        frames.push_back({std::string(static_cast<char *>(zmq_msg_data(&m)), zmq_msg_size(&m))});
        zmq_msg_close(&m);
        size_t size = sizeof more;
        // ZMQ_RCVMORE stays nonzero while parts of this message remain, so the loop ends after its
        // last part.
        zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size);
    }
    return frames;
}

Requester::Requester(void *context, std::string control) : context_(context), control_(std::move(control)) {}

Requester::~Requester()
{
    if (socket_) zmq_close(socket_);
}

std::optional<std::vector<Frame>> Requester::request(int code, const std::vector<Frame> &parts, double wait,
                                                     std::string *problem, const volatile sig_atomic_t *interrupted)
{
    // The socket is made on the first request and again after one that went unanswered, with
    // linger 0 so that closing it never waits on unsent data.
    if (!socket_) {
        socket_ = zmq_socket(context_, ZMQ_REQ);
        int linger = 0;
        zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
        if (zmq_connect(socket_, control_.c_str()) != 0) {
            *problem = "cannot use control address '" + control_ + "': " + zmq_strerror(errno);
            zmq_close(socket_);
            socket_ = nullptr;
            return std::nullopt;
        }
    }
    // Time-outs are set on every request because `wait` may differ from call to call; 0.3 s, for
    // example, gives 300 ms for both send and receive.
    int timeoutMs = static_cast<int>(wait * 1000);
    zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    zmq_setsockopt(socket_, ZMQ_SNDTIMEO, &timeoutMs, sizeof timeoutMs);
    auto sendPart = [this](const std::string &bytes, int flags) {
        int sent;
        do sent = zmq_send(socket_, bytes.data(), bytes.size(), flags);
        while (sent < 0 && errno == EINTR);
        return sent >= 0;
    };
    Frame type = Frame::ofInt(code);
    // The type frame goes first, with ZMQ_SNDMORE only when parts follow; the last part goes
    // without it, which ends the message.
    bool sent = sendPart(type.bytes, parts.empty() ? 0 : ZMQ_SNDMORE);
    for (size_t i = 0; sent && i < parts.size(); ++i)
        sent = sendPart(parts[i].bytes, i + 1 < parts.size() ? ZMQ_SNDMORE : 0);
    // The answer is waited for in steps of 100 ms up to `wait` in all, so
    // that neither signals (each would start a receive's time-out again) nor
    // an interrupt make the wait longer.
    std::vector<Frame> reply;
    bool cutShort = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    while (sent) {
        if (interrupted && *interrupted) {
            cutShort = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is truncated to whole milliseconds, so less than 1 ms left ends the
        // wait.
        if (left.count() <= 0) break;
        zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, std::min<long>(left.count(), 100)) > 0) {
            reply = receiveMessage(socket_);  // a message's parts arrive together
            break;
        }
    }
    if (reply.empty()) {
        // A REQ socket that sent and heard nothing cannot send again.
        zmq_close(socket_);
        socket_ = nullptr;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", wait);
        *problem = cutShort ? "interrupted while waiting for the composition at " + control_ + " to answer"
                            : "the composition at " + control_ + " did not answer within " + seconds +
                                  " s; is it running? (start one with 'composition-ctl launch')";
        return std::nullopt;
    }
    // The reply is not empty here; its first frame is the type, and callers get only what follows
    // it.
    reply.erase(reply.begin());
    return reply;
}

PendingRequest::PendingRequest(void *context, const std::string &control, int code, const std::vector<Frame> &parts)
{
    socket_ = zmq_socket(context, ZMQ_REQ);
    int linger = 0;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    bool sent = zmq_connect(socket_, control.c_str()) == 0;
    // A REQ socket queues the request until it is connected: sending does not wait.
    const Frame type = Frame::ofInt(code);
    // With ZMQ_DONTWAIT a send that cannot be queued fails at once instead of blocking.
    sent = sent && zmq_send(socket_, type.bytes.data(), type.bytes.size(), parts.empty() ? ZMQ_DONTWAIT
                                                                                       : ZMQ_DONTWAIT | ZMQ_SNDMORE) >= 0;
    for (size_t i = 0; sent && i < parts.size(); ++i)
        sent = zmq_send(socket_, parts[i].bytes.data(), parts[i].bytes.size(),
                        i + 1 < parts.size() ? ZMQ_DONTWAIT | ZMQ_SNDMORE : ZMQ_DONTWAIT) >= 0;
    if (!sent) {
        zmq_close(socket_);
        socket_ = nullptr;
    }
}

PendingRequest::~PendingRequest()
{
    if (socket_) zmq_close(socket_);
}

std::optional<std::vector<Frame>> PendingRequest::answer()
{
    if (!socket_) return std::nullopt;
    zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
    // A zero time-out only checks: when nothing has arrived yet the socket stays open for the next
    // call.
    if (zmq_poll(&item, 1, 0) <= 0) return std::nullopt;
    std::vector<Frame> reply = receiveMessage(socket_);  // a message's parts arrive together
    // The socket is closed once a message is read, whatever it held, so every later call gives
    // nullopt.
    zmq_close(socket_);
    socket_ = nullptr;
    if (reply.empty()) return std::nullopt;
    reply.erase(reply.begin());
    return reply;
}

std::optional<std::vector<Frame>> tryRequest(void *context, const std::string &control, double wait, int code,
                                             const std::vector<Frame> &parts, std::string *problem,
                                             const volatile sig_atomic_t *interrupted)
{
    // A fresh Requester per call, so its socket is closed as soon as the reply or the time-out has
    // come.
    return Requester(context, control).request(code, parts, wait, problem, interrupted);
}

void keepUpWithBusyTelemetry(void *socket)
{
    // ZeroMQ applies the limit only to connections made after it is set, which is why it is set
    // before connecting.
    const int highWaterMark = 200000;
    zmq_setsockopt(socket, ZMQ_RCVHWM, &highWaterMark, sizeof highWaterMark);
}

void *subscribeTelemetry(void *context, const std::string &address, std::string *problem, bool busy)
{
    void *subscriber = zmq_socket(context, ZMQ_SUB);
    // An empty prefix matches every message.
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    int linger = 0;
    zmq_setsockopt(subscriber, ZMQ_LINGER, &linger, sizeof linger);
    if (busy) keepUpWithBusyTelemetry(subscriber);
    if (zmq_connect(subscriber, address.c_str()) != 0) {
        *problem = "cannot use telemetry address '" + address + "': " + zmq_strerror(errno);
        zmq_close(subscriber);
        return nullptr;
    }
    return subscriber;
}

}  // namespace ctl
