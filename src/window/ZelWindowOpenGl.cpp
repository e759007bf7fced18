// OpenGL windows on GTK 3 (X11). The GtkWindow and its widgets live on the
// main thread; the drawing area's native X window gets an EGL window surface
// that only the window's draw thread uses. Drawing happens only when asked
// (ZelWindowOpenGl_redraw, exposure, resize) and only at a display refresh.
#include "window/ZelWindowOpenGl.h"

#include "window/LiveSet.h"

#include <epoxy/egl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's event-type macros would otherwise rewrite the pointer event kinds.
#undef ButtonPress
#undef ButtonRelease

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "platform/PointerInput.h"
#include "platform/RunLoop.h"
#include "type/window/ZelWindowPlatform.h"
#include "window/DrawThread.h"
#include "window/RecordDialog.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelScreens.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowRecorder.h"

namespace {

constexpr int kWindowedWidth = 1024;
constexpr int kWindowedHeight = 768;
constexpr int kMinimumContentSize = 16;
// The largest content side the window asks for (X11 sizes are 15-bit).
constexpr int kMaximumContentSize = 16384;
// How long a resize the window asked for may take before a configure event
// that does not match it counts as the user's again.
constexpr guint kProgrammaticResizeTimeoutMs = 500;

}  // namespace

struct ZelWindowOpenGLInternal {
    ZelWindowOpenGl_initCallback initCallback = nullptr;
    ZelWindowOpenGl_resizeCallback resizeCallback = nullptr;
    ZelWindowOpenGl_drawCallback drawCallback = nullptr;
    void *drawContext = nullptr;
    bool depthBuffer = false;

    // GTK, main thread only.
    GtkWidget *window = nullptr;
    GtkWidget *menuBar = nullptr;  // the menu bar's clipping holder (shown, hidden and measured)
    GtkWidget *drawingArea = nullptr;
    GtkWidget *recordItem = nullptr;
    GtkAccelGroup *accelGroup = nullptr;
    bool fullScreen = false;
    bool fullScreenByWindowManager = false;
    bool restoreWhenUnfullscreened = false;
    // While the window resizes itself, the hints that would hold it back
    // (the aspect ratio, the pinned size of a window the user may not resize)
    // are lifted.
    bool sizeHintsSuspended = false;
    GdkRectangle contentRectWhenWindowed{};  // content size, and the toplevel's position
    // How far the content lay right of and below the toplevel's frame origin
    // (window manager frame and menu bar) when full screen was entered, so a
    // position given for the content while full screen can place the frame.
    int contentOffsetXWhenWindowed = 0, contentOffsetYWhenWindowed = 0;
    // Whether the user may resize the window. GTK's own flag stays on: with it
    // off, a GTK 3 window is fixed at the larger of its default size and its
    // widgets' request, and would ignore the sizes it gives itself. A window
    // the user may not resize is pinned by geometry hints instead.
    bool resizable = true;
    std::string titleBackup = "Zel Scene";
    unsigned aspectWidth = 0, aspectHeight = 0;  // 0 x 0: not locked
    bool userResizedWindow = false;
    bool programmaticallyResizingWindow = false;
    int pendingWidth = 0, pendingHeight = 0;  // toplevel size a programmatic resize waits for
    guint programmaticTimeout = 0;
    int lastX = 0, lastY = 0, lastWidth = 0, lastHeight = 0;
    bool configured = false;
    bool mapped = false;
    bool placed = false;  // the window manager's first placement is over
    int cursor = ZelCursor_Pointer;
    GdkCursor *circleCursor = nullptr;

    // Triggers.
    std::atomic<bool> callbacksEnabled{false};
    std::atomic<ZelWindowOpenGl_showedWindowCallback> showedWindow{nullptr};

    // Cached geometry for other threads.
    std::mutex contentRectMutex;
    int cachedWidthPixels = 0, cachedHeightPixels = 0;
    float backingScaleFactorCached = 1;

    // The view: draw thread, context and surface.
    std::unique_ptr<zel::window::DrawThread> drawThread;
    ZelGlContext glContext = nullptr;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLConfig eglConfig = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;  // draw thread only
    zel::window::Viewport viewport;       // draw thread only
    bool initCallbackCalled = false;
    ZelDisplayRefresh displayRefresh = nullptr;
    std::atomic<bool> callerRequestedRedraw{false};
    std::atomic<bool> drawQueued{false};
    std::atomic<unsigned long> drawCount{0};
    std::atomic<double> drawSeconds{0};  // time spent drawing, for benchmarks

    // Recording: the recorder belongs to the main thread; the draw thread
    // reads frames into it through `drawRecorder`, set and cleared there.
    std::unique_ptr<ZelWindowRecorder> recorder;
    ZelWindowRecorder *drawRecorder = nullptr;
};

