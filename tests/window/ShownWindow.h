#pragma once
// OpenGL windows as the window tests use them: made, retained and laid out
// on the private X server; their property lists; waiting for them to settle.
#include <gtest/gtest.h>

#include "heap/ZelHeap.h"
#include "type/window/ZelList_ZelWindowProperty.h"
#include "window/XvfbSession.h"
#include "window/ZelWindowOpenGl.h"

namespace zel::test {

// A new window with these callbacks, retained, once its 1024 x 768 content
// area is laid out; null (a test failure) when it never is.
inline ZelWindowOpenGl makeShownWindow(ZelWindowOpenGl_initCallback init, ZelWindowOpenGl_resizeCallback resize,
                                       ZelWindowOpenGl_drawCallback draw)
{
    ZelWindowOpenGl window = ZelWindowOpenGl_make(false, init, resize, draw, nullptr);
    EXPECT_NE(window, nullptr);
    if (!window)
        return nullptr;
    ZelRetain(window);
    const bool laidOut = pumpUntil([&] { return window::windowState(window).contentWidth == 1024; });
    EXPECT_TRUE(laidOut) << "content width " << window::windowState(window).contentWidth;
    if (!laidOut) {
        ZelRelease(window);
        return nullptr;
    }
    return window;
}

// Releases a window made by makeShownWindow (if any) and lets it close.
inline void closeShownWindow(ZelWindowOpenGl &window)
{
    if (window)
        ZelRelease(window);
    window = nullptr;
    pumpFor(0.05);
}

// Waits for the window's own resize to finish and the size to settle.
inline void settle(ZelWindowOpenGl window)
{
    pumpUntil([&] { return !window::windowState(window).programmaticallyResizingWindow; });
    pumpFor(0.2);
}

// A retained list holding the one property written as `json`.
inline ZelList_ZelWindowProperty propertyList(const char *json)
{
    ZelList_ZelWindowProperty list = ZelListCreate_ZelWindowProperty();
    ZelRetain(list);
    ZelListAppendValue_ZelWindowProperty(list, ZelWindowProperty_makeFromString(json));
    return list;
}

}  // namespace zel::test
