// The OpenGL window full screen: on its own monitor (or the one a property
// names) through the window manager, or by covering the monitor where no
// window manager supports it; the windowed frame comes back afterwards.
#include "window/ZelWindowOpenGlInternal.h"

#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

// Only an X11 screen whose window manager advertises the full-screen state counts. Any other
// screen makes setFullScreen cover the monitor itself.
bool windowManagerSupportsFullScreen(ZelWindowOpenGl window)
{
    GdkScreen *screen = gtk_widget_get_screen(window->window);
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

// This is a linear search. A null or unknown monitor gives index 0, the display's first monitor.
int monitorIndex(GdkDisplay *display, GdkMonitor *monitor)
{
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == monitor)
            return i;
    return 0;
}

void restoreWindowedFrame(ZelWindowOpenGl window)
{
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    GdkRectangle windowed = window->contentRectWhenWindowed;
    // The saved height is the content's, so the menu bar, shown again by this point, is added. For
    // example, content 1024 x 768 with a 30-pixel bar gives a 1024 x 798 toplevel.
    int toplevelHeight = windowed.height + menuBarHeight(window);
    // Marks the resize as the window's own before asking for it, so onConfigure does not count it
    // as the user's and the hints do not bend it.
    beginProgrammaticResize(window, windowed.width, toplevelHeight);
    gtk_window_resize(gtkWindow, windowed.width, toplevelHeight);
    gtk_window_move(gtkWindow, windowed.x, windowed.y);
}

}  // namespace

void setFullScreen(ZelWindowOpenGl window, bool flag, GdkMonitor *monitor)
{
    // A repeated request does nothing. A second entry would otherwise overwrite the saved windowed
    // frame with the full-screen geometry.
    if (flag == window->fullScreen)
        return;
    // Any recording under way ends here, before the size changes; its movie was sized from the
    // viewport when it started.
    stopRecording(window);
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    if (flag) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(window->drawingArea, &allocation);
        int x = 0, y = 0;
        gtk_window_get_position(gtkWindow, &x, &y);
        // The position is the toplevel's and the size is the content's (the drawing area), which
        // is how restoreWindowedFrame reads them back.
        window->contentRectWhenWindowed = {x, y, allocation.width, allocation.height};
        // Kept so that a Position property set while full screen can still place the windowed
        // frame, using the frame and menu bar the window had then.
        contentOffset(window, window->contentOffsetXWhenWindowed, window->contentOffsetYWhenWindowed);
        if (!monitor)
            monitor = windowMonitor(window);
        // The flag is set and the menu bar hidden before applyGeometryHints, so the hints drop the
        // pinned size and aspect ratio and the base height becomes 0.
        window->fullScreen = true;
        gtk_widget_hide(window->menuBar);
        applyGeometryHints(window);
        // Without any monitor the frame stays zeroed, so the pending resize and any
        // cover-the-monitor move use 0 x 0 at the origin.
        GdkRectangle frame{};
        if (monitor)
            gdk_monitor_get_geometry(monitor, &frame);
        beginProgrammaticResize(window, frame.width, frame.height);
        // Remembered so that leaving full screen undoes whichever path entered it, even if the
        // screen changes in between.
        window->fullScreenByWindowManager = windowManagerSupportsFullScreen(window);
        if (window->fullScreenByWindowManager) {
            GdkDisplay *display = gtk_widget_get_display(window->window);
            gtk_window_fullscreen_on_monitor(gtkWindow, gtk_widget_get_screen(window->window),
                                             monitorIndex(display, monitor));
        } else {
            // No window manager to ask: cover the monitor ourselves.
            gtk_window_set_decorated(gtkWindow, FALSE);
            gtk_window_set_keep_above(gtkWindow, TRUE);
            gtk_window_move(gtkWindow, frame.x, frame.y);
            gtk_window_resize(gtkWindow, frame.width, frame.height);
        }
    } else {
        window->fullScreen = false;
        gtk_widget_show(window->menuBar);
        gtk_window_set_title(gtkWindow, window->titleBackup.c_str());
        GdkRectangle windowed = window->contentRectWhenWindowed;
        beginProgrammaticResize(window, windowed.width, windowed.height + menuBarHeight(window));
        if (window->fullScreenByWindowManager) {
            // The windowed frame comes back once the window manager has
            // left full screen (onWindowState), or it would be overridden.
            window->restoreWhenUnfullscreened = true;
            gtk_window_unfullscreen(gtkWindow);
        } else {
            // Keep-above and undecorated are undone before the frame returns, so the restored
            // window again gets the window manager's border and stacking.
            gtk_window_set_keep_above(gtkWindow, FALSE);
            gtk_window_set_decorated(gtkWindow, TRUE);
            restoreWindowedFrame(window);
        }
    }
    // A new viewport for whatever the drawing area holds now; later configure events bring the
    // final size.
    reshape(window);
}

gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data)
{
    // The window manager left full screen on its own (another client asked).
    auto *window = static_cast<ZelWindowOpenGl>(data);
    // Only an event whose full-screen bit changed and is now off gets past here.
    if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) ||
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN))
        return FALSE;
    // Still marked full screen means the window manager left on its own. setFullScreen then sets
    // restoreWhenUnfullscreened, so the windowed frame returns just below within this same event.
    if (window->fullScreen && window->fullScreenByWindowManager)
        setFullScreen(window, false, nullptr);
    if (window->restoreWhenUnfullscreened) {
        window->restoreWhenUnfullscreened = false;
        restoreWindowedFrame(window);
    }
    return FALSE;
}

void windowSetFullScreen(ZelWindowOpenGl window, bool fullScreen)
{
    // A null window is ignored.
    if (window)
        runOnMainSync([&] { setFullScreen(window, fullScreen, nullptr); });
}

}  // namespace zel::window