namespace zel::window {

namespace {

// Windows alive, so that work queued for the main thread skips closed ones
// (queued work keeps a ticket: a window made since at a closed one's address
// is not taken for it).
LiveSet<ZelWindowOpenGl> &liveWindows()
{
    static auto *windows = new LiveSet<ZelWindowOpenGl>;
    return *windows;
}

bool isLive(ZelWindowOpenGl window) { return liveWindows().contains(window); }

class GtkWindowService final : public WindowService {
public:
    heap::Kind windowKind() override { return heap::kindOf(ZelWindowOpenGl_destroy); }
    void contentSize(const void *pointer, int64_t &width, int64_t &height, float &backingScaleFactor) override
    {
        auto *window = static_cast<ZelWindowOpenGLInternal *>(const_cast<void *>(pointer));
        // The live-window lock is held for the whole read: a window is taken
        // out of the live set under it before it is freed, so it cannot be
        // freed between the check and the read.
        liveWindows().whileLive(window, [&] {
            std::lock_guard lock(window->contentRectMutex);
            width = window->cachedWidthPixels;
            height = window->cachedHeightPixels;
            backingScaleFactor = window->backingScaleFactorCached;
        });
    }
    bool isFocused(const void *pointer) override
    {
        auto *window = static_cast<ZelWindowOpenGLInternal *>(const_cast<void *>(pointer));
        bool focused = false;
        runOnMainSync([&] { focused = isLive(window) && gtk_window_is_active(GTK_WINDOW(window->window)); });
        return focused;
    }
};
GtkWindowService gWindowService;

int menuBarHeight(ZelWindowOpenGl window)
{
    if (!gtk_widget_get_visible(window->menuBar))
        return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(window->menuBar, &minimum, &natural);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->menuBar, &allocation);
    return gtk_widget_get_realized(window->menuBar) && allocation.height > 1 ? allocation.height : natural;
}

int scaleFactor(ZelWindowOpenGl window) { return std::max(1, gtk_widget_get_scale_factor(window->drawingArea)); }

void fireShowedWindow(ZelWindowOpenGl window)
{
    if (!window->callbacksEnabled.load())
        return;
    if (ZelWindowOpenGl_showedWindowCallback callback = window->showedWindow.load())
        callback(ZelWindowReference_make(window));
}

// ---- the view: surface, drawing, viewport --------------------------------

void drawOnDrawThread(ZelWindowOpenGl window)
{
    window->drawQueued.store(false);
    if (window->surface == EGL_NO_SURFACE || !window->drawCallback)
        return;
    double start = ZelLogGetTime();
    gl::CurrentWithSurface current(window->glContext, window->surface);
    if (!current.ok())
        return;
    glViewport(window->viewport.x, window->viewport.y, window->viewport.width, window->viewport.height);
    window->drawCallback(window->glContext, window->drawContext);
    // Read back before the swap: afterwards the back buffer is undefined.
    if (window->drawRecorder)
        window->drawRecorder->captureImageOfContext(window->glContext, window->viewport.x, window->viewport.y,
                                                    window->viewport.width, window->viewport.height);
    if (!eglSwapBuffers(window->eglDisplay, window->surface))
        ZEL_LOG("Error: eglSwapBuffers failed (error 0x%x).", eglGetError());
    window->drawCount.fetch_add(1);
    window->drawSeconds.store(window->drawSeconds.load() + ZelLogGetTime() - start);
}

// At a display refresh (pacing thread): one draw when one was asked for. The
// draw is queued on the draw thread rather than waited for, so a slow draw
// never delays the other refresh callbacks; requests that arrive meanwhile
// are served at a later refresh.
void drawAtRefresh(void *context, ZelReal)
{
    auto *window = static_cast<ZelWindowOpenGl>(context);
    if (!window->callerRequestedRedraw.exchange(false))
        return;
    if (window->drawQueued.exchange(true))
        return;
    window->drawThread->async([window] { drawOnDrawThread(window); });
}

void createSurface(ZelWindowOpenGl window)
{
    GdkWindow *gdkWindow = gtk_widget_get_window(window->drawingArea);
    if (!gdkWindow || !gdk_window_ensure_native(gdkWindow)) {
        ZEL_LOG("Error: the drawing area has no native X window.");
        return;
    }
    Window xid = gdk_x11_window_get_xid(gdkWindow);
    // EGL talks to the X server on a connection of its own: the window must
    // exist on the server before EGL looks it up.
    gdk_display_sync(gdk_window_get_display(gdkWindow));
    float scale = static_cast<float>(scaleFactor(window));
    bool firstTime = !window->initCallbackCalled;
    window->drawThread->sync([&] {
        window->surface =
            eglCreateWindowSurface(window->eglDisplay, window->eglConfig, static_cast<EGLNativeWindowType>(xid), nullptr);
        if (window->surface == EGL_NO_SURFACE) {
            ZEL_LOG("Error: eglCreateWindowSurface failed (error 0x%x).", eglGetError());
            return;
        }
        gl::CurrentWithSurface current(window->glContext, window->surface);
        if (!current.ok())
            return;
        // Swaps wait for the display's vertical blank, so that windows do not
        // tear on drivers that pace them (Xvfb and llvmpipe do not). Draws run
        // on the window's own draw thread, queued by the pacing thread, so a
        // waiting swap never holds up the refreshes of other windows.
        eglSwapInterval(window->eglDisplay, 1);
        if (firstTime) {
            window->backingScaleFactorCached = scale;
            if (window->initCallback)
                window->initCallback(window->glContext, window->drawContext, scale);
            glFlush();
        }
    });
    window->initCallbackCalled = true;
}

void destroySurface(ZelWindowOpenGl window)
{
    // Before the X window goes away: the surface is the draw thread's.
    window->drawThread->sync([&] {
        if (window->surface != EGL_NO_SURFACE) {
            eglDestroySurface(window->eglDisplay, window->surface);
            window->surface = EGL_NO_SURFACE;
        }
    });
}

// ---- recording (main thread) ----------------------------------------------

void updateRecordItem(ZelWindowOpenGl window)
{
    gtk_menu_item_set_label(GTK_MENU_ITEM(window->recordItem),
                            window->recorder ? "Stop Recording" : "Start Recording\u2026");
}

ZelWindowRecorder::Stats stopRecording(ZelWindowOpenGl window)
{
    if (!window->recorder)
        return {};
    // Once this returns the draw thread hands over no more frames.
    window->drawThread->sync([&] { window->drawRecorder = nullptr; });
    window->recorder->finish();
    ZelWindowRecorder::Stats stats = window->recorder->stats();
    window->recorder.reset();
    updateRecordItem(window);
    return stats;
}

bool startRecording(ZelWindowOpenGl window, const std::string &path)
{
    if (window->recorder)
        return false;
    Viewport viewport;
    window->drawThread->sync([&] { viewport = window->viewport; });
    std::unique_ptr<ZelWindowRecorder> recorder = ZelWindowRecorder::make(path, viewport.width, viewport.height);
    if (!recorder)
        return false;
    window->drawThread->sync([&] { window->drawRecorder = recorder.get(); });
    window->recorder = std::move(recorder);
    // The first frame is the next one drawn: the surface's back buffer holds
    // nothing defined between draws. It is drawn now rather than at a
    // refresh, which does not come while the triggers are off (the
    // composition paused): the movie starts with the window as it is.
    if (!window->drawQueued.exchange(true))
        window->drawThread->async([window] { drawOnDrawThread(window); });
    updateRecordItem(window);
    return true;
}

void reshape(ZelWindowOpenGl window)
{
    if (!window->initCallbackCalled)
        return;
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->drawingArea, &allocation);
    int scale = scaleFactor(window);
    int W = allocation.width * scale, H = allocation.height * scale;
    Viewport viewport = computeViewport(W, H, window->fullScreen, window->aspectWidth, window->aspectHeight,
                                        window->resizable, window->contentRectWhenWindowed.width * scale,
                                        window->contentRectWhenWindowed.height * scale);
    // The movie's size is fixed: a new drawable size ends the recording.
    if (window->recorder && (viewport.width != window->recorder->originalWidth() ||
                             viewport.height != window->recorder->originalHeight()))
        stopRecording(window);
    window->drawThread->sync([&] {
        window->viewport = viewport;
        if (window->surface == EGL_NO_SURFACE)
            return;
        gl::CurrentWithSurface current(window->glContext, window->surface);
        if (!current.ok())
            return;
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        if (window->resizeCallback)
            window->resizeCallback(window->glContext, window->drawContext, static_cast<unsigned>(viewport.width),
                                   static_cast<unsigned>(viewport.height));
    });
    {
        std::lock_guard lock(window->contentRectMutex);
        window->cachedWidthPixels = viewport.width;
        window->cachedHeightPixels = viewport.height;
    }
    // The surface's contents are undefined after a size change.
    window->callerRequestedRedraw.store(true);
}

