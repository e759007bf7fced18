// OpenGL windows on an X server whose main (primary) screen is not at the
// root window's origin: a 1920 x 1200 root split by RandR into two monitors
// side by side, the primary one (1280 wide) on the right. Positions given to a window are
// relative to the main screen, as on a single screen.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdk.h>

#include "type/window/ZelScreen.h"
#include "window/WindowPosition.h"
#include "window/XvfbSession.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowOpenGl.h"

namespace {

using zel::window::windowState;

// The main screen is wide enough for a new window's 1024 x 768 of content.
constexpr int kMainX = 640, kMainWidth = 1280, kHeight = 1200;

// The primary monitor takes the screen's one output and the right half; a
// monitor without outputs covers the left half.
bool mainScreenOnTheRight(Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major * 100 + minor < 105)
        return false;
    Window root = DefaultRootWindow(display);
    XRRScreenResources *resources = XRRGetScreenResources(display, root);
    if (!resources)
        return false;
    const bool hasOutput = resources->noutput > 0;
    const struct {
        const char *name;
        int x;
        bool primary;
        int width;
    } monitors[] = {{"ZEL-MAIN", kMainX, true, kMainWidth}, {"ZEL-LEFT", 0, false, kMainX}};
    for (const auto &m : monitors) {
        if (!hasOutput)
            break;
        XRRMonitorInfo *monitor = XRRAllocateMonitor(display, m.primary ? 1 : 0);
        monitor->name = XInternAtom(display, m.name, False);
        monitor->primary = m.primary;
        monitor->automatic = False;
        monitor->x = m.x;
        monitor->y = 0;
        monitor->width = m.width;
        monitor->height = kHeight;
        monitor->mwidth = m.width * 254 / 960;
        monitor->mheight = 317;
        if (m.primary)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(display, False);
    return hasOutput;
}

[[maybe_unused]] testing::Environment *const gXvfb =
    testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment(mainScreenOnTheRight));

class MainScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        ZelWindowApplication_init();
        GdkMonitor *primary = gdk_display_get_primary_monitor(gdk_display_get_default());
        ASSERT_NE(primary, nullptr);
        GdkRectangle frame;
        gdk_monitor_get_geometry(primary, &frame);
        ASSERT_EQ(frame.x, kMainX) << "the main screen lies right of the root window's origin";
        ASSERT_EQ(frame.width, kMainWidth);
        window = zel::test::makeShownWindow(nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        zel::test::settle(window);
    }
    void TearDown() override { zel::test::closeShownWindow(window); }
    ZelWindowOpenGl window = nullptr;
};

TEST_F(MainScreenTest, ANewWindowOpensOnTheMainScreen)
{
    zel::window::WindowState state = windowState(window);
    EXPECT_GE(state.contentX, kMainX);
    EXPECT_LT(state.contentX, kMainX + 100) << "at the main screen's left edge, inside the window's frame";
    ZelScreen primary = ZelScreen_getPrimary();
    ZelScreen_retain(primary);
    EXPECT_EQ(primary.width, kMainWidth);
    ZelScreen_release(primary);
}

TEST_F(MainScreenTest, PositionIsRelativeToTheMainScreen)
{
    zel::test::expectPositionPlacesTheContent(window, kMainX, 0, kMainWidth);
}

}  // namespace
