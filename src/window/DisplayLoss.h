#pragma once
// What happens when the X server goes away under the program: the windows,
// their GL surfaces and every GTK call are gone with it, so the program logs
// the reason and ends at once (exit status displayLostExitStatus) instead of
// leaving it to the toolkit (which would end it without a word in our log) or
// hanging in a stop that would have to talk to the dead display.

namespace zel::window {

inline constexpr int displayLostExitStatus = 1;

// Installs the handler for a lost X connection (after GTK has opened its
// display, which installs its own). Main thread.
void endOnDisplayLoss();

}  // namespace zel::window
