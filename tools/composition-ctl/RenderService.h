#pragma once
// render's tracking service: a WebSocket server on 127.0.0.1 (an ephemeral
// port) that speaks what the composition's ws:// hand-tracking source expects
// of a tracking service (protocol version 6: the version message on
// connection, then frames as text messages), except that it sends a frame
// only when told to, one at a time. What the client sends (its configuration)
// is read and ignored. Only the composition is served: the URL it is given
// has a random token in its path, and a connection to any other path is
// refused.
#include <memory>
#include <string>

namespace ctl::render {

class FrameService {
public:
    // Listens at once, serving on a thread of its own; ok() tells whether it could.
    FrameService();
    ~FrameService();
    FrameService(const FrameService &) = delete;
    FrameService &operator=(const FrameService &) = delete;

    bool ok() const;
    // The address the composition is given: ws://127.0.0.1:PORT/TOKEN/v6.json.
    std::string url() const;

    // Whether a client is connected now, and how many connections clients
    // have opened so far (a source that reconnects opens another).
    bool connected() const;
    unsigned connections() const;
    // Sends `message` to the connected client, after what is still queued
    // for it; false when no client is connected.
    bool send(const std::string &message);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ctl::render
