#pragma once
// The control link: requests from the runner on the reply socket.
#include "platform/ZelExport.h"

// A port's JSON text (its interprocess form when asked), or none for an unknown port.
ZEL_EXPORT char *getInputPortString(const char *portIdentifier, bool interprocess);
ZEL_EXPORT char *getOutputPortString(const char *portIdentifier, bool interprocess);

namespace zel::runtime {

// One turn of the control loop, run by the control timer on the control
// queue: waits up to one second for a request and answers it.
void controlLoopTurn();

// Reads one request waiting on the control socket (its type frame and the
// parts that follow) and answers it. A request of the wrong shape is answered
// too, so the reply socket stays usable.
void handleRequestParts();

// Cancels the deadline of a stop request with a time-out, if one was armed,
// and waits until it is gone. Called by teardown before the control socket is
// closed: a deadline that has already answered owns the socket and ends the
// process, so then this does not return.
void cancelStopDeadline();

}  // namespace zel::runtime
