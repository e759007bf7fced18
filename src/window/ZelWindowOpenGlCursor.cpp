// The OpenGL window's cursor: the one its cursor property names, or, in place
// of the ordinary pointer, the colour the pointer's user is choosing (the hue
// of a pointer-driven hand), as the pointer seam hints it.
#include "window/ZelWindowOpenGlInternal.h"

#include <cmath>

#include "platform/PointerInput.h"
#include "type/window/ZelWindowPlatform.h"
#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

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

}  // namespace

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

void watchPointerHint()
{
    // From whichever thread the hint is set, the cursors change on the main thread.
    platform::setPointerHintWatcher([](const platform::PointerHint &) {
        runOnMainAsync([] {
            for (ZelWindowOpenGl live : liveWindows().items())
                applyCursor(live);
        });
    });
}

}  // namespace zel::window
