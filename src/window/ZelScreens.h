#pragma once
// The platform's screens: a snapshot of GDK's monitors, refreshed on the main
// thread (at start-up and whenever monitors change) and read from any thread
// through the screen service of the screen value type.
#include <cstdint>

#include "type/window/ZelWindowPlatform.h"

typedef struct _GdkMonitor GdkMonitor;

namespace zel::window {

struct ScreenGeometry {
    int x = 0, y = 0, width = 0, height = 0;                          // frame, pixels = points here
    int workX = 0, workY = 0, workWidth = 0, workHeight = 0;          // area left free by panels
    int scaleFactor = 1;
    double refreshRate = 0;                                           // hertz, 0 when unknown
};

// Main thread: takes a new snapshot of the monitors, installs the screen
// service and sets the display refresh rate from the primary monitor.
void refreshScreens();
// Geometry of a platform screen from the snapshot; false when unknown.
bool screenGeometry(PlatformScreen screen, ScreenGeometry &geometry);
// The primary screen of the snapshot, or null.
PlatformScreen primaryScreen();
// Main thread: the snapshot's screen for a GDK monitor, or null.
PlatformScreen screenForMonitor(GdkMonitor *monitor);
// Main thread: the GDK monitor a snapshot screen stands for, or null.
GdkMonitor *monitorForScreen(PlatformScreen screen);
// The screen holding the key window (set when a window takes focus).
void setKeyScreen(PlatformScreen screen);

}  // namespace zel::window
