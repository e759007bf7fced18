#pragma once
// The control link: requests from the runner on the reply socket.
#include <optional>
#include <string>
#include <vector>

#include "platform/ZelExport.h"

// A port's JSON text (its interprocess form when asked), or none for an unknown port.
ZEL_EXPORT char *getInputPortString(const char *portIdentifier, bool interprocess);
ZEL_EXPORT char *getOutputPortString(const char *portIdentifier, bool interprocess);

namespace zel::runtime {

// Starts waiting for requests: a thread sleeps on the control socket and
// hands each request to the control queue, where one turn of the control
// loop reads and answers it. Needs ZMQControl, ZelControlQueue and
// controlTimer; the link stays open until controlTimer is cancelled.
void openControlLink();

// No further request is read; the thread that waits on the control socket
// is asked to end. Never blocks: for the control queue itself.
void stopTakingRequests();

// The same, and waits until that thread is gone: it no longer touches the
// socket once this returns. Not from a task on the control queue (the thread
// may be waiting for the queue); any other thread, any number of times.
void stopWaitingForRequests();

// Whether the runner's stop request has been read (its stop is queued on the
// control queue, or done) since the link was opened.
bool runnerStopIsQueued();

// The runner requests answered as the control link closed for a live
// replacement, which the next composition carries out.
struct WaitingRequests {
    bool stop = false;
    std::optional<bool> paused;  // the last pause (true) or unpause (false)
    struct ValueSet {
        std::string port;   // an input port's identifier
        std::string value;
    };
    std::vector<ValueSet> values;  // in the order they came
};

// Closes the control socket on the control queue (after any turn queued
// there) once the waiting thread is gone. With answerWaiting (a live
// replacement, which binds the link again at once), the requests that reached
// the socket are answered first, in the same task that closes it (one reply
// of their type, without content: a text asked for comes back empty):
// closing drops unread requests, and their runner would wait for ever. The
// stops, pauses, unpauses and input port values set among them are
// returned, for the caller to carry out on the next composition; events
// fired then reach no graph (no composition runs).
// A request still on its way into the socket as it closes is lost with it,
// as are those after the first maxWaitingRequests (a peer that never stops
// sending must not hold the replacement up).
constexpr int maxWaitingRequests = 10000;
WaitingRequests closeControlLink(bool answerWaiting = false);

// One turn of the control loop, on the control queue: reads and answers the
// request waiting on the control socket, if there is one. False once no
// further request is to be read (a stop request was read, or controlTimer
// was cancelled).
bool controlLoopTurn();

// Reads one request waiting on the control socket (its type frame and the
// parts that follow) and answers it. A request of the wrong shape is answered
// too, so the reply socket stays usable. False once the link has closed.
bool handleRequestParts();

// Cancels the deadline of a stop request with a time-out, if one was armed,
// and waits until it is gone. Called by teardown before the control socket is
// closed: a deadline that has already answered owns the socket and ends the
// process, so then this does not return.
void cancelStopDeadline();

}  // namespace zel::runtime