// ---- cursors --------------------------------------------------------------

GdkCursor *circleCursor(ZelWindowOpenGl window, GdkDisplay *display)
{
    if (!window->circleCursor) {
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
        cairo_t *cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
        cairo_arc(cr, 24, 24, 24, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        window->circleCursor = gdk_cursor_new_from_surface(display, surface, 24, 24);
        cairo_surface_destroy(surface);
    }
    return GDK_CURSOR(g_object_ref(window->circleCursor));
}

// A disc of the hinted colour, ringed in white and black so that it shows on
// any canvas, with its hot spot in the middle.
GdkCursor *hintCursor(GdkDisplay *display, const platform::PointerHint &hint)
{
    constexpr int kSize = 32;
    constexpr double kMiddle = kSize / 2.0;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(surface);
    const struct {
        double radius, red, green, blue;
    } rings[] = {{15, 0, 0, 0}, {13.5, 1, 1, 1}, {11.5, hint.red, hint.green, hint.blue}};
    for (const auto &ring : rings) {
        cairo_set_source_rgb(cr, ring.red, ring.green, ring.blue);
        cairo_arc(cr, kMiddle, kMiddle, ring.radius, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    GdkCursor *cursor = gdk_cursor_new_from_surface(display, surface, kMiddle, kMiddle);
    cairo_surface_destroy(surface);
    return cursor;
}

void applyCursor(ZelWindowOpenGl window)
{
    GdkWindow *gdkWindow = gtk_widget_get_window(window->drawingArea);
    if (!gdkWindow)
        return;
    GdkDisplay *display = gdk_window_get_display(gdkWindow);
    GdkCursor *cursor = nullptr;
    // The ordinary pointer gives way to what the pointer's user is choosing
    // (the hue of a pointer-driven hand); a cursor the composition chose stays.
    const platform::PointerHint hint = platform::pointerHint();
    if (window->cursor == ZelCursor_Pointer && hint.hasColor) {
        cursor = hintCursor(display, hint);
        gdk_window_set_cursor(gdkWindow, cursor);
        g_object_unref(cursor);
        return;
    }
    switch (window->cursor) {
    case ZelCursor_None: cursor = gdk_cursor_new_from_name(display, "none"); break;
    case ZelCursor_Pointer: cursor = gdk_cursor_new_from_name(display, "default"); break;
    case ZelCursor_Crosshair: cursor = gdk_cursor_new_from_name(display, "crosshair"); break;
    case ZelCursor_HandOpen: cursor = gdk_cursor_new_from_name(display, "grab"); break;
    case ZelCursor_HandClosed: cursor = gdk_cursor_new_from_name(display, "grabbing"); break;
    case ZelCursor_IBeam: cursor = gdk_cursor_new_from_name(display, "text"); break;
    case ZelCursor_Circle: cursor = circleCursor(window, display); break;
    default: return;  // unknown values leave the cursor as it is
    }
    gdk_window_set_cursor(gdkWindow, cursor);
    if (cursor)
        g_object_unref(cursor);
}

// ---- geometry -------------------------------------------------------------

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

// The main screen's monitor: the primary one, else the first (null without any).
GdkMonitor *mainMonitor(GdkDisplay *display)
{
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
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

bool windowManagerSupportsFullScreen(ZelWindowOpenGl window)
{
    GdkScreen *screen = gtk_widget_get_screen(window->window);
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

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
    int toplevelHeight = windowed.height + menuBarHeight(window);
    beginProgrammaticResize(window, windowed.width, toplevelHeight);
    gtk_window_resize(gtkWindow, windowed.width, toplevelHeight);
    gtk_window_move(gtkWindow, windowed.x, windowed.y);
}

void setFullScreen(ZelWindowOpenGl window, bool flag, GdkMonitor *monitor)
{
    if (flag == window->fullScreen)
        return;
    stopRecording(window);
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    if (flag) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(window->drawingArea, &allocation);
        int x = 0, y = 0;
        gtk_window_get_position(gtkWindow, &x, &y);
        window->contentRectWhenWindowed = {x, y, allocation.width, allocation.height};
        contentOffset(window, window->contentOffsetXWhenWindowed, window->contentOffsetYWhenWindowed);
        if (!monitor)
            monitor = windowMonitor(window);
        window->fullScreen = true;
        gtk_widget_hide(window->menuBar);
        applyGeometryHints(window);
        GdkRectangle frame{};
        if (monitor)
            gdk_monitor_get_geometry(monitor, &frame);
        beginProgrammaticResize(window, frame.width, frame.height);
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
            gtk_window_set_keep_above(gtkWindow, FALSE);
            gtk_window_set_decorated(gtkWindow, TRUE);
            restoreWindowedFrame(window);
        }
    }
    reshape(window);
}

void setTitle(ZelWindowOpenGl window, const char *title)
{
    window->titleBackup = title ? title : "";
    gtk_window_set_title(GTK_WINDOW(window->window), window->titleBackup.c_str());
}

void setProperties(ZelWindowOpenGl window, ZelList_ZelWindowProperty properties)
{
    uint64_t count = ZelListGetCount_ZelWindowProperty(properties);
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    for (uint64_t i = 1; i <= count; ++i) {
        ZelWindowProperty property = ZelListGetValue_ZelWindowProperty(properties, i);
        switch (property.type) {
        case ZelWindowPropertyType_Title:
            setTitle(window, property.title);
            break;
        case ZelWindowPropertyType_FullScreen: {
            GdkMonitor *monitor = monitorForScreen(ZelScreen_getNSScreen(property.screen));
            setFullScreen(window, property.fullScreen, monitor);
            break;
        }
        case ZelWindowPropertyType_Position: {
            // (left, top) is where the content area's top-left corner lies
            // relative to the top-left of the main (primary) screen, which
            // need not be the root window's origin; the toplevel is moved by
            // its frame's origin, which lies above and left of the content by
            // the frame and the menu bar. While full screen the windowed
            // frame's position is kept for later, computed with the frame and
            // menu bar the window had when windowed.
            auto coordinate = [](ZelInteger value) {
                return static_cast<int>(std::clamp<ZelInteger>(value, -kMaximumContentSize, kMaximumContentSize));
            };
            int originX = 0, originY = 0;
            mainScreenOrigin(gtk_widget_get_display(window->window), originX, originY);
            int left = originX + coordinate(property.left), top = originY + coordinate(property.top);
            if (window->fullScreen) {
                window->contentRectWhenWindowed.x = left - window->contentOffsetXWhenWindowed;
                window->contentRectWhenWindowed.y = top - window->contentOffsetYWhenWindowed;
            } else {
                int dx = 0, dy = 0;
                contentOffset(window, dx, dy);
                gtk_window_move(gtkWindow, left - dx, top - dy);
            }
            break;
        }
        case ZelWindowPropertyType_Size: {
            auto side = [](ZelInteger value) {
                return static_cast<int>(std::clamp<ZelInteger>(value, kMinimumContentSize, kMaximumContentSize));
            };
            int width = side(property.width), height = side(property.height);
            if (window->fullScreen) {
                window->contentRectWhenWindowed.width = width;
                window->contentRectWhenWindowed.height = height;
            } else {
                resizeContent(window, width, height);
            }
            break;
        }
        case ZelWindowPropertyType_AspectRatio: {
            GtkAllocation allocation;
            gtk_widget_get_allocation(window->drawingArea, &allocation);
            unsigned w = 0, h = 0;
            if (aspectRatioPropertySize(allocation.width, property.aspectRatio, w, h))
                setAspectRatio(window, w, h);
            else
                ZEL_LOG("Ignoring the window aspect ratio %g: it must be a positive finite number.",
                        property.aspectRatio);
            break;
        }
        case ZelWindowPropertyType_AspectRatioReset:
            unlockAspectRatio(window);
            break;
        case ZelWindowPropertyType_Resizable:
            // Takes effect at once when windowed, else when full screen ends.
            window->resizable = property.resizable;
            applyGeometryHints(window);
            break;
        case ZelWindowPropertyType_Cursor:
            window->cursor = property.cursor;
            applyCursor(window);
            break;
        default:
            break;
        }
    }
}

// ---- GTK signal handlers --------------------------------------------------

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer)
{
    // The window stays; closing asks the composition to stop.
    requestStop();
    return TRUE;
}

gboolean onKeyPress(GtkWidget *, GdkEventKey *event, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(event->keyval);
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_f) {
        setFullScreen(window, !window->fullScreen, nullptr);
        return TRUE;
    }
    if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_q) {
        requestStop();
        return TRUE;
    }
    if (modifiers == 0 && event->keyval == GDK_KEY_Escape) {
        if (window->fullScreen)
            setFullScreen(window, false, nullptr);
        return TRUE;
    }
    return FALSE;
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

