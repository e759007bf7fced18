#pragma once
// The seam between the screen and window value types and the windowing layer.
// The value types need to enumerate the platform's screens and to ask an open
// window for its size and focus; the windowing layer answers by installing
// the two services below at start-up. Until it does, screen lookups find no
// screens and window queries give zeros.
#include <cstdint>
#include <string>
#include <vector>

#include "heap/ZelHeap.h"

namespace zel::window {

// A screen of the platform (a monitor of the windowing system), opaque here.
using PlatformScreen = const void *;

struct ScreenDescription {
    int64_t deviceId = 0;             // the platform's display number
    std::string deviceName;           // the display's product name, UTF-8 ("" when unknown)
    double originX = 0, originY = 0;  // the screen frame's origin, in points, as the platform reports it
    double width = 0, height = 0;     // the frame's size in points
    double dpiHorizontal = 0, dpiVertical = 0;
};

class ScreenService {
public:
    virtual ~ScreenService() = default;
    // Every screen, in the platform's order (the first is the primary screen).
    virtual std::vector<PlatformScreen> screens() = 0;
    // The screen holding the key window, or null.
    virtual PlatformScreen keyScreen() = 0;
    // Fills `description` for `screen`; false when the screen is unknown.
    virtual bool describe(PlatformScreen screen, ScreenDescription &description) = 0;
};

class WindowService {
public:
    virtual ~WindowService() = default;
    // The heap kind of the windowing layer's window values, so that a window
    // pointer read back from text is accepted only while it is a live window.
    virtual zel::heap::Kind windowKind() = 0;
    // Content size in pixels and the backing scale factor of a live window.
    virtual void contentSize(const void *window, int64_t &width, int64_t &height, float &backingScaleFactor) = 0;
    // Whether the window is the main window; the service does its own
    // hopping to the thread that may ask.
    virtual bool isFocused(const void *window) = 0;
};

// Installs (or, with null, removes) the services. The windowing layer keeps
// them alive for as long as they are installed.
void setScreenService(ScreenService *service);
ScreenService *screenService();
void setWindowService(WindowService *service);
WindowService *windowService();

}  // namespace zel::window
