#pragma once
// composition-ctl's side of a composition's two runner links: control
// requests (a REQ socket per request) and telemetry (a SUB socket). Every
// message is a list of frames; texts are sent with their terminating NUL and
// an absent text is a 0-byte frame.
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

// One frame of a request, a reply or a telemetry message.
struct Frame {
    std::string bytes;
    static Frame ofInt(int v);
    static Frame ofBool(bool v) { return {std::string(1, v ? '\1' : '\0')}; }
    static Frame ofText(const std::string &t) { return {t + '\0'}; }
    // A text part; nullopt for an absent text (a 0-byte frame).
    std::optional<std::string> text() const;
    // A 4-byte integer or 8-byte unsigned frame; 0 when the size is wrong.
    int asInt() const;
    uint64_t asUint64() const;
    bool asBool() const { return !bytes.empty() && bytes[0]; }
};

// One whole message; empty when the receive failed (or timed out). A signal
// caught meanwhile does not end the wait.
std::vector<Frame> receiveMessage(void *socket);

// Control requests to one address over one REQ socket, kept from request to
// request (made anew after a request that got no answer: a REQ socket that
// sent cannot send again before it hears back).
class Requester {
public:
    Requester(void *context, std::string control);
    ~Requester();
    Requester(const Requester &) = delete;
    Requester &operator=(const Requester &) = delete;
    // As tryRequest; the wait also ends (no answer) once `interrupted` is
    // set, looked at every 100 ms.
    std::optional<std::vector<Frame>> request(int code, const std::vector<Frame> &parts, double wait,
                                              std::string *problem,
                                              const volatile sig_atomic_t *interrupted = nullptr);

private:
    void *context_;
    std::string control_;
    void *socket_ = nullptr;
};

// One control request sent without waiting for its answer, which is looked
// for whenever asked: for a loop that must go on meanwhile (top's output)
// while a busy composition takes seconds to answer. Destroying it closes the
// socket: an answer still to come is dropped.
class PendingRequest {
public:
    PendingRequest(void *context, const std::string &control, int code, const std::vector<Frame> &parts = {});
    ~PendingRequest();
    PendingRequest(const PendingRequest &) = delete;
    PendingRequest &operator=(const PendingRequest &) = delete;
    // The reply's parts (its type frame removed) once it has come; nullopt
    // until then, and for ever when the request could not be sent.
    std::optional<std::vector<Frame>> answer();

private:
    void *socket_ = nullptr;
};

// Sends one control request and returns the reply's parts (its type frame
// removed); nullopt when the composition did not answer within `wait` seconds
// (`problem` says so, for the user).
std::optional<std::vector<Frame>> tryRequest(void *context, const std::string &control, double wait, int code,
                                             const std::vector<Frame> &parts, std::string *problem,
                                             const volatile sig_atomic_t *interrupted = nullptr);

// Makes `socket` (a SUB socket, before it connects) keep up with a busy
// composition, thousands of messages a second: a receive queue far above
// ZeroMQ's default of 1000, which a short pause in reading would overflow.
void keepUpWithBusyTelemetry(void *socket);

// A SUB socket subscribed to every message of the telemetry at `address`
// (lingering 0; with keepUpWithBusyTelemetry when `busy`); nullptr with `problem` set when the address is unusable.
void *subscribeTelemetry(void *context, const std::string &address, std::string *problem, bool busy = false);

// Telemetry message types.
enum TelemetryType {
    Statistics = 0, NodeExecutionStarted = 1, NodeExecutionFinished = 2, InputPortUpdated = 3,
    OutputPortUpdated = 4, EventDropped = 5, Error = 6, StopRequested = 7
};

}  // namespace ctl
