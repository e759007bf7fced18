// The OpenGL window's view: the drawing area's native X window carries an EGL
// window surface that only the window's draw thread uses. Drawing happens only
// when asked (ZelWindowOpenGl_redraw, exposure, resize) and only at a display
// refresh; the viewport follows the drawing area's size.
#include "window/ZelWindowOpenGlInternal.h"

#include "log/ZelLog.h"

namespace zel::window {

namespace {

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

}  // namespace

int scaleFactor(ZelWindowOpenGl window) { return std::max(1, gtk_widget_get_scale_factor(window->drawingArea)); }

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

void queueDraw(ZelWindowOpenGl window)
{
    if (!window->drawQueued.exchange(true))
        window->drawThread->async([window] { drawOnDrawThread(window); });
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
    queueDraw(static_cast<ZelWindowOpenGl>(data));
    return TRUE;
}

unsigned long windowDrawCount(ZelWindowOpenGl window) { return window ? window->drawCount.load() : 0; }

double windowDrawSeconds(ZelWindowOpenGl window) { return window ? window->drawSeconds.load() : 0; }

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

}  // namespace zel::window

using namespace zel::window;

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

void ZelWindowOpenGl_executeWithWindowContextF(ZelWindowOpenGl window,
                                               void (*function)(ZelGlContext context, void *userData), void *userData)
{
    if (function)
        ZelWindowOpenGl_executeWithWindowContext(window, [&](ZelGlContext context) { function(context, userData); });
}
