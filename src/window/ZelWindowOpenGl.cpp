// OpenGL windows on GTK 3 (X11): making and closing them, their triggers, the
// live set that work queued for the main thread checks, and what other
// threads may read of them. The window's other concerns have units of their
// own (see ZelWindowOpenGlInternal.h).
#include "window/ZelWindowOpenGlInternal.h"

#include <algorithm>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/window/ZelWindowPlatform.h"
#include "window/ZelScreens.h"
#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

// The WindowService that other threads use to read a window's size and focus, given to
// setWindowService each time a window is made; its pointers come in untyped and are taken as
// ZelWindowOpenGLInternal.
class GtkWindowService final : public WindowService {
public:
    // The heap kind is keyed by ZelWindowOpenGl_destroy, the same deallocator each window is
    // registered with at the end of makeOnMain, so the service's kind matches those registrations.
    heap::Kind windowKind() override { return heap::kindOf(ZelWindowOpenGl_destroy); }
    void contentSize(const void *pointer, int64_t &width, int64_t &height, float &backingScaleFactor) override
    {
        auto *window = static_cast<ZelWindowOpenGLInternal *>(const_cast<void *>(pointer));
        // The live-window lock is held for the whole read: a window is taken
        // out of the live set under it before it is freed, so it cannot be
        // freed between the check and the read.
        liveWindows().whileLive(window, [&] {
            // The cached size and scale are written elsewhere under this mutex; here it is taken
            // inside the live-window lock, so the order is live lock first, then the content
            // mutex.
            std::lock_guard lock(window->contentRectMutex);
            width = window->cachedWidthPixels;
            height = window->cachedHeightPixels;
            backingScaleFactor = window->backingScaleFactorCached;
        });
    }
    // GTK can only be asked on the main thread, so the check hops there and blocks the caller
    // until the answer is in.
    bool isFocused(const void *pointer) override
    {
        auto *window = static_cast<ZelWindowOpenGLInternal *>(const_cast<void *>(pointer));
        bool focused = false;
        // Liveness is checked on the main thread, where destroyOnMain removes windows, so a window
        // closed before this task runs reports false instead of touching a destroyed widget.
        runOnMainSync([&] { focused = isLive(window) && gtk_window_is_active(GTK_WINDOW(window->window)); });
        return focused;
    }
};

// One instance serves every window; registering it again on each make hands over the same pointer.
GtkWindowService gWindowService;

// Focusing a window makes the screen of the monitor it is on the key screen; FALSE lets GTK's own
// focus handling go on.
gboolean onFocusIn(GtkWidget *, GdkEventFocus *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (GdkMonitor *monitor = windowMonitor(window))
        setKeyScreen(screenForMonitor(monitor));
    return FALSE;
}

// The window is on screen when make returns: wait for it to be mapped and for
// the window manager's placement to settle, so that placement is not taken
// for a move or resize by the user.
void waitUntilPlaced(ZelWindowOpenGl window)
{
    // Worked case: mapped 400 ms after start, the loop keeps pumping until about 500 ms (100 ms to
    // settle); never mapped, it gives up at 3 s.
    gint64 start = g_get_monotonic_time();
    gint64 mappedAt = 0;
    constexpr gint64 kMapLimitUs = 3000000, kSettleUs = 100000;
    while (g_get_monotonic_time() - start < kMapLimitUs) {
        if (window->mapped && !mappedAt) {
            // Syncing with the X server once mapping is seen makes the settle timer start after
            // the server has handled the requests so far.
            gdk_display_sync(gtk_widget_get_display(window->window));
            mappedAt = g_get_monotonic_time();
        }
        if (mappedAt && g_get_monotonic_time() - mappedAt > kSettleUs)
            break;
        // The iteration does not block; when nothing was dispatched a 1 ms sleep keeps the loop
        // from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    if (!window->mapped)
        ZEL_LOG("The window was not mapped within 3 seconds; going on.");
    // Set even after the 3-second limit, so make always returns.
    window->placed = true;
}

// Runs on the main thread only (through runOnMainSync); each failure returns null before any
// window is made, freeing what was allocated so far.
ZelWindowOpenGl makeOnMain(bool useDepthBuffer, ZelWindowOpenGl_initCallback initCallback,
                           ZelWindowOpenGl_resizeCallback resizeCallback, ZelWindowOpenGl_drawCallback drawCallback,
                           void *drawContext)
{
    ZelWindowApplication_init();
    if (!applicationHasDisplay())
        return nullptr;
    // Windows show the pointer's hint as their cursor.
    static const bool watching = (watchPointerHint(), true);
    (void)watching;
    ZelGlPixelFormat *format = ZelGlContext_makePlatformPixelFormat(useDepthBuffer);
    // The surface goes on the drawing area's X window, so a format whose GL display is not X is
    // refused; the format is freed on every path.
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
    // The window keeps the format's EGL display and config, so they are copied before the format
    // is freed.
    free(format);
    // Each window gets a draw thread of its own, where its callbacks and GL work run.
    window->drawThread = std::make_unique<DrawThread>("zel.window.draw");
    window->displayRefresh = ZelDisplayRefresh_make(window);
    // This retain is balanced by the release in destroyOnMain.
    ZelRetain(window->displayRefresh);
    // The window joins the live set before any signal is connected, so work its handlers queue for
    // the main thread finds it live.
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
    // An app-paintable, unbuffered drawing area keeps GTK from painting its own background over
    // the GL content.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(window->drawingArea, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The X window's visual must be the EGL config's.
    EGLint visualId = 0;
    // visualId starts at 0 and stays so when the query fails; then no visual is set and the
    // drawing area keeps its default one.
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
    // The menu bar's height is added so the content alone is kWindowedWidth x kWindowedHeight;
    // with a 28-pixel menu bar that is 1024 x 796 in all.
    gtk_window_set_default_size(gtkWindow, kWindowedWidth, kWindowedHeight + menuBarHeight(window));
    int originX = 0, originY = 0;
    mainScreenOrigin(gtk_widget_get_display(window->window), originX, originY);
    gtk_window_move(gtkWindow, originX, originY);
    window->contentRectWhenWindowed = {originX, originY, kWindowedWidth, kWindowedHeight};
    // Connected just before the window is shown, so the map that waitUntilPlaced polls for cannot
    // be missed.
    g_signal_connect(window->window, "map-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer data) -> gboolean {
                         static_cast<ZelWindowOpenGl>(data)->mapped = true;
                         return FALSE;
                     }),
                     window);
    gtk_widget_show(window->window);  // realizes the drawing area: surface and init callback
    gtk_window_present(gtkWindow);
    waitUntilPlaced(window);
    // Sizes are taken only after placement has settled, so the first resize reflects the window's
    // real allocation.
    reshape(window);

    setWindowService(&gWindowService);
    // Registered last, once the window is fully built; the last release calls
    // ZelWindowOpenGl_destroy.
    ZelRegisterF(window, ZelWindowOpenGl_destroy, __FILE__, __LINE__, __func__, "ZelWindowOpenGl");
    return window;
}

