// The OpenGL window's size and aspect ratio: geometry hints (the minimum
// content size, the locked ratio, the pinned size of a window the user may
// not resize), the resizes the window asks for itself (told apart from the
// user's by their configure events) and the sizes an aspect ratio asks for.
#include "window/ZelWindowOpenGlInternal.h"

#include <algorithm>
#include <cmath>

#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

// The main screen's monitor: the primary one, else the first (null without any).
GdkMonitor *mainMonitor(GdkDisplay *display)
{
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

// Sizes of the window manager's frame around the toplevel (0 without a WM).
void frameExtents(ZelWindowOpenGl window, int &extraWidth, int &extraHeight)
{
    extraWidth = extraHeight = 0;
    GdkWindow *gdkWindow = gtk_widget_get_window(window->window);
    if (!gdkWindow)
        return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    extraWidth = std::max(0, frame.width - gdk_window_get_width(gdkWindow));
    extraHeight = std::max(0, frame.height - gdk_window_get_height(gdkWindow));
}

void endProgrammaticResize(ZelWindowOpenGl window)
{
    if (window->programmaticTimeout) {
        g_source_remove(window->programmaticTimeout);
        window->programmaticTimeout = 0;
    }
    if (!window->programmaticallyResizingWindow)
        return;
    window->programmaticallyResizingWindow = false;
    // The window has its new size: lock the ratio (and a size the user may
    // not change) again for the user.
    window->sizeHintsSuspended = false;
    applyGeometryHints(window);
    fireShowedWindow(window);
}

}  // namespace

