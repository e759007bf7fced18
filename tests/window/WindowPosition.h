#pragma once
// The check of the Position property that the window tests make on one
// screen and on screens whose main one does not lie at the root's origin.
#include <gtest/gtest.h>

#include "window/ShownWindow.h"

namespace zel::test {

// The Position property puts the content area's top-left corner `left`,
// `top` from the main screen's top-left corner (mainX, mainY) in root
// coordinates: at once while windowed and, given while full screen (where
// the content covers the main screen, `mainWidth` wide), once windowed again.
inline void expectPositionPlacesTheContent(ZelWindowOpenGl window, int mainX, int mainY, int mainWidth)
{
    using window::windowState;
    // Windowed: below the window manager's title bar and the menu bar.
    ZelList_ZelWindowProperty windowed = propertyList("{\"left\":300,\"top\":200}");
    ZelWindowOpenGl_setProperties(window, windowed);
    EXPECT_TRUE(pumpUntil([&] { return windowState(window).contentY == mainY + 200; })) << windowState(window).contentY;
    pumpFor(0.2);
    EXPECT_EQ(windowState(window).contentX, mainX + 300);
    EXPECT_EQ(windowState(window).contentY, mainY + 200);
    ZelRelease(windowed);

    // While full screen the position is kept for the windowed frame, with
    // the same meaning: where the content will lie once windowed again.
    window::windowSetFullScreen(window, true);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == mainWidth; }))
        << windowState(window).contentWidth;
    ZelList_ZelWindowProperty full = propertyList("{\"left\":350,\"top\":250}");
    ZelWindowOpenGl_setProperties(window, full);
    pumpFor(0.2);
    EXPECT_EQ(windowState(window).contentX, mainX) << "nothing moves while full screen";
    EXPECT_EQ(windowState(window).contentY, mainY) << "nothing moves while full screen";
    window::windowSetFullScreen(window, false);
    ASSERT_TRUE(pumpUntil([&] {
        window::WindowState state = windowState(window);
        return !state.fullScreen && state.contentWidth == 1024;
    }));
    settle(window);
    pumpUntil([&] { return windowState(window).contentY == mainY + 250; });
    EXPECT_EQ(windowState(window).contentX, mainX + 350);
    EXPECT_EQ(windowState(window).contentY, mainY + 250);
    ZelRelease(full);
}

}  // namespace zel::test