// The order matters: the window leaves the live set first so queued main-thread work and size
// readers skip it, triggers stop before the display refresh is released, the timeout source is
// removed so it cannot fire on a freed window, and the widget goes before the GL context.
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
    // The context has to be destroyed on the draw thread; sync waits for that, and only then is
    // the thread itself torn down.
    window->drawThread->sync([&] { ZelGlContext_destroyForWindow(context); });
    window->drawThread.reset();
    delete window;
}

}  // namespace

// Windows alive, so that work queued for the main thread skips closed ones
// (queued work keeps a ticket: a window made since at a closed one's address
// is not taken for it).
LiveSet<ZelWindowOpenGl> &liveWindows()
{
    // Allocated and never freed, so it is not destroyed at exit and stays valid for calls made
    // during static destruction.
    static auto *windows = new LiveSet<ZelWindowOpenGl>;
    return *windows;
}

bool isLive(ZelWindowOpenGl window) { return liveWindows().contains(window); }

// Does nothing while callbacks are disabled or no callback is set; otherwise the callback gets a
// fresh reference to the window.
void fireShowedWindow(ZelWindowOpenGl window)
{
    if (!window->callbacksEnabled.load())
        return;
    if (ZelWindowOpenGl_showedWindowCallback callback = window->showedWindow.load())
        callback(ZelWindowReference_make(window));
}

// A null window gives the defaults; otherwise everything is read on the main thread, and the
// origin and X ids stay 0 while the drawing area is not realized.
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
        // A window without a title reports an empty string.
        state.title = title ? title : "";
    });
    return state;
}

}  // namespace zel::window

using namespace zel::window;

ZelWindowOpenGl ZelWindowOpenGl_make(bool useDepthBuffer, ZelWindowOpenGl_initCallback initCallback,
                                     ZelWindowOpenGl_resizeCallback resizeCallback,
                                     ZelWindowOpenGl_drawCallback drawCallback, void *drawContext)
{
    ZelWindowOpenGl window = nullptr;
    // Callable from any thread; blocks until the window is made and placed, which can take a
    // little over 3 seconds.
    runOnMainSync([&] { window = makeOnMain(useDepthBuffer, initCallback, resizeCallback, drawCallback, drawContext); });
    return window;
}

void ZelWindowOpenGl_destroy(void *pointer)
{
    auto *window = static_cast<ZelWindowOpenGl>(pointer);
    // Synchronous: when this returns the window has been freed.
    if (window)
        runOnMainSync([&] { destroyOnMain(window); });
}

void ZelWindowOpenGl_enableTriggers(ZelWindowOpenGl window, ZelWindowOpenGl_showedWindowCallback showedWindow)
{
    if (!window)
        return;
    runOnMainSync([&] {
        // The callback is stored and enabled before firing, so fireShowedWindow sees it and calls
        // it once at once; display-refresh triggers then drive drawAtRefresh.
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
        // Disabling first makes any queued fireShowedWindow return early before the callback is
        // cleared.
        window->callbacksEnabled.store(false);
        window->showedWindow.store(nullptr);
        ZelDisplayRefresh_disableTriggers(window->displayRefresh);
    });
}

void ZelWindowOpenGl_redraw(ZelWindowOpenGl window)
{
    // Only sets a flag, with no hop to another thread, so it is cheap to call from any thread.
    if (window)
        window->callerRequestedRedraw.store(true);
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