gboolean onFocusIn(GtkWidget *, GdkEventFocus *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (GdkMonitor *monitor = windowMonitor(window))
        setKeyScreen(screenForMonitor(monitor));
    return FALSE;
}

gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data)
{
    // The window manager left full screen on its own (another client asked).
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (!(event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) ||
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN))
        return FALSE;
    if (window->fullScreen && window->fullScreenByWindowManager)
        setFullScreen(window, false, nullptr);
    if (window->restoreWhenUnfullscreened) {
        window->restoreWhenUnfullscreened = false;
        restoreWindowedFrame(window);
    }
    return FALSE;
}

void onRealize(GtkWidget *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    createSurface(window);
    applyCursor(window);
}

void onUnrealize(GtkWidget *, gpointer data) { destroySurface(static_cast<ZelWindowOpenGl>(data)); }

void onSizeAllocate(GtkWidget *, GdkRectangle *, gpointer data) { reshape(static_cast<ZelWindowOpenGl>(data)); }

gboolean onDraw(GtkWidget *, cairo_t *, gpointer data)
{
    // Exposure: draw at once (GTK must not paint the GL area itself).
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (!window->drawQueued.exchange(true))
        window->drawThread->async([window] { drawOnDrawThread(window); });
    return TRUE;
}

void publishPointer(ZelWindowOpenGl window, platform::PointerEvent event, double x, double y)
{
    double scale = scaleFactor(window);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->drawingArea, &allocation);
    event.x = x * scale;
    event.y = y * scale;
    event.contentWidth = allocation.width * scale;
    event.contentHeight = allocation.height * scale;
    platform::publishPointerEvent(event);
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
    case GDK_SCROLL_UP: pointer.scrollDelta = 1; break;
    case GDK_SCROLL_DOWN: pointer.scrollDelta = -1; break;
    case GDK_SCROLL_SMOOTH: pointer.scrollDelta = -event->delta_y; break;
    default: return FALSE;
    }
    publishPointer(static_cast<ZelWindowOpenGl>(data), pointer, event->x, event->y);
    return FALSE;
}

