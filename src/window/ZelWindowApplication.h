#pragma once
// The application object: GTK initialised on the main thread and pumped
// inside the main thread's run loop (through its iteration hook), the
// application menu ("About NAME", "Quit NAME", NAME being the process's name)
// that every window's menu bar starts with, and the quit request, which asks the
// composition to stop rather than ending the process.
#include <functional>
#include <string>

#include "platform/ZelExport.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

// On the main thread: initialises GTK once (X11 backend) and starts pumping
// its events. Later calls do nothing. Without a display it logs once and every
// window call becomes a no-op.
ZEL_EXPORT void ZelWindowApplication_init(void);

namespace zel::window {

// True once ZelWindowApplication_init has found a display (any thread).
bool applicationHasDisplay();
// Whether ZelWindowApplication_init has run (any thread).
bool applicationInitialised();

// Runs `task` on the main thread and waits for it (at once when already there).
void runOnMainSync(const std::function<void()> &task);
void runOnMainAsync(std::function<void()> task);

// The application menu's item for a window's menu bar (main thread), with its
// Ctrl+Q accelerator in `accelGroup`.
GtkWidget *makeApplicationMenuItem(GtkAccelGroup *accelGroup);
// Asks the composition to stop (zelStopComposition found by name); false when
// no such function is loaded.
bool requestStop();

// The process's name as the application menu shows it: the name it was
// started under ("composition-app" for the program).
const char *applicationName();

}  // namespace zel::window