void applyGeometryHints(ZelWindowOpenGl window)
{
    GdkGeometry geometry{};
    int menu = menuBarHeight(window);
    geometry.min_width = kMinimumContentSize;
    geometry.min_height = kMinimumContentSize + menu;
    // The menu bar is the base size, so the aspect ratio applies to the
    // content area alone.
    geometry.base_width = 0;
    geometry.base_height = menu;
    int hints = GDK_HINT_MIN_SIZE | GDK_HINT_BASE_SIZE;
    if (!window->resizable && !window->fullScreen && !window->sizeHintsSuspended && window->configured) {
        // Pinned at the size the window has now: the user cannot change it.
        geometry.min_width = geometry.max_width = window->lastWidth;
        geometry.min_height = geometry.max_height = window->lastHeight;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (window->aspectWidth && window->aspectHeight && !window->fullScreen && !window->sizeHintsSuspended) {
        // Exact: window managers disagree on which bound is which, and a
        // content height of (int) (width / ratio) meets an exact ratio.
        geometry.min_aspect = geometry.max_aspect =
            static_cast<double>(window->aspectWidth) / static_cast<double>(window->aspectHeight);
        hints |= GDK_HINT_ASPECT;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

// The top-left corner of the main screen, in root-window coordinates: window
// positions given by node code are relative to it.
void mainScreenOrigin(GdkDisplay *display, int &x, int &y)
{
    GdkRectangle frame{};
    if (GdkMonitor *monitor = mainMonitor(display))
        gdk_monitor_get_geometry(monitor, &frame);
    x = frame.x;
    y = frame.y;
}

// The monitor holding most of the window (the main one before it is shown).
GdkMonitor *windowMonitor(ZelWindowOpenGl window)
{
    GdkDisplay *display = gtk_widget_get_display(window->window);
    GdkWindow *gdkWindow = gtk_widget_get_window(window->window);
    if (gdkWindow)
        return gdk_display_get_monitor_at_window(display, gdkWindow);
    return mainMonitor(display);
}

// Where the content area lies relative to the frame origin the toplevel is
// moved by: the window manager's left border, and its title bar plus the
// menu bar above (0 where there is no frame or no menu bar).
void contentOffset(ZelWindowOpenGl window, int &dx, int &dy)
{
    dx = 0;
    dy = menuBarHeight(window);
    if (GdkWindow *gdkWindow = gtk_widget_get_window(window->window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        int originX = 0, originY = 0;
        gdk_window_get_origin(gdkWindow, &originX, &originY);
        dx += std::max(0, originX - frame.x);
        dy += std::max(0, originY - frame.y);
    }
}

// X resizes finish asynchronously: the flag stays set until the configure
// event that matches the requested size, or a short time-out.
void beginProgrammaticResize(ZelWindowOpenGl window, int toplevelWidth, int toplevelHeight)
{
    // With the aspect hint or a pinned size in place the window manager would
    // bend the new size towards the old one; the hints come back when the
    // resize is over.
    if (!window->sizeHintsSuspended) {
        window->sizeHintsSuspended = true;
        applyGeometryHints(window);
    }
    window->programmaticallyResizingWindow = true;
    window->pendingWidth = toplevelWidth;
    window->pendingHeight = toplevelHeight;
    if (window->programmaticTimeout)
        g_source_remove(window->programmaticTimeout);
    window->programmaticTimeout = g_timeout_add(
        kProgrammaticResizeTimeoutMs,
        [](gpointer data) -> gboolean {
            auto *w = static_cast<ZelWindowOpenGl>(data);
            w->programmaticTimeout = 0;
            endProgrammaticResize(w);
            return G_SOURCE_REMOVE;
        },
        window);
}

void resizeContent(ZelWindowOpenGl window, int contentWidth, int contentHeight)
{
    // A size that does not keep the locked ratio unlocks it: the window
    // manager would otherwise bend it to the ratio.
    if (window->aspectWidth && window->aspectHeight) {
        double ratio = static_cast<double>(window->aspectWidth) / window->aspectHeight;
        if (std::fabs(contentHeight - contentWidth / ratio) > 1)
            window->aspectWidth = window->aspectHeight = 0;
    }
    int toplevelHeight = contentHeight + menuBarHeight(window);
    if (contentWidth == window->lastWidth && toplevelHeight == window->lastHeight && window->configured) {
        applyGeometryHints(window);
        fireShowedWindow(window);  // already that size: nothing will be configured
        return;
    }
    beginProgrammaticResize(window, contentWidth, toplevelHeight);
    gtk_window_resize(GTK_WINDOW(window->window), contentWidth, toplevelHeight);
}

void setAspectRatio(ZelWindowOpenGl window, unsigned w, unsigned h)
{
    if (w == window->aspectWidth && h == window->aspectHeight)
        return;
    window->aspectWidth = w;
    window->aspectHeight = h;
    if (!w || !h) {
        applyGeometryHints(window);
        return;
    }
    if (window->fullScreen) {
        fireShowedWindow(window);
        reshape(window);
        return;
    }
    // The ratio is locked for the user once the window has its new size
    // (endProgrammaticResize).
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->drawingArea, &allocation);
    int mw = 0, mh = 0;
    if (GdkMonitor *monitor = windowMonitor(window)) {
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        int extraWidth, extraHeight;
        frameExtents(window, extraWidth, extraHeight);
        mw = work.width - extraWidth;
        mh = work.height - extraHeight - menuBarHeight(window);
    }
    int cw, ch;
    aspectContentSize(w, h, window->userResizedWindow, allocation.width, mw, mh, cw, ch);
    resizeContent(window, cw, ch);
}

void unlockAspectRatio(ZelWindowOpenGl window)
{
    window->aspectWidth = window->aspectHeight = 0;
    applyGeometryHints(window);
}

gboolean onConfigure(GtkWidget *, GdkEventConfigure *event, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    bool sized = event->width != window->lastWidth || event->height != window->lastHeight;
    bool moved = event->x != window->lastX || event->y != window->lastY;
    bool first = !window->configured || !window->placed;
    window->configured = true;
    window->lastX = event->x;
    window->lastY = event->y;
    window->lastWidth = event->width;
    window->lastHeight = event->height;
    if (first)
        return FALSE;
    if (window->programmaticallyResizingWindow) {
        if (event->width == window->pendingWidth && event->height == window->pendingHeight)
            endProgrammaticResize(window);
        return FALSE;
    }
    if (sized)
        window->userResizedWindow = true;
    if (sized || moved)
        fireShowedWindow(window);
    return FALSE;
}

void aspectContentSize(unsigned w, unsigned h, bool userResized, int currentWidth, int mw, int mh, int &cw, int &ch)
{
    double ratio = static_cast<double>(w) / static_cast<double>(h);
    double width = w, height = h;
    if (userResized) {
        width = currentWidth;
        height = width / ratio;
    }
    if (mw > 0 && mh > 0 && (width > mw || height > mh)) {
        if (ratio >= static_cast<double>(mw) / mh) {
            width = mw;
            height = mw / ratio;
        } else {
            height = mh;
            width = ratio * mh;
        }
    }
    const double minimum = kMinimumContentSize, maximum = kMaximumContentSize;
    cw = static_cast<int>(std::clamp(width, minimum, maximum));
    ch = static_cast<int>(std::clamp(height, minimum, maximum));
}

bool aspectRatioPropertySize(int currentWidth, double aspectRatio, unsigned &w, unsigned &h)
{
    w = h = 0;
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio))
        return false;
    const double minimum = kMinimumContentSize, maximum = kMaximumContentSize;
    double width = std::clamp(static_cast<double>(currentWidth), minimum, maximum);
    double height = width / aspectRatio;
    // Keep both sides within bounds, bending the width rather than the ratio
    // as long as the ratio itself can be met.
    if (height < minimum) {
        height = minimum;
        width = std::min(maximum, minimum * aspectRatio);
    } else if (height > maximum) {
        height = maximum;
        width = std::max(minimum, maximum * aspectRatio);
    }
    w = static_cast<unsigned>(width);
    h = static_cast<unsigned>(height);
    return true;
}

}  // namespace zel::window

using namespace zel::window;

void ZelWindowOpenGl_setAspectRatio(ZelWindowOpenGl window, unsigned int width, unsigned int height)
{
    if (!window)
        return;
    runOnMainAsync([live = liveWindows().ticket(window), width, height] {
        if (liveWindows().contains(live))
            setAspectRatio(live.item, width, height);
    });
}

void ZelWindowOpenGl_unlockAspectRatio(ZelWindowOpenGl window)
{
    if (!window)
        return;
    runOnMainAsync([live = liveWindows().ticket(window)] {
        if (liveWindows().contains(live))
            unlockAspectRatio(live.item);
    });
}