gboolean onLeave(GtkWidget *, GdkEventCrossing *event, gpointer data)
{
    publishPointer(static_cast<ZelWindowOpenGl>(data), {platform::PointerEvent::Kind::Leave}, event->x, event->y);
    return FALSE;
}

void onToggleFullScreen(GtkMenuItem *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    setFullScreen(window, !window->fullScreen, nullptr);
}

void onToggleRecording(GtkMenuItem *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (window->recorder) {
        stopRecording(window);
        return;
    }
    showRecordDialog(GTK_WINDOW(window->window), [live = liveWindows().ticket(window)](const std::string &path) {
        if (liveWindows().contains(live))
            startRecording(live.item, path);
    });
}

// ---- making and closing ----------------------------------------------------

GtkWidget *makeMenuBar(ZelWindowOpenGl window)
{
    GtkWidget *menuBar = gtk_menu_bar_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), makeApplicationMenuItem(window->accelGroup));

    // File: one item that starts recording (through the save dialog) or stops it.
    GtkWidget *fileMenu = gtk_menu_new();
    window->recordItem = gtk_menu_item_new_with_label("Start Recording\u2026");
    g_signal_connect(window->recordItem, "activate", G_CALLBACK(onToggleRecording), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), window->recordItem);
    GtkWidget *fileItem = gtk_menu_item_new_with_label("File");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(fileItem), fileMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), fileItem);

    GtkWidget *viewMenu = gtk_menu_new();
    GtkWidget *fullScreenItem = gtk_menu_item_new_with_label("Full Screen");
    gtk_widget_add_accelerator(fullScreenItem, "activate", window->accelGroup, GDK_KEY_f, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    g_signal_connect(fullScreenItem, "activate", G_CALLBACK(onToggleFullScreen), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(viewMenu), fullScreenItem);
    GtkWidget *viewItem = gtk_menu_item_new_with_label("View");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(viewItem), viewMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), viewItem);

    // The bar's items would hold the window at least their width (about 200
    // pixels), so that an aspect ratio asked for a narrower image could not be
    // met. Held in a scrolled window with no horizontal scroll bar and no
    // width request of its own, the bar clips instead; its height still
    // follows the bar.
    GtkWidget *holder = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(holder), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(holder), menuBar);
    if (GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(holder)); GTK_IS_VIEWPORT(viewport))
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    return holder;
}

