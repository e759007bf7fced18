#pragma once
namespace zel::runtime {

// Routes SIGINT and SIGTERM to zelStopComposition. The signal handler only
// writes to a pipe; the main run loop reads it and asks for the stop, so no
// stop work runs inside a signal handler. A second signal of the same kind
// gets the default action, so a program that does not stop can still be ended.
// A SIGINT that is ignored when the program starts (a background job of a
// shell) stays ignored.
//
// catchStopSignals installs the handler (call it early: a signal that comes
// during start-up then waits instead of ending the process); watchStopSignals
// starts acting on caught signals (and catches them, if not done yet).
void catchStopSignals();
void watchStopSignals();

}  // namespace zel::runtime
