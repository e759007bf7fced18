// What the user does in an OpenGL window: keys (Ctrl+F full screen, Escape
// to leave it, Ctrl+Q quit), the close request, and the pointer over the
// content, published through the pointer seam in content pixels.
#include "window/ZelWindowOpenGlInternal.h"

#include "platform/PointerInput.h"
#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

void publishPointer(ZelWindowOpenGl window, platform::PointerEvent event, double x, double y)
{
    // GTK reports logical pixels, and the scale factor turns them into content pixels. At scale 2,
    // x = 100 becomes 200 and an 800-wide allocation becomes 1600.
    double scale = scaleFactor(window);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->drawingArea, &allocation);
    event.x = x * scale;
    event.y = y * scale;
    event.contentWidth = allocation.width * scale;
    event.contentHeight = allocation.height * scale;
    platform::publishPointerEvent(event);
}

}  // namespace

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer)
{
    // The window stays; closing asks the composition to stop.
    requestStop();
    // TRUE stops GTK's default handler from destroying the window.
    return TRUE;
}

gboolean onKeyPress(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    // Lock keys are masked out, and the shortcuts need exactly Control. Ctrl+Shift+F therefore
    // does not match.
    guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Lowered so that Ctrl+F still matches with Caps Lock or Shift turning the keyval upper case.
    guint key = gdk_keyval_to_lower(event->keyval);
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_f) {
        setFullScreen(window, !window->fullScreen, nullptr);
        return TRUE;
    }
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_q) {
        requestStop();
        return TRUE;
    }
    // Escape is consumed even while windowed.
    if (modifiers == 0 && event->keyval == GDK_KEY_Escape) {
        if (window->fullScreen)
            setFullScreen(window, false, nullptr);
        return TRUE;
    }
    // Other keys go on to the remaining handlers.
    return FALSE;
}

gboolean onMotion(GtkWidget *, GdkEventMotion *event, gpointer data)
{
    publishPointer(static_cast<ZelWindowOpenGl>(data), {platform::PointerEvent::Kind::Motion}, event->x, event->y);
    return FALSE;
}

gboolean onButton(GtkWidget *, GdkEventButton *event, gpointer data)
{
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return FALSE;  // double and triple clicks arrive as presses as well
    // The button number is GDK's: 1 primary, 2 middle, 3 secondary.
    platform::PointerEvent pointer{event->type == GDK_BUTTON_PRESS ? platform::PointerEvent::Kind::ButtonPress
                                                                   : platform::PointerEvent::Kind::ButtonRelease};
    pointer.button = static_cast<int>(event->button);
    publishPointer(static_cast<ZelWindowOpenGl>(data), pointer, event->x, event->y);
    return FALSE;
}

gboolean onScroll(GtkWidget *, GdkEventScroll *event, gpointer data)
{
    platform::PointerEvent pointer{platform::PointerEvent::Kind::Scroll};
    switch (event->direction) {
    // Up is positive. Smooth deltas are negated to match: delta_y = -1.5 (upwards) gives 1.5.
    case GDK_SCROLL_UP: pointer.scrollDelta = 1; break;
    case GDK_SCROLL_DOWN: pointer.scrollDelta = -1; break;
    case GDK_SCROLL_SMOOTH: pointer.scrollDelta = -event->delta_y; break;
    // Left and right discrete scrolls are not published.
    default: return FALSE;
    }
    publishPointer(static_cast<ZelWindowOpenGl>(data), pointer, event->x, event->y);
    return FALSE;
}

gboolean onLeave(GtkWidget *, GdkEventCrossing *event, gpointer data)
{
    // The crossing's position is published with the Leave kind, still scaled to content pixels.
    publishPointer(static_cast<ZelWindowOpenGl>(data), {platform::PointerEvent::Kind::Leave}, event->x, event->y);
    return FALSE;
}

}  // namespace zel::window