// The window is on screen when make returns: wait for it to be mapped and for
// the window manager's placement to settle, so that placement is not taken
// for a move or resize by the user.
void waitUntilPlaced(ZelWindowOpenGl window)
{
    gint64 start = g_get_monotonic_time();
    gint64 mappedAt = 0;
    constexpr gint64 kMapLimitUs = 3000000, kSettleUs = 100000;
    while (g_get_monotonic_time() - start < kMapLimitUs) {
        if (window->mapped && !mappedAt) {
            gdk_display_sync(gtk_widget_get_display(window->window));
            mappedAt = g_get_monotonic_time();
        }
        if (mappedAt && g_get_monotonic_time() - mappedAt > kSettleUs)
            break;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    if (!window->mapped)
        ZEL_LOG("The window was not mapped within 3 seconds; going on.");
    window->placed = true;
}

ZelWindowOpenGl makeOnMain(bool useDepthBuffer, ZelWindowOpenGl_initCallback initCallback,
                           ZelWindowOpenGl_resizeCallback resizeCallback, ZelWindowOpenGl_drawCallback drawCallback,
                           void *drawContext)
{
    ZelWindowApplication_init();
    if (!applicationHasDisplay())
        return nullptr;
    // Windows show the pointer's hint as their cursor, from whichever thread it
    // is set.
    static const bool watching = [] {
        platform::setPointerHintWatcher([](const platform::PointerHint &) {
            runOnMainAsync([] {
                for (ZelWindowOpenGl live : liveWindows().items())
                    applyCursor(live);
            });
        });
        return true;
    }();
    (void)watching;
    ZelGlPixelFormat *format = ZelGlContext_makePlatformPixelFormat(useDepthBuffer);
    if (!format || !format->isX11) {
        ZEL_LOG("Error: %s", format ? "the GL display is not the X display" : "no GL pixel format for windows");
        free(format);
        return nullptr;
    }
    ZelGlContext glContext = ZelGlContext_makeForWindow(format);
    if (!glContext) {
        ZEL_LOG("Error: %s", "no GL context for the window");
        free(format);
        return nullptr;
    }
    auto *window = new ZelWindowOpenGLInternal;
    window->initCallback = initCallback;
    window->resizeCallback = resizeCallback;
    window->drawCallback = drawCallback;
    window->drawContext = drawContext;
    window->depthBuffer = useDepthBuffer;
    window->glContext = glContext;
    window->eglDisplay = format->eglDisplay;
    window->eglConfig = format->eglConfig;
    free(format);
    window->drawThread = std::make_unique<DrawThread>("zel.window.draw");
    window->displayRefresh = ZelDisplayRefresh_make(window);
    ZelRetain(window->displayRefresh);
    liveWindows().add(window);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    gtk_window_set_title(gtkWindow, "Zel Scene");
    gtk_window_set_deletable(gtkWindow, FALSE);
    window->accelGroup = gtk_accel_group_new();
    gtk_window_add_accel_group(gtkWindow, window->accelGroup);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    window->menuBar = makeMenuBar(window);
    gtk_box_pack_start(GTK_BOX(box), window->menuBar, FALSE, FALSE, 0);

    window->drawingArea = gtk_drawing_area_new();
    gtk_widget_set_app_paintable(window->drawingArea, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(window->drawingArea, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The X window's visual must be the EGL config's.
    EGLint visualId = 0;
    eglGetConfigAttrib(window->eglDisplay, window->eglConfig, EGL_NATIVE_VISUAL_ID, &visualId);
    GdkScreen *screen = gtk_widget_get_screen(window->window);
    if (GdkVisual *visual = visualId ? gdk_x11_screen_lookup_visual(GDK_X11_SCREEN(screen), visualId) : nullptr)
        gtk_widget_set_visual(window->drawingArea, visual);
    gtk_widget_add_events(window->drawingArea, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                   GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                                   GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_box_pack_start(GTK_BOX(box), window->drawingArea, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window->window), box);

    g_signal_connect(window->window, "delete-event", G_CALLBACK(onDelete), window);
    g_signal_connect(window->window, "key-press-event", G_CALLBACK(onKeyPress), window);
    g_signal_connect(window->window, "configure-event", G_CALLBACK(onConfigure), window);
    g_signal_connect(window->window, "focus-in-event", G_CALLBACK(onFocusIn), window);
    g_signal_connect(window->window, "window-state-event", G_CALLBACK(onWindowState), window);
    g_signal_connect(window->drawingArea, "realize", G_CALLBACK(onRealize), window);
    g_signal_connect(window->drawingArea, "unrealize", G_CALLBACK(onUnrealize), window);
    g_signal_connect(window->drawingArea, "size-allocate", G_CALLBACK(onSizeAllocate), window);
    g_signal_connect(window->drawingArea, "draw", G_CALLBACK(onDraw), window);
    g_signal_connect(window->drawingArea, "motion-notify-event", G_CALLBACK(onMotion), window);
    g_signal_connect(window->drawingArea, "button-press-event", G_CALLBACK(onButton), window);
    g_signal_connect(window->drawingArea, "button-release-event", G_CALLBACK(onButton), window);
    g_signal_connect(window->drawingArea, "scroll-event", G_CALLBACK(onScroll), window);
    g_signal_connect(window->drawingArea, "leave-notify-event", G_CALLBACK(onLeave), window);

    // 1024 x 768 of content at the main monitor's origin.
    gtk_widget_show_all(box);
    applyGeometryHints(window);
    gtk_window_set_default_size(gtkWindow, kWindowedWidth, kWindowedHeight + menuBarHeight(window));
    int originX = 0, originY = 0;
    mainScreenOrigin(gtk_widget_get_display(window->window), originX, originY);
    gtk_window_move(gtkWindow, originX, originY);
    window->contentRectWhenWindowed = {originX, originY, kWindowedWidth, kWindowedHeight};
    g_signal_connect(window->window, "map-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer data) -> gboolean {
                         static_cast<ZelWindowOpenGl>(data)->mapped = true;
                         return FALSE;
                     }),
                     window);
    gtk_widget_show(window->window);  // realizes the drawing area: surface and init callback
    gtk_window_present(gtkWindow);
    waitUntilPlaced(window);
    reshape(window);

    setWindowService(&gWindowService);
    ZelRegisterF(window, ZelWindowOpenGl_destroy, __FILE__, __LINE__, __func__, "ZelWindowOpenGl");
    return window;
}

void destroyOnMain(ZelWindowOpenGl window)
{
    stopRecording(window);  // the movie keeps what was recorded
    liveWindows().remove(window);
    window->callbacksEnabled.store(false);
    ZelDisplayRefresh_disableTriggers(window->displayRefresh);
    ZelRelease(window->displayRefresh);
    if (window->programmaticTimeout)
        g_source_remove(window->programmaticTimeout);
    gtk_widget_destroy(window->window);  // unrealize destroys the surface first
    if (window->circleCursor)
        g_object_unref(window->circleCursor);
    g_object_unref(window->accelGroup);
    ZelGlContext context = window->glContext;
    window->drawThread->sync([&] { ZelGlContext_destroyForWindow(context); });
    window->drawThread.reset();
    delete window;
}

}  // namespace

