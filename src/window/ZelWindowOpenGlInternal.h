#pragma once
// The OpenGL window's inner state, shared by its units and nothing else:
// creation and closing, triggers and the live set (ZelWindowOpenGl.cpp); the
// EGL surface, drawing and the viewport (ZelWindowOpenGlSurface.cpp); the
// recording glue (ZelWindowOpenGlRecording.cpp); size and aspect ratio
// (ZelWindowOpenGlSize.cpp); full screen (ZelWindowOpenGlFullScreen.cpp); the
// window properties (ZelWindowOpenGlProperties.cpp); cursors
// (ZelWindowOpenGlCursor.cpp); pointer and key events
// (ZelWindowOpenGlInput.cpp); the menu bar (ZelWindowOpenGlMenuBar.cpp).
//
// Threads: the GtkWindow and its widgets belong to the main thread, which
// runs every function below unless it says otherwise; the EGL surface belongs
// to the window's draw thread.
#include <epoxy/egl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's event-type macros would otherwise rewrite the pointer event kinds.
#undef ButtonPress
#undef ButtonRelease

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "window/DrawThread.h"
#include "window/LiveSet.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowOpenGl.h"
#include "window/ZelWindowRecorder.h"

namespace zel::window {

inline constexpr int kWindowedWidth = 1024;
inline constexpr int kWindowedHeight = 768;
inline constexpr int kMinimumContentSize = 16;
// The largest content side the window asks for (X11 sizes are 15-bit).
inline constexpr int kMaximumContentSize = 16384;
// How long a resize the window asked for may take before a configure event
// that does not match it counts as the user's again.
inline constexpr guint kProgrammaticResizeTimeoutMs = 500;

}  // namespace zel::window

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

// ---- creation, closing, triggers (ZelWindowOpenGl.cpp) ----------------------

// Windows alive, so that work queued for the main thread skips closed ones.
LiveSet<ZelWindowOpenGl> &liveWindows();
bool isLive(ZelWindowOpenGl window);
// Calls the showedWindow trigger when the triggers are enabled.
void fireShowedWindow(ZelWindowOpenGl window);

// ---- the view (ZelWindowOpenGlSurface.cpp) ----------------------------------

// The drawing area's scale factor (at least 1).
int scaleFactor(ZelWindowOpenGl window);
// Queues one draw on the draw thread unless one is queued already (any thread).
void queueDraw(ZelWindowOpenGl window);
// At a display refresh (pacing thread): one draw when one was asked for.
void drawAtRefresh(void *context, ZelReal time);
// A new viewport for the drawing area's size; tells the resize callback.
void reshape(ZelWindowOpenGl window);
void onRealize(GtkWidget *, gpointer data);
void onUnrealize(GtkWidget *, gpointer data);
void onSizeAllocate(GtkWidget *, GdkRectangle *, gpointer data);
gboolean onDraw(GtkWidget *, cairo_t *, gpointer data);

// ---- recording (ZelWindowOpenGlRecording.cpp) -------------------------------

// Ends a recording under way (the movie keeps its frames); zeros when none.
ZelWindowRecorder::Stats stopRecording(ZelWindowOpenGl window);
// The File menu's record item: stops, or asks for a file and starts.
void onToggleRecording(GtkMenuItem *, gpointer data);

// ---- size and aspect ratio (ZelWindowOpenGlSize.cpp) ------------------------

void applyGeometryHints(ZelWindowOpenGl window);
// The top-left corner of the main screen, in root-window coordinates.
void mainScreenOrigin(GdkDisplay *display, int &x, int &y);
// The monitor holding most of the window (the main one before it is shown).
GdkMonitor *windowMonitor(ZelWindowOpenGl window);
// Where the content area lies relative to the toplevel's frame origin.
void contentOffset(ZelWindowOpenGl window, int &dx, int &dy);
// A resize the window asks for itself, until its configure event (or a time-out).
void beginProgrammaticResize(ZelWindowOpenGl window, int toplevelWidth, int toplevelHeight);
void resizeContent(ZelWindowOpenGl window, int contentWidth, int contentHeight);
void setAspectRatio(ZelWindowOpenGl window, unsigned w, unsigned h);
void unlockAspectRatio(ZelWindowOpenGl window);
gboolean onConfigure(GtkWidget *, GdkEventConfigure *event, gpointer data);

// ---- full screen (ZelWindowOpenGlFullScreen.cpp) ----------------------------

// Full screen on `monitor` (null: the window's own), or windowed.
void setFullScreen(ZelWindowOpenGl window, bool flag, GdkMonitor *monitor);
gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data);

// ---- properties (ZelWindowOpenGlProperties.cpp) -----------------------------

void setProperties(ZelWindowOpenGl window, ZelList_ZelWindowProperty properties);

// ---- cursors (ZelWindowOpenGlCursor.cpp) ------------------------------------

void applyCursor(ZelWindowOpenGl window);
// Windows show the pointer's hint as their cursor from now on (once is enough).
void watchPointerHint();

// ---- pointer and key events (ZelWindowOpenGlInput.cpp) ---------------------

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer);
gboolean onKeyPress(GtkWidget *, GdkEventKey *event, gpointer data);
gboolean onMotion(GtkWidget *, GdkEventMotion *event, gpointer data);
gboolean onButton(GtkWidget *, GdkEventButton *event, gpointer data);
gboolean onScroll(GtkWidget *, GdkEventScroll *event, gpointer data);
gboolean onLeave(GtkWidget *, GdkEventCrossing *event, gpointer data);

// ---- the menu bar (ZelWindowOpenGlMenuBar.cpp) ------------------------------

// The menu bar in its clipping holder: the application menu, File, View.
GtkWidget *makeMenuBar(ZelWindowOpenGl window);
// The menu bar's height (0 while it is hidden).
int menuBarHeight(ZelWindowOpenGl window);

}  // namespace zel::window
