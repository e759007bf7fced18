#pragma once
// The control link: requests from the runner on the reply socket.
namespace zel::runtime {

// One turn of the control loop, run by the control timer on the control
// queue: waits up to one second for a request and answers it.
void controlLoopTurn();

}  // namespace zel::runtime