WindowState windowState(ZelWindowOpenGl window)
{
    WindowState state;
    if (!window)
        return state;
    runOnMainSync([&] {
        GtkAllocation allocation;
        gtk_widget_get_allocation(window->drawingArea, &allocation);
        state.contentWidth = allocation.width;
        state.contentHeight = allocation.height;
        if (GdkWindow *content = gtk_widget_get_window(window->drawingArea)) {
            gdk_window_get_origin(content, &state.contentX, &state.contentY);
            state.contentXid = gdk_x11_window_get_xid(content);
        }
        if (GdkWindow *toplevel = gtk_widget_get_window(window->window))
            state.xid = gdk_x11_window_get_xid(toplevel);
        state.menuBarVisible = gtk_widget_get_visible(window->menuBar);
        state.menuBarHeight = menuBarHeight(window);
        state.fullScreen = window->fullScreen;
        state.userResizedWindow = window->userResizedWindow;
        state.programmaticallyResizingWindow = window->programmaticallyResizingWindow;
        state.cursor = window->cursor;
        const char *title = gtk_window_get_title(GTK_WINDOW(window->window));
        state.title = title ? title : "";
    });
    return state;
}

unsigned long windowDrawCount(ZelWindowOpenGl window) { return window ? window->drawCount.load() : 0; }

double windowDrawSeconds(ZelWindowOpenGl window) { return window ? window->drawSeconds.load() : 0; }

bool windowStartRecording(ZelWindowOpenGl window, const std::string &path)
{
    bool started = false;
    if (window)
        runOnMainSync([&] { started = isLive(window) && startRecording(window, path); });
    return started;
}

ZelWindowRecorder::Stats windowStopRecording(ZelWindowOpenGl window)
{
    ZelWindowRecorder::Stats stats;
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                stats = stopRecording(window);
        });
    return stats;
}

