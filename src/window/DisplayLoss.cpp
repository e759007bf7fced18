#include "window/DisplayLoss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/ZelLog.h"

namespace zel::window {
namespace {

// Called by Xlib, on whichever thread met the broken connection, for any of
// the program's X connections (GTK's and the GL driver's). Xlib would end the
// process if this returned; nothing that needs the display can run any more,
// and the exit handlers of the toolkit and the GL driver would talk to it, so
// the process ends here.
int onConnectionLost(::Display *display)
{
    const int error = errno;
    const char *name = display ? DisplayString(display) : nullptr;
    ZelLog(__FILE__, __LINE__, "endOnDisplayLoss",
           "Lost the connection to the X display %s (%s); the windows are gone, so the program ends (exit status %d).",
           name && *name ? name : "(unknown)", error == EPIPE ? "the X server went away" : std::strerror(error),
           displayLostExitStatus);
    _exit(displayLostExitStatus);
}

}  // namespace

void endOnDisplayLoss() { XSetIOErrorHandler(onConnectionLost); }

}  // namespace zel::window
