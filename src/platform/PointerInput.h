#pragma once
// Pointer input from the program's windows, as a seam between the windowing
// layer (which publishes what the mouse does over a window's content) and any
// consumer below or beside it (the pointer-driven hand source subscribes, and
// hints what the pointer should show), so neither depends on the other.
#include <functional>

namespace zel::platform {

struct PointerEvent {
    enum class Kind { Motion, ButtonPress, ButtonRelease, Scroll, Leave };
    Kind kind;
    // Position in content coordinates: pixels from the top-left corner of the
    // window's drawing area (the area under the menu bar).
    double x = 0;
    double y = 0;
    // The drawing area's size in pixels at the time of the event.
    double contentWidth = 0;
    double contentHeight = 0;
    // Buttons: 1 left, 2 middle, 3 right (ButtonPress and ButtonRelease).
    int button = 0;
    // Scroll: notches, positive when the wheel turns away from the user (up).
    double scrollDelta = 0;
};

using PointerListener = std::function<void(const PointerEvent &)>;

// Adds a listener; returns its id (> 0). Listeners are called on the thread
// that publishes (the main thread), in the order they were added. Safe from any
// thread; a listener may add or remove listeners.
int addPointerListener(PointerListener listener);
// After it returns, the listener is not called again (unless the call comes
// from inside that listener). Unknown ids are ignored.
void removePointerListener(int id);
// Calls every listener with `event`.
void publishPointerEvent(const PointerEvent &event);

// What the pointer should show over the windows' content, set by whoever
// drives something with it (the pointer-driven hand shows the hue its wheel
// has chosen) for the windowing layer to show: a colour for the cursor, or
// none (each window's own cursor). The other direction of the same seam.
struct PointerHint {
    bool hasColor = false;
    double red = 0, green = 0, blue = 0;  // 0..1
};
// Sets the hint and tells the watcher, on the calling thread. Any thread.
void setPointerHint(const PointerHint &hint);
PointerHint pointerHint();
// The one watcher of the hint (the windowing layer), replacing any earlier one.
void setPointerHintWatcher(std::function<void(const PointerHint &)> watcher);

}  // namespace zel::platform
