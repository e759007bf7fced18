// The OpenGL window's properties as node code sets them: title, full screen,
// position, size, aspect ratio and its reset, resizable, cursor.
#include "window/ZelWindowOpenGlInternal.h"

#include <algorithm>

#include "log/ZelLog.h"
#include "window/ZelScreens.h"
#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

void setTitle(ZelWindowOpenGl window, const char *title)
{
    window->titleBackup = title ? title : "";
    gtk_window_set_title(GTK_WINDOW(window->window), window->titleBackup.c_str());
}

}  // namespace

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

}  // namespace zel::window

using namespace zel::window;

void ZelWindowOpenGl_setProperties(ZelWindowOpenGl window, ZelList_ZelWindowProperty properties)
{
    if (!window || !properties)
        return;
    runOnMainSync([&] { setProperties(window, properties); });
}
