#pragma once
// OpenGL windows: a GtkWindow ("Zel Scene") with a menu bar and a native child
// drawing area whose X window carries an EGL window surface. Node code drives
// a window through these functions from any thread; GTK work hops to the main
// thread, GL work runs on the window's own draw thread with its context
// current. Every function accepts a null window and then does nothing, so a
// composition runs unchanged where no display is available.
#include <functional>
#include <string>

#include "gl/ZelGl.h"
#include "platform/ZelExport.h"
#include "type/window/ZelList_ZelWindowProperty.h"
#include "type/window/ZelWindowReference.h"
#include "window/ZelWindowRecorder.h"

typedef struct ZelWindowOpenGLInternal *ZelWindowOpenGl;

// Callbacks run on the draw thread with the window's context current.
typedef void (*ZelWindowOpenGl_initCallback)(ZelGlContext context, void *drawContext, float backingScaleFactor);
typedef void (*ZelWindowOpenGl_resizeCallback)(ZelGlContext context, void *drawContext, unsigned int width,
                                               unsigned int height);
typedef void (*ZelWindowOpenGl_drawCallback)(ZelGlContext context, void *drawContext);
typedef void (*ZelWindowOpenGl_showedWindowCallback)(ZelWindowReference window);

// A new window on screen, registered with the heap (count 0; the last release
// closes it), its init callback already run; null when no display or GL
// context is available (logged).
ZEL_EXPORT ZelWindowOpenGl ZelWindowOpenGl_make(bool useDepthBuffer, ZelWindowOpenGl_initCallback initCallback,
                                                ZelWindowOpenGl_resizeCallback resizeCallback,
                                                ZelWindowOpenGl_drawCallback drawCallback, void *drawContext);
// The heap's deallocator: closes the window.
ZEL_EXPORT void ZelWindowOpenGl_destroy(void *window);
ZEL_EXPORT void ZelWindowOpenGl_enableTriggers(ZelWindowOpenGl window,
                                               ZelWindowOpenGl_showedWindowCallback showedWindow);
ZEL_EXPORT void ZelWindowOpenGl_disableTriggers(ZelWindowOpenGl window);
// Asks for one redraw at the next display refresh (only sets a flag).
ZEL_EXPORT void ZelWindowOpenGl_redraw(ZelWindowOpenGl window);
ZEL_EXPORT void ZelWindowOpenGl_setProperties(ZelWindowOpenGl window, ZelList_ZelWindowProperty properties);
// Calls `function(context, userData)` on the draw thread with the window's
// context current, and waits for it.
ZEL_EXPORT void ZelWindowOpenGl_executeWithWindowContextF(ZelWindowOpenGl window,
                                                          void (*function)(ZelGlContext context, void *userData),
                                                          void *userData);
// Asynchronous on the main thread.
// Stops calling the init, resize and draw callbacks (their context is about to
// be freed while others may still hold the window). Waits for a call under way.
void ZelWindowOpenGl_detachCallbacks(ZelWindowOpenGl window);
ZEL_EXPORT void ZelWindowOpenGl_setAspectRatio(ZelWindowOpenGl window, unsigned int width, unsigned int height);
ZEL_EXPORT void ZelWindowOpenGl_unlockAspectRatio(ZelWindowOpenGl window);

void ZelWindowOpenGl_executeWithWindowContext(ZelWindowOpenGl window,
                                              const std::function<void(ZelGlContext context)> &block);

namespace zel::window {

// Where a window stands, for tests and tools (main thread).
struct WindowState {
    int contentX = 0, contentY = 0;  // the drawing area's top-left in root coordinates
    int contentWidth = 0, contentHeight = 0;
    int menuBarHeight = 0;
    bool menuBarVisible = false;
    bool fullScreen = false;
    bool userResizedWindow = false;
    bool programmaticallyResizingWindow = false;
    unsigned long xid = 0;            // the toplevel's X window
    unsigned long contentXid = 0;     // the drawing area's X window
    int cursor = 0;
    std::string title;
};
WindowState windowState(ZelWindowOpenGl window);
// Number of draw callbacks run so far for the window (any thread).
unsigned long windowDrawCount(ZelWindowOpenGl window);
// Full screen on the window's own monitor, or windowed (main thread).
void windowSetFullScreen(ZelWindowOpenGl window, bool fullScreen);

// A viewport (x, y from the bottom-left, in pixels).
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
};
// The viewport for a drawing area of W x H pixels: the whole area; when full
// screen with an aspect ratio, letterboxed or pillarboxed; when full screen
// and not resizable when windowed, the windowed content size centred.
Viewport computeViewport(int W, int H, bool fullScreen, unsigned aspectWidth, unsigned aspectHeight,
                         bool resizableWhenWindowed, int windowedWidthPixels, int windowedHeightPixels);

// The content size (cw, ch) a window takes for an aspect ratio w:h: w x h
// (or the current width with the ratio's height once the user has resized),
// fitted into mw x mh; each side kept between 16 and 16384.
void aspectContentSize(unsigned w, unsigned h, bool userResized, int currentWidth, int mw, int mh, int &cw,
                       int &ch);

// The width and height an aspect-ratio window property asks for on a window
// whose content is `currentWidth` wide: that width and width / ratio, with
// both sides kept between 16 and 16384 (the width gives way when the height
// would leave that range). False, and 0 x 0, for a ratio that is not a
// positive finite number.
bool aspectRatioPropertySize(int currentWidth, double aspectRatio, unsigned &w, unsigned &h);

// Recording a window into a movie (any thread; the work runs on the main
// thread). Starts without the save dialog; false when a recording is already
// on or cannot start (logged).
bool windowStartRecording(ZelWindowOpenGl window, const std::string &path);
// Ends the recording and says what the recorder counted (zeros when none was on).
ZelWindowRecorder::Stats windowStopRecording(ZelWindowOpenGl window);
bool windowIsRecording(ZelWindowOpenGl window);
// The File menu's record item: its label, and activating it as a click does.
std::string windowRecordItemLabel(ZelWindowOpenGl window);
void windowActivateRecordItem(ZelWindowOpenGl window);
// Seconds the draw thread has spent in draws (callback, read-back, swap) so far.
double windowDrawSeconds(ZelWindowOpenGl window);

}  // namespace zel::window