bool windowIsRecording(ZelWindowOpenGl window)
{
    bool recording = false;
    if (window)
        runOnMainSync([&] { recording = isLive(window) && window->recorder; });
    return recording;
}

std::string windowRecordItemLabel(ZelWindowOpenGl window)
{
    std::string label;
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                label = gtk_menu_item_get_label(GTK_MENU_ITEM(window->recordItem));
        });
    return label;
}

void windowActivateRecordItem(ZelWindowOpenGl window)
{
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                gtk_menu_item_activate(GTK_MENU_ITEM(window->recordItem));
        });
}

void windowSetFullScreen(ZelWindowOpenGl window, bool fullScreen)
{
    if (window)
        runOnMainSync([&] { setFullScreen(window, fullScreen, nullptr); });
}

Viewport computeViewport(int W, int H, bool fullScreen, unsigned aspectWidth, unsigned aspectHeight,
                         bool resizableWhenWindowed, int windowedWidthPixels, int windowedHeightPixels)
{
    Viewport v{0, 0, W, H};
    if (fullScreen && aspectWidth && aspectHeight && W > 0 && H > 0) {
        float a = static_cast<float>(aspectWidth) / static_cast<float>(aspectHeight);
        if (a > static_cast<float>(W) / static_cast<float>(H)) {
            v.width = W;
            v.height = static_cast<int>(W / a);
            v.x = 0;
            v.y = static_cast<int>(H * 0.5 - v.height / 2);
        } else {
            v.width = static_cast<int>(H * a);
            v.height = H;
            v.y = 0;
            v.x = static_cast<int>(W * 0.5 - v.width / 2);
        }
    }
    if (fullScreen && !resizableWhenWindowed) {
        v.width = windowedWidthPixels;
        v.height = windowedHeightPixels;
        v.x = static_cast<int>(W * 0.5 - v.width / 2);
        v.y = static_cast<int>(H * 0.5 - v.height / 2);
    }
    return v;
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

ZelWindowOpenGl ZelWindowOpenGl_make(bool useDepthBuffer, ZelWindowOpenGl_initCallback initCallback,
                                     ZelWindowOpenGl_resizeCallback resizeCallback,
                                     ZelWindowOpenGl_drawCallback drawCallback, void *drawContext)
{
    ZelWindowOpenGl window = nullptr;
    runOnMainSync([&] { window = makeOnMain(useDepthBuffer, initCallback, resizeCallback, drawCallback, drawContext); });
    return window;
}

void ZelWindowOpenGl_destroy(void *pointer)
{
    auto *window = static_cast<ZelWindowOpenGl>(pointer);
    if (window)
        runOnMainSync([&] { destroyOnMain(window); });
}

void ZelWindowOpenGl_enableTriggers(ZelWindowOpenGl window, ZelWindowOpenGl_showedWindowCallback showedWindow)
{
    if (!window)
        return;
    runOnMainSync([&] {
        window->showedWindow.store(showedWindow);
        window->callbacksEnabled.store(true);
        fireShowedWindow(window);
        ZelDisplayRefresh_enableTriggers(window->displayRefresh, nullptr, drawAtRefresh);
    });
}

void ZelWindowOpenGl_disableTriggers(ZelWindowOpenGl window)
{
    if (!window)
        return;
    runOnMainSync([&] {
        window->callbacksEnabled.store(false);
        window->showedWindow.store(nullptr);
        ZelDisplayRefresh_disableTriggers(window->displayRefresh);
    });
}

void ZelWindowOpenGl_redraw(ZelWindowOpenGl window)
{
    if (window)
        window->callerRequestedRedraw.store(true);
}

void ZelWindowOpenGl_setProperties(ZelWindowOpenGl window, ZelList_ZelWindowProperty properties)
{
    if (!window || !properties)
        return;
    runOnMainSync([&] { setProperties(window, properties); });
}

void ZelWindowOpenGl_executeWithWindowContext(ZelWindowOpenGl window,
                                              const std::function<void(ZelGlContext context)> &block)
{
    if (!window || !block)
        return;
    window->drawThread->sync([&] {
        if (window->surface == EGL_NO_SURFACE) {
            // No surface (yet, or any more): the context alone, which has no
            // default framebuffer.
            zel::gl::Current current(window->glContext);
            if (current.ok())
                block(window->glContext);
            return;
        }
        zel::gl::CurrentWithSurface current(window->glContext, window->surface);
        if (current.ok())
            block(window->glContext);
    });
}

void ZelWindowOpenGl_detachCallbacks(ZelWindowOpenGl window)
{
    if (!window)
        return;
    // Callbacks only run on the draw thread: once this returns none is running
    // and none will run again.
    window->drawThread->sync([&] {
        window->initCallback = nullptr;
        window->resizeCallback = nullptr;
        window->drawCallback = nullptr;
        window->drawContext = nullptr;
    });
}

void ZelWindowOpenGl_executeWithWindowContextF(ZelWindowOpenGl window,
                                               void (*function)(ZelGlContext context, void *userData), void *userData)
{
    if (function)
        ZelWindowOpenGl_executeWithWindowContext(window, [&](ZelGlContext context) { function(context, userData); });
}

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
