// OpenGL windows, their menus, geometry and the Render Image to Window node on
// a private X server with a window manager.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/ZelImage.h"
#include "heap/ZelHeap.h"
#include "node/WindowNodes.h"
#include "type/window/ZelList_ZelWindowProperty.h"
#include "type/window/ZelList_ZelScreen.h"
#include "type/window/ZelScreen.h"
#include "window/Licenses.h"
#include "window/ProcessName.h"
#include "window/WidgetSearch.h"
#include "window/WindowPosition.h"
#include "window/XvfbSession.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowOpenGl.h"

// Found by name (dlsym) by the window's quit paths, as in the program.
extern "C" __attribute__((visibility("default"))) void zelStopComposition(void);
// Redeclared with plain C linkage; the definition at the end of the file, outside the anonymous
// namespace, adds one to gStopRequests per call.
extern "C" void zelStopComposition(void);

namespace {

using zel::test::findMenuItem;
using zel::test::findToggleButton;
using zel::test::propertyList;
using zel::test::pumpFor;
using zel::test::pumpUntil;
using zel::test::run;
using zel::test::Screenshot;
using zel::window::windowState;

// Registering during static initialization makes gtest run this environment's SetUp before the
// first test and its TearDown after the last, so all tests in this binary share one private X
// server; the variable exists only to force that registration.
[[maybe_unused]] testing::Environment *const gXvfb = testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment);

// Activates the toplevel and types `keys` into it through XTEST.
void typeKeys(ZelWindowOpenGl window, const char *keys)
{
    // The toplevel's X id (xid), not the content area's contentXid, is what xdotool activates and
    // types into.
    std::string id = std::to_string(windowState(window).xid);
    // --sync makes activation wait until the window is active, and its output is discarded; the
    // key command runs after the semicolon even if activation failed. --clearmodifiers releases
    // modifiers held at the time, so "ctrl+f" arrives as exactly Ctrl and F.
    run("xdotool windowactivate --sync " + id + " >/dev/null 2>&1; xdotool key --clearmodifiers " + keys);
}

// What the OpenGL callbacks saw: how often each ran and the last size handed to resize. Atomics
// keep the test's reads defined even if the callbacks run on another thread than the test.
struct Counts {
    std::atomic<int> init{0}, resize{0}, draw{0};
    std::atomic<unsigned> lastWidth{0}, lastHeight{0};
};
// One global because the callbacks are plain functions; SetUp zeroes it before making each test's
// window, so the counts belong to that window alone.
Counts gCounts;

void countInit(ZelGlContext, void *, float) { ++gCounts.init; }
// Keeps the last size passed in, which need not be the content size: full screen with a 4:3 ratio
// passes 1600 x 1200 while the content is 1920 x 1200.
void countResize(ZelGlContext, void *, unsigned w, unsigned h)
{
    ++gCounts.resize;
    gCounts.lastWidth = w;
    gCounts.lastHeight = h;
}
void countDraw(ZelGlContext, void *) { ++gCounts.draw; }

// Counts showedWindow triggers; tests compare the count before and after an action once
// ZelWindowOpenGl_enableTriggers has been called.
std::atomic<int> gShowed{0};
void countShowed(ZelWindowReference) { ++gShowed; }

// Each test gets a fresh window whose 1024 x 768 content is laid out and which the X server lists
// as visible under its title; TearDown releases it.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Zeroed before the window is made, so this window's init call is counted exactly once and
        // nothing from the previous test remains.
        gCounts.init = gCounts.resize = gCounts.draw = 0;
        gShowed = 0;
        // Returns only once the content width reaches 1024; otherwise null with a failure already
        // recorded, which the assertion then stops on.
        window = zel::test::makeShownWindow(countInit, countResize, countDraw);
        ASSERT_NE(window, nullptr);
        // Layout inside the toolkit can finish before the frame is mapped; waiting for a visible
        // window titled exactly "Zel Scene", then 0.2 s more, lets the mapping settle before tests
        // compare positions.
        ASSERT_TRUE(pumpUntil([&] { return run("xdotool search --onlyvisible --name '^Zel Scene$'").size() > 0; }));
        pumpFor(0.2);
    }
    // closeShownWindow skips the release when SetUp left the window null, nulls the pointer and
    // pumps briefly so the window closes before the next test.
    void TearDown() override { zel::test::closeShownWindow(window); }
    // Waits for the window's own resize to end, then 0.2 s more, before a test reads its geometry.
    void settle() { zel::test::settle(window); }
    ZelWindowOpenGl window = nullptr;
};

TEST_F(WindowTest, AppearsWithItsMenuBarTitleAndSize)
{
    zel::window::WindowState state = windowState(window);
    EXPECT_EQ(state.title, "Zel Scene");
    EXPECT_TRUE(state.menuBarVisible);
    EXPECT_GT(state.menuBarHeight, 0);
    EXPECT_EQ(state.contentWidth, 1024);
    EXPECT_EQ(state.contentHeight, 768);
    EXPECT_NE(state.contentXid, 0u);
    // Init runs once per window, while resize may run several times during layout; what counts is
    // that the last size given is the content size.
    EXPECT_EQ(gCounts.init.load(), 1);
    EXPECT_GE(gCounts.resize.load(), 1);
    EXPECT_EQ(gCounts.lastWidth.load(), 1024u);
    EXPECT_EQ(gCounts.lastHeight.load(), 768u);
    // The content area lies right under the menu bar.
    std::string geometry = run("xdotool getwindowgeometry --shell " + std::to_string(state.contentXid));
    // The X server's own view of the content window matches the 1024 x 768 the window reports, so
    // neither the frame nor the menu bar is included in it.
    EXPECT_NE(geometry.find("WIDTH=1024"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=768"), std::string::npos) << geometry;
    // Cached size as other threads read it.
    ZelInteger width = 0, height = 0;
    float scale = 0;
    // ZelWindowReference_make wraps the window as the reference type the size reader takes; the
    // content-size test below reads through the same call from another thread.
    ZelWindowReference_getContentSize(ZelWindowReference_make(window), &width, &height, &scale);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(scale, 1.0f);
}

TEST_F(WindowTest, RedrawsOnlyWhenAskedAndOnlyAtRefresh)
{
    ZelWindowOpenGl_enableTriggers(window, countShowed);
    // Showing the window causes one draw; waiting for it and 0.2 s more gives a baseline with no
    // pending requests.
    pumpUntil([&] { return gCounts.draw.load() > 0; });  // the first exposure
    pumpFor(0.2);
    int before = gCounts.draw.load();
    pumpFor(0.2);
    // With no redraw request during 0.2 s, the count must stay put, so nothing draws continuously.
    EXPECT_EQ(gCounts.draw.load(), before) << "no redraw was asked for";
    // Three requests before the next refresh coalesce: the count goes from before to before + 1,
    // not before + 3.
    for (int i = 0; i < 3; ++i)
        ZelWindowOpenGl_redraw(window);
    ASSERT_TRUE(pumpUntil([&] { return gCounts.draw.load() > before; }));
    pumpFor(0.2);
    EXPECT_EQ(gCounts.draw.load(), before + 1) << "three requests between refreshes draw once";
    // Disabling triggers also stops drawing, so the redraw request below must have no effect.
    ZelWindowOpenGl_disableTriggers(window);
    ZelWindowOpenGl_redraw(window);
    pumpFor(0.2);
    EXPECT_EQ(gCounts.draw.load(), before + 1) << "no drawing while triggers are disabled";
}

TEST_F(WindowTest, ShowedWindowFiresOnEnableAndOnUserMoveNotBefore)
{
    // 0.1 s of events with triggers not yet enabled: the window being shown must not count.
    pumpFor(0.1);
    EXPECT_EQ(gShowed.load(), 0);
    ZelWindowOpenGl_enableTriggers(window, countShowed);
    // Checked with no pumping in between, so enabling fires the trigger at once, from inside the
    // call.
    EXPECT_EQ(gShowed.load(), 1);
    // An outside move of the toplevel to 200, 150 fires the trigger again while leaving the window
    // not marked as user-resized.
    run("xdotool windowmove " + std::to_string(windowState(window).xid) + " 200 150");
    EXPECT_TRUE(pumpUntil([&] { return gShowed.load() >= 2; }));
    EXPECT_FALSE(windowState(window).userResizedWindow) << "a move is not a resize";
    ZelWindowOpenGl_disableTriggers(window);
}

// A requested ratio given as pixel numbers; the narrow-menu-bar test expects the content to take
// exactly w x h.
struct AspectCase {
    unsigned w, h;
};

TEST_F(WindowTest, AspectRatioOfUntouchedWindowKeepsTopLeft)
{
    // Triggers are enabled so the showedWindow from the window's own resize can be counted.
    ZelWindowOpenGl_enableTriggers(window, countShowed);
    zel::window::WindowState before = windowState(window);
    int showed = gShowed.load();
    // 1024 x 768 is already 4:3, yet the content becomes 640 x 480: a window the user has not
    // resized takes the ratio's numbers as its pixel size, and its content's top-left corner stays
    // where it was.
    ZelWindowOpenGl_setAspectRatio(window, 640, 480);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 640; }));
    settle();
    zel::window::WindowState after = windowState(window);
    EXPECT_EQ(after.contentWidth, 640);
    EXPECT_EQ(after.contentHeight, 480);
    EXPECT_EQ(after.contentX, before.contentX);
    EXPECT_EQ(after.contentY, before.contentY);
    EXPECT_FALSE(after.userResizedWindow);
    EXPECT_EQ(gShowed.load(), showed + 1) << "the window's own resize fires showedWindow once";
    ZelWindowOpenGl_disableTriggers(window);
}

TEST_F(WindowTest, AspectRatioLargerThanTheScreenFitsTheWorkArea)
{
    // 1920 x 1080 content plus frame and menu bar cannot fit the 1920 x 1200 screen, so the window
    // shrinks while keeping 16:9; for example 1900 wide gives 1900 × 9 / 16 ≈ 1069 tall, inside
    // the checks below.
    ZelWindowOpenGl_setAspectRatio(window, 1920, 1080);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth != 1024; }));
    settle();
    zel::window::WindowState state = windowState(window);
    // The screen's width is checked so the bounds below are known to be those of a 1920-wide
    // screen.
    ZelScreen primary = ZelScreen_getPrimary();
    ZelScreen_retain(primary);  // a fresh value: ours to dispose of
    EXPECT_EQ(primary.width, 1920);
    ZelScreen_release(primary);
    EXPECT_LT(state.contentWidth, 1920) << "the frame needs room too";
    EXPECT_GT(state.contentWidth, 1800);
    EXPECT_NEAR(static_cast<double>(state.contentWidth) / state.contentHeight, 16.0 / 9.0, 0.01);
    // The whole content stays on screen: left edge not negative, right edge within 1920, bottom
    // within 1200.
    EXPECT_GE(state.contentX, 0);
    EXPECT_LE(state.contentX + state.contentWidth, 1920);
    EXPECT_LE(state.contentY + state.contentHeight, 1200);
}

TEST_F(WindowTest, AspectRatioAfterUserResizeKeepsTheUsersWidth)
{
    zel::window::WindowState before = windowState(window);
    // A resize by someone else than the window: xdotool sizes the toplevel.
    run("xdotool windowsize " + std::to_string(before.xid) + " 800 " +
        std::to_string(600 + before.menuBarHeight));
    // The toplevel height given to xdotool includes the menu bar, so the content comes out exactly
    // 800 x 600.
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 800; }));
    pumpFor(0.2);
    // The outside resize must be marked as the user's; that mark is what makes the next ratio keep
    // the width.
    ASSERT_TRUE(windowState(window).userResizedWindow);
    zel::window::WindowState resized = windowState(window);
    // 2:1 on the user's 800 width gives 800 / 2 = 400 tall, and the content's top-left corner
    // stays put.
    ZelWindowOpenGl_setAspectRatio(window, 2, 1);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentHeight == 400; }));
    settle();
    zel::window::WindowState after = windowState(window);
    EXPECT_EQ(after.contentWidth, 800);
    EXPECT_EQ(after.contentHeight, 400);
    EXPECT_EQ(after.contentX, resized.contentX);
    EXPECT_EQ(after.contentY, resized.contentY);
}

TEST_F(WindowTest, FullScreenWithCtrlFAndBackWithEscape)
{
    // A 4:3 windowed size first, so both the full-screen picture and the restored frame are known.
    ZelWindowOpenGl_setAspectRatio(window, 640, 480);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 640; }));
    settle();
    zel::window::WindowState windowed = windowState(window);
    // Ctrl+F arrives through XTEST as a user's key would; full screen then covers the 1920 x 1200
    // screen from 0, 0 without the menu bar.
    typeKeys(window, "ctrl+f");
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 1920; }));
    pumpFor(0.2);
    zel::window::WindowState full = windowState(window);
    EXPECT_TRUE(full.fullScreen);
    EXPECT_FALSE(full.menuBarVisible);
    EXPECT_EQ(full.contentX, 0);
    EXPECT_EQ(full.contentY, 0);
    EXPECT_EQ(full.contentHeight, 1200);
    // The 4:3 picture is pillarboxed on the 16:10 screen.
    EXPECT_EQ(gCounts.lastHeight.load(), 1200u);
    // 1200 high at 4:3 gives 1200 × 4 / 3 = 1600 wide, leaving 320 of the 1920 content pixels
    // outside the picture.
    EXPECT_EQ(gCounts.lastWidth.load(), 1600u);

    // Escape leaves full screen and restores the windowed frame exactly: size, position, menu bar
    // and title.
    typeKeys(window, "Escape");
    ASSERT_TRUE(pumpUntil([&] { return !windowState(window).fullScreen && windowState(window).contentWidth == 640; }));
    settle();
    zel::window::WindowState back = windowState(window);
    EXPECT_TRUE(back.menuBarVisible);
    EXPECT_EQ(back.contentWidth, windowed.contentWidth);
    EXPECT_EQ(back.contentHeight, windowed.contentHeight);
    EXPECT_EQ(back.contentX, windowed.contentX);
    EXPECT_EQ(back.contentY, windowed.contentY);
    EXPECT_EQ(back.title, "Zel Scene");

    // A second Escape, now windowed, must change nothing; 0.3 s gives any wrong change time to
    // appear.
    typeKeys(window, "Escape");
    pumpFor(0.3);
    EXPECT_FALSE(windowState(window).fullScreen) << "Escape while windowed does nothing";
    EXPECT_EQ(windowState(window).contentWidth, 640);
}

TEST_F(WindowTest, PropertiesSetTitleSizeCursorAndSizeWaitsWhileFullScreen)
{
    ZelList_ZelWindowProperty list = ZelListCreate_ZelWindowProperty();
    ZelRetain(list);
    // Each JSON string becomes its own property in the list, and one setProperties call applies
    // all three.
    for (const char *text : {"{\"title\":\"Painting\"}", "{\"cursor\":\"circle\"}", "{\"width\":500,\"height\":300}"})
        ZelListAppendValue_ZelWindowProperty(list, ZelWindowProperty_makeFromString(text));
    ZelWindowOpenGl_setProperties(window, list);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 500; }));
    settle();
    EXPECT_EQ(windowState(window).contentHeight, 300);
    EXPECT_EQ(windowState(window).title, "Painting");
    EXPECT_EQ(windowState(window).cursor, ZelCursor_Circle);
    ZelRelease(list);

    // windowSetFullScreen enters full screen directly, without a key press.
    zel::window::windowSetFullScreen(window, true);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 1920; }));
    ZelList_ZelWindowProperty size = ZelListCreate_ZelWindowProperty();
    ZelRetain(size);
    ZelListAppendValue_ZelWindowProperty(size, ZelWindowProperty_makeFromString("{\"width\":640,\"height\":480}"));
    // A size given while full screen is held back: the content stays 1920 wide, and only on
    // leaving full screen does it become 640 x 480.
    ZelWindowOpenGl_setProperties(window, size);
    pumpFor(0.3);
    EXPECT_EQ(windowState(window).contentWidth, 1920) << "nothing visible changes while full screen";
    zel::window::windowSetFullScreen(window, false);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 640; }));
    settle();
    EXPECT_EQ(windowState(window).contentHeight, 480);
    EXPECT_EQ(windowState(window).title, "Painting") << "the title comes back after full screen";
    ZelRelease(size);
}

TEST_F(WindowTest, PositionPlacesTheContentsTopLeftWindowedAndAfterFullScreen)
{
    // One screen: the main screen's top-left is the root window's.
    zel::test::expectPositionPlacesTheContent(window, 0, 0, 1920);
}

TEST_F(WindowTest, AspectRatioPropertyAtTheExtremesKeepsAUsableWindow)
{
    // Huge, tiny, zero and negative ratios: whatever each does, the content must stay at least 16
    // x 16 and no larger than the 1920 x 1200 screen.
    for (const char *json : {"{\"aspectRatio\":1000000000}", "{\"aspectRatio\":0.000000001}",
                             "{\"aspectRatio\":0}", "{\"aspectRatio\":-2}"}) {
        ZelList_ZelWindowProperty list = propertyList(json);
        ZelWindowOpenGl_setProperties(window, list);
        ZelRelease(list);
        // Settled after each so the next ratio starts from a finished resize.
        settle();
        zel::window::WindowState state = windowState(window);
        EXPECT_GE(state.contentWidth, 16) << json;
        EXPECT_GE(state.contentHeight, 16) << json;
        EXPECT_LE(state.contentWidth, 1920) << json;
        EXPECT_LE(state.contentHeight, 1200) << json;
    }
    // Afterwards an ordinary ratio applies to the window's width as usual.
    ZelList_ZelWindowProperty square = propertyList("{\"width\":600,\"height\":600}");
    ZelWindowOpenGl_setProperties(window, square);
    ZelRelease(square);
    settle();
    // After the square, ratio 2 keeps the 600 width: 600 / 2 = 300 tall, showing the extremes left
    // the usual sizing intact.
    ZelList_ZelWindowProperty two = propertyList("{\"aspectRatio\":2}");
    ZelWindowOpenGl_setProperties(window, two);
    ZelRelease(two);
    EXPECT_TRUE(pumpUntil([&] { return windowState(window).contentHeight == 300; }))
        << windowState(window).contentWidth << "x" << windowState(window).contentHeight;
    EXPECT_EQ(windowState(window).contentWidth, 600);
}

// Aspect ratios asked for in pixels narrower than the menu bar's items are
// met: the menu bar clips rather than holding the window wide.
TEST_F(WindowTest, AspectRatiosNarrowerThanTheMenuBarAreMet)
{
    // 100 x 100, 60 x 120 and 160 x 120 are narrower than the menu bar's items; each must still be
    // met exactly, with the menu bar still shown.
    for (const AspectCase &c : {AspectCase{100, 100}, AspectCase{60, 120}, AspectCase{160, 120}}) {
        // SCOPED_TRACE tags every failure inside the loop with the case, for example "60x120".
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ZelWindowOpenGl_setAspectRatio(window, c.w, c.h);
        // Width and height must both match at once before the wait ends.
        EXPECT_TRUE(pumpUntil([&] {
            zel::window::WindowState s = windowState(window);
            return s.contentWidth == static_cast<int>(c.w) && s.contentHeight == static_cast<int>(c.h);
        })) << windowState(window).contentWidth << "x" << windowState(window).contentHeight;
        settle();
        zel::window::WindowState state = windowState(window);
        EXPECT_EQ(state.contentWidth, static_cast<int>(c.w));
        EXPECT_EQ(state.contentHeight, static_cast<int>(c.h));
        EXPECT_TRUE(state.menuBarVisible);
        EXPECT_GT(state.menuBarHeight, 0);
    }
}

// A window the user may not resize still takes the sizes it gives itself:
// its size property, an aspect ratio, and its windowed size after full screen.
TEST_F(WindowTest, NotResizableByTheUserStillResizesItself)
{
    ZelList_ZelWindowProperty list = ZelListCreate_ZelWindowProperty();
    ZelRetain(list);
    // Both properties go in one list and one call: the size applies even though the same call also
    // forbids user resizing.
    for (const char *text : {"{\"width\":640,\"height\":480}", "{\"resizable\":false}"})
        ZelListAppendValue_ZelWindowProperty(list, ZelWindowProperty_makeFromString(text));
    ZelWindowOpenGl_setProperties(window, list);
    ZelRelease(list);
    EXPECT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 640; }))
        << windowState(window).contentWidth;
    settle();
    EXPECT_EQ(windowState(window).contentWidth, 640);
    EXPECT_EQ(windowState(window).contentHeight, 480);

    // The user (xdotool sizing the toplevel) cannot change it.
    zel::window::WindowState before = windowState(window);
    // The same outside resize as in the user-resize test; here it must leave 640 x 480 and not
    // mark the window as user-resized.
    run("xdotool windowsize " + std::to_string(before.xid) + " 800 " + std::to_string(600 + before.menuBarHeight));
    pumpFor(0.3);
    EXPECT_EQ(windowState(window).contentWidth, 640);
    EXPECT_EQ(windowState(window).contentHeight, 480);
    EXPECT_FALSE(windowState(window).userResizedWindow);

    // A ratio of 2 on the kept 640 width gives 640 / 2 = 320 tall, a resize the window makes
    // itself.
    ZelList_ZelWindowProperty two = propertyList("{\"aspectRatio\":2}");
    ZelWindowOpenGl_setProperties(window, two);
    ZelRelease(two);
    EXPECT_TRUE(pumpUntil([&] { return windowState(window).contentHeight == 320; }))
        << windowState(window).contentWidth << "x" << windowState(window).contentHeight;
    settle();
    EXPECT_EQ(windowState(window).contentWidth, 640);
    EXPECT_EQ(windowState(window).contentHeight, 320);

    // Leaving full screen restores the 640 x 320 windowed size even though the user may not resize
    // the window.
    zel::window::windowSetFullScreen(window, true);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 1920; }));
    zel::window::windowSetFullScreen(window, false);
    EXPECT_TRUE(pumpUntil([&] {
        zel::window::WindowState s = windowState(window);
        return !s.fullScreen && s.contentWidth == 640 && s.contentHeight == 320;
    })) << windowState(window).contentWidth << "x" << windowState(window).contentHeight;
    settle();
    EXPECT_EQ(windowState(window).contentWidth, 640);
    EXPECT_EQ(windowState(window).contentHeight, 320);
}

// A reader on another thread asks windows for their content size while they
// are made and closed on the main thread: a closed window reads as 0 x 0,
// never as freed memory (AddressSanitizer watches this in its build).
TEST(WindowContentSize, ReadsFromAnotherThreadWhileWindowsClose)
{
    // No fixture here, so the application is set up directly before windows are made.
    ZelWindowApplication_init();
    // The pointer the reader reads; it keeps the last window after that window has been released.
    std::atomic<ZelWindowOpenGl> current{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0}, sized{0};
    // Reads in a tight loop until stopped; a read giving 1024 x 768 counts in sized, every read in
    // reads.
    std::thread reader([&] {
        while (!stop.load()) {
            ZelInteger width = 0, height = 0;
            float scale = 0;
            // current may be null before the first window or point to a window already released;
            // both must read without harm.
            ZelWindowReference_getContentSize(ZelWindowReference_make(current.load()), &width, &height, &scale);
            if (width == 1024 && height == 768)
                ++sized;
            ++reads;
        }
    });
    for (int i = 0; i < 3; ++i) {
        // Made without callbacks; only its content size matters here.
        ZelWindowOpenGl window = ZelWindowOpenGl_make(false, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ZelRetain(window);
        current = window;
        // 0.05 s lets the window lay out, so the reader can see 1024 x 768 while it lives.
        pumpFor(0.05);
        ZelRelease(window);  // closes it while the reader still holds the pointer
        // 0.02 s lets the close go through before the next window is made.
        pumpFor(0.02);
    }
    // The last window, already closed, read again below on this thread once the reader has
    // stopped.
    ZelWindowOpenGl closed = current.load();
    stop = true;
    reader.join();
    EXPECT_GT(sized.load(), 0) << "the reader saw the live windows' size";
    // Starting at -1 shows that the call writes zeros for a closed window rather than leaving its
    // outputs untouched.
    ZelInteger width = -1, height = -1;
    float scale = -1;
    ZelWindowReference_getContentSize(ZelWindowReference_make(closed), &width, &height, &scale);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(scale, 0.0f);
}

// ---- the application menu's About item ---------------------------------------

GtkWidget *findAboutDialog()
{
    // The loop stops at the first About dialog; only the list is freed afterwards, as the windows
    // in it are not referenced by it.
    GList *toplevels = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *item = toplevels; item && !found; item = item->next)
        if (GTK_IS_ABOUT_DIALOG(item->data))
            found = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    return found;
}

// The GtkWindow of an OpenGL window (main thread), or null.
GtkWidget *toplevelOf(ZelWindowOpenGl window)
{
    GtkWidget *toplevel = nullptr;
    // The X id is read first, then compared on the main thread against each toplevel's X window.
    const unsigned long xid = windowState(window).xid;
    // The GTK calls run inside runOnMainSync, which returns once the block has run, so toplevel is
    // set before it is returned.
    zel::window::runOnMainSync([&] {
        GList *toplevels = gtk_window_list_toplevels();
        for (GList *item = toplevels; item; item = item->next) {
            GtkWidget *candidate = GTK_WIDGET(item->data);
            GdkWindow *gdkWindow = gtk_widget_get_window(candidate);
            // Toplevels not yet realized have no GdkWindow and are skipped; if several matched,
            // the last would win.
            if (gdkWindow && gdk_x11_window_get_xid(gdkWindow) == xid)
                toplevel = candidate;
        }
        g_list_free(toplevels);
    });
    return toplevel;
}

// Counts every About dialog among the toplevels, so a second dialog opened instead of the first
// coming forward shows as 2.
int aboutDialogCount()
{
    int count = 0;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *item = toplevels; item; item = item->next)
        count += GTK_IS_ABOUT_DIALOG(item->data);
    g_list_free(toplevels);
    return count;
}

// Asked for again while it is open, the About dialog comes forward: one
// dialog, attached (transient) to the window whose menu was used.
TEST_F(WindowTest, AboutAskedForTwiceIsOneDialogAttachedToTheWindow)
{
    GtkWidget *toplevel = toplevelOf(window);
    ASSERT_NE(toplevel, nullptr);
    GtkWidget *about = findMenuItem(toplevel, ("About " + zel::test::processName()).c_str());
    ASSERT_NE(about, nullptr);
    ASSERT_EQ(aboutDialogCount(), 0);
    // Activating the item runs what a click on it would, without opening the menu.
    gtk_menu_item_activate(GTK_MENU_ITEM(about));
    GtkWidget *dialog = nullptr;
    // dialog is assigned inside the condition, so after the wait it holds the dialog found mapped.
    ASSERT_TRUE(pumpUntil([&] { return (dialog = findAboutDialog()) && gtk_widget_get_mapped(dialog); }));
    // The second request while the dialog is open must bring the same dialog forward, not add one.
    gtk_menu_item_activate(GTK_MENU_ITEM(about));
    pumpFor(0.3);
    EXPECT_EQ(aboutDialogCount(), 1) << "one dialog, presented again";
    EXPECT_EQ(findAboutDialog(), dialog);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(toplevel));
    // A close response ends the dialog; the wait below checks that it is destroyed, not just
    // hidden.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    EXPECT_TRUE(pumpUntil([] { return aboutDialogCount() == 0; })) << "closing destroys the dialog";
    // Asked for after it was closed: a new one.
    gtk_menu_item_activate(GTK_MENU_ITEM(about));
    EXPECT_TRUE(pumpUntil([&] { return (dialog = findAboutDialog()) && gtk_widget_get_mapped(dialog); }));
    EXPECT_EQ(aboutDialogCount(), 1);
    // dialog may be null if the wait failed, so the response goes only to a dialog that was found.
    if (dialog)
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    EXPECT_TRUE(pumpUntil([] { return aboutDialogCount() == 0; }));
}

TEST_F(WindowTest, AboutFromTheApplicationMenuShowsTheNameAndTheLicences)
{
    // mkdtemp replaces the X's in place, so folder holds the created directory's path afterwards.
    char folder[] = "/tmp/zel-about-licenses-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string base = folder;
    for (const char *name : {"alpha-lib", "beta-lib"}) {
        FILE *file = std::fopen((base + "/" + name + ".txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Each file's content is "terms of " plus its name, which the licence page must show under
        // a heading of that name.
        std::fprintf(file, "terms of %s", name);
        std::fclose(file);
    }
    // Points the licence page at this folder; cleared again at the end so later tests see the
    // default.
    zel::window::setLicenseFolderForTests(base);

    GtkWidget *toplevel = toplevelOf(window);
    ASSERT_NE(toplevel, nullptr);
    // The items carry the process's own name (this test's executable).
    const std::string name = zel::test::processName();
    // The menu items are named after the running executable, here window_tests.
    ASSERT_EQ(name, "window_tests");
    GtkWidget *about = findMenuItem(toplevel, ("About " + name).c_str());
    ASSERT_NE(about, nullptr) << "the application menu has its About item";
    ASSERT_NE(findMenuItem(toplevel, ("Quit " + name).c_str()), nullptr);
    // No item carries another program's name.
    EXPECT_EQ(findMenuItem(toplevel, "About composition-app"), nullptr);
    ASSERT_EQ(findAboutDialog(), nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(about));

    GtkWidget *dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = findAboutDialog()) && gtk_widget_get_mapped(dialog); }));
    EXPECT_EQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(dialog)), name);
    // On screen for the X server, under its title.
    auto aboutOnScreen = [&] { return !run("xdotool search --onlyvisible --name '^About " + name + "$'").empty(); };
    EXPECT_TRUE(pumpUntil(aboutOnScreen));
    // The licence page, as the dialog's License button shows it.
    GtkWidget *licenseButton = findToggleButton(dialog, "License");
    ASSERT_NE(licenseButton, nullptr);
    // Making it active shows the licence page as a click would; 0.1 s lets the view fill.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(licenseButton), TRUE);
    pumpFor(0.1);
    // The text of all text views in the dialog, joined in walk order.
    std::string shown = zel::test::textViewsText(dialog);
    EXPECT_NE(shown.find("This composition may include software licensed under the following terms:"),
              std::string::npos)
        << shown;
    // Each entry is the file name without ".txt", a blank line, then the file's text.
    for (const char *text : {"alpha-lib\n\nterms of alpha-lib", "beta-lib\n\nterms of beta-lib"})
        EXPECT_NE(shown.find(text), std::string::npos) << "the licence page lists " << text << ":\n" << shown;
    EXPECT_EQ(shown.find("alpha-lib.txt"), std::string::npos) << "headings drop the extension";

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    EXPECT_TRUE(pumpUntil([] { return findAboutDialog() == nullptr; })) << "closing destroys the dialog";
    EXPECT_TRUE(pumpUntil([&] { return !aboutOnScreen(); }));

    // An empty folder undoes the override; the files go first, as rmdir removes only an empty
    // directory.
    zel::window::setLicenseFolderForTests("");
    for (const char *name : {"alpha-lib", "beta-lib"})
        std::remove((base + "/" + name + ".txt").c_str());
    rmdir(folder);
}

// Counts calls to zelStopComposition; the test that reads it resets it first.
std::atomic<int> gStopRequests{0};

TEST_F(WindowTest, CtrlQAndClosingTheWindowAskTheCompositionToStop)
{
    gStopRequests = 0;
    // Ctrl+Q must call zelStopComposition exactly once.
    typeKeys(window, "ctrl+q");
    ASSERT_TRUE(pumpUntil([&] { return gStopRequests.load() == 1; }));

    // The window manager's close request (WM_DELETE_WINDOW) is answered the
    // same way, and the window stays.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A WM_PROTOCOLS ClientMessage in 32-bit format, whose first datum is the WM_DELETE_WINDOW
    // atom and second a timestamp, is what a window manager sends to close a window; it goes to
    // the toplevel over a separate connection.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowState(window).xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    // XCloseDisplay flushes the sent event to the server before closing the connection.
    XCloseDisplay(display);
    // The second stop request brings the count to 2.
    ASSERT_TRUE(pumpUntil([&] { return gStopRequests.load() == 2; }));
    pumpFor(0.2);
    // The window is still visible 0.2 s later: a close request only asks the composition to stop.
    EXPECT_NE(run("xdotool search --onlyvisible --name '^Zel Scene$'"), "");
}

TEST(WindowScreens, ListPrimaryAndKeyComeFromTheMonitors)
{
    // The application is set up without a fixture window, just for the screen list.
    ZelWindowApplication_init();
    ZelList_ZelScreen list = ZelScreen_getList();
    ZelRetain(list);
    // The private server has one monitor, 1920 x 1200.
    ASSERT_EQ(ZelListGetCount_ZelScreen(list), 1u);
    // With a count of 1, the one screen is read at index 1, so list indices here start at 1.
    ZelScreen screen = ZelListGetValue_ZelScreen(list, 1);
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1200);
    EXPECT_GT(screen.dpiHorizontal, 0);
    ZelScreen primary = ZelScreen_getPrimary();
    ZelScreen_retain(primary);  // fresh values: ours to dispose of
    // The primary screen equals the listed one, and the key screen has the same id.
    EXPECT_TRUE(ZelScreen_areEqual(primary, screen));
    ZelScreen key = ZelScreen_getKey();
    ZelScreen_retain(key);
    EXPECT_EQ(key.id, primary.id);
    // getNSScreen must return non-null for the primary screen on X as well.
    EXPECT_EQ(ZelScreen_getNSScreen(primary) != nullptr, true);
    ZelScreen_release(key);
    ZelScreen_release(primary);
    ZelRelease(list);
}

// ---- the node ---------------------------------------------------------------

std::mutex gTimesMutex;
// Times passed to recordTime; every access, including the test's reads, holds gTimesMutex.
std::vector<double> gTimes;
void recordTime(ZelReal time)
{
    std::lock_guard lock(gTimesMutex);
    gTimes.push_back(time);
}
std::atomic<int> gNodeShowed{0};
// The last window reference passed to the showedWindow trigger, which the node tests read to find
// the node's window.
std::atomic<ZelWindowReference> gShowedWindow{nullptr};
void nodeShowed(ZelWindowReference window)
{
    gShowedWindow = window;
    ++gNodeShowed;
}

TEST(RenderImageToWindow, ShowsItsImageAndPacesFrames)
{
    gTimes.clear();
    gNodeShowed = 0;
    // The node's lifecycle as the tests use it: init, trigger start, events, trigger stop, fini;
    // after init each call takes the instance by address.
    ZelRenderImageToWindowInstance *instance = zel_image_render_window__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZelRetain(instance);
    zel_image_render_window__nodeInstanceTriggerStart(&instance, nodeShowed, recordTime);
    // Trigger start shows the window and fires showedWindow once before returning, which is how
    // the test gets the window.
    EXPECT_EQ(gNodeShowed.load(), 1) << "showedWindow fires once at trigger start";
    // The reference the trigger passed is cast back to the window so its state can be read.
    ZelWindowOpenGl window = static_cast<ZelWindowOpenGl>(gShowedWindow.load());
    ASSERT_NE(window, nullptr);

    // A 400 x 200 image: left half red, right half blue.
    std::vector<unsigned char> pixels(400 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            // Four bytes per pixel, rows of 400: pixel (200, 0) starts at byte (0 × 400 + 200) × 4
            // = 800, the first blue one.
            unsigned char *p = &pixels[(y * 400 + x) * 4];
            p[0] = x < 200 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 200 ? 0 : 255;
            p[3] = 255;
        }
    // An 8-bit-per-channel RGBA image from the buffer, retained until released at the end.
    ZelImage image = ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, 400, 200, ZelImageColorDepth_8bpc);
    ASSERT_NE(image, nullptr);
    ZelImage_retain(image);
    // The first image makes the window take its pixel size, 400 x 200, and fire showedWindow a
    // second time.
    zel_image_render_window__nodeInstanceEvent(&instance, image, nullptr, false);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 400; }))
        << windowState(window).contentWidth << "x" << windowState(window).contentHeight;
    pumpUntil([&] { return !windowState(window).programmaticallyResizingWindow; });
    EXPECT_EQ(windowState(window).contentHeight, 200) << "the window takes the image's pixel size";
    EXPECT_EQ(gNodeShowed.load(), 2) << "and tells so once";
    // Draw count before a null-image event, which redraws with the image already held.
    unsigned long drawn = zel::window::windowDrawCount(window);
    zel_image_render_window__nodeInstanceEvent(&instance, nullptr, nullptr, false);  // redraw, same image
    ASSERT_TRUE(pumpUntil([&] { return zel::window::windowDrawCount(window) > drawn; }));
    pumpFor(0.3);

    zel::window::WindowState state = windowState(window);
    // Screenshot coordinates are root-window pixels, so the content's position is added: 100 in
    // lies in the red half, 300 in the blue half.
    Screenshot shot;
    ASSERT_TRUE(shot.take());
    const unsigned char *left = shot.at(state.contentX + 100, state.contentY + 100);
    const unsigned char *right = shot.at(state.contentX + 300, state.contentY + 100);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 50);
    EXPECT_LT(right[0], 50);
    EXPECT_GT(right[2], 200);

    zel_image_render_window__nodeInstanceTriggerStop(&instance);
    // Frames counted at stop; none may be added during the 0.1 s after.
    size_t stopped;
    {
        std::lock_guard lock(gTimesMutex);
        stopped = gTimes.size();
    }
    pumpFor(0.1);
    {
        std::lock_guard lock(gTimesMutex);
        EXPECT_EQ(gTimes.size(), stopped) << "no requestedFrame after trigger stop";
        ASSERT_GT(gTimes.size(), 3u);
        // The first requested frame's time is exactly 0.
        EXPECT_EQ(gTimes.front(), 0.0);
        // Each gap is measured in refresh periods: at 60 Hz the period is 1/60 s, so a gap of 2/60
        // s gives steps 2, while one of 1.5/60 s would fail the nearness check.
        double period = 1.0 / zel::window::displayRefreshRate();
        for (size_t i = 1; i < gTimes.size(); ++i) {
            double steps = (gTimes[i] - gTimes[i - 1]) / period;
            EXPECT_GE(steps, 0.999) << "at " << i;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << "times fall on refreshes";
        }
    }
    // Fini closes the window, checked 0.1 s later by its title.
    zel_image_render_window__nodeInstanceFini(&instance);
    ZelRelease(instance);
    ZelImage_release(image);
    pumpFor(0.1);
    EXPECT_EQ(run("xdotool search --onlyvisible --name '^Zel Scene$'"), "") << "fini closes the window";
}

TEST(RenderImageToWindow, WindowPropertiesOverrideTheImagesAspectRatioUntilReset)
{
    // The same lifecycle, with a 300 x 300 red image made from a colour.
    ZelRenderImageToWindowInstance *instance = zel_image_render_window__nodeInstanceInit();
    ZelRetain(instance);
    zel_image_render_window__nodeInstanceTriggerStart(&instance, nodeShowed, recordTime);
    ZelWindowOpenGl window = static_cast<ZelWindowOpenGl>(gShowedWindow.load());
    ZelColor red = ZelColor_makeWithRGBA(1, 0, 0, 1);
    ZelImage image = ZelImage_makeColorImage(red, 300, 300);
    ZelImage_retain(image);

    ZelList_ZelWindowProperty size = ZelListCreate_ZelWindowProperty();
    ZelRetain(size);
    ZelListAppendValue_ZelWindowProperty(size, ZelWindowProperty_makeFromString("{\"width\":500,\"height\":250}"));
    // A 500 x 250 size property sent with the image wins over the image's 1:1 ratio.
    zel_image_render_window__nodeInstanceEvent(&instance, image, size, true);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 500; }));
    pumpUntil([&] { return !windowState(window).programmaticallyResizingWindow; });
    pumpFor(0.3);
    EXPECT_EQ(windowState(window).contentHeight, 250) << "a size property overrides the image's ratio";

    ZelList_ZelWindowProperty reset = ZelListCreate_ZelWindowProperty();
    ZelRetain(reset);
    ZelListAppendValue_ZelWindowProperty(reset, ZelWindowProperty_makeFromString("{\"aspectRatioReset\":true}"));
    // aspectRatioReset with the same image returns the window to the image's own 300 x 300.
    zel_image_render_window__nodeInstanceEvent(&instance, image, reset, true);
    ASSERT_TRUE(pumpUntil([&] { return windowState(window).contentWidth == 300; }));
    pumpUntil([&] { return !windowState(window).programmaticallyResizingWindow; });
    EXPECT_EQ(windowState(window).contentHeight, 300) << "after a reset the image's ratio applies again";

    // Trigger stop before fini, in the same order as the test above.
    zel_image_render_window__nodeInstanceTriggerStop(&instance);
    zel_image_render_window__nodeInstanceFini(&instance);
    ZelRelease(instance);
    ZelRelease(size);
    ZelRelease(reset);
    ZelImage_release(image);
}

// The quad keeps the image's proportions whatever the window's shape: in a
// square window a 2:1 image fills the width and half the height, centred,
// with transparent black above and below; rows run bottom-up, as in GL.
TEST(RenderImageToWindow, QuadKeepsTheImagesProportionsInAWindowOfAnotherShape)
{
    ZelRenderImageToWindowInstance *instance = zel_image_render_window__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZelRetain(instance);
    zel_image_render_window__nodeInstanceTriggerStart(&instance, nodeShowed, recordTime);
    ZelWindowOpenGl window = static_cast<ZelWindowOpenGl>(gShowedWindow.load());
    ASSERT_NE(window, nullptr);

    // Before any image: transparent black.
    ZelList_ZelWindowProperty size = ZelListCreate_ZelWindowProperty();
    ZelRetain(size);
    ZelListAppendValue_ZelWindowProperty(size, ZelWindowProperty_makeFromString("{\"width\":400,\"height\":400}"));
    // The size property with no image yet gives a 400 x 400 window showing transparent black.
    zel_image_render_window__nodeInstanceEvent(&instance, nullptr, size, true);
    ASSERT_TRUE(pumpUntil([&] {
        zel::window::WindowState s = windowState(window);
        return s.contentWidth == 400 && s.contentHeight == 400 && !s.programmaticallyResizingWindow;
    }));
    pumpFor(0.3);
    zel::window::WindowState state = windowState(window);
    Screenshot empty;
    ASSERT_TRUE(empty.take());
    const unsigned char *middle = empty.at(state.contentX + 200, state.contentY + 200);
    // The middle pixel's three channels sum to less than 30.
    EXPECT_LT(middle[0] + middle[1] + middle[2], 30) << "no image yet: transparent black";

    // 400 x 200: the first 100 rows green, the last 100 red.
    std::vector<unsigned char> pixels(400 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            unsigned char *p = &pixels[(y * 400 + x) * 4];
            // Buffer rows 0–99 green, rows 100–199 red.
            p[0] = y < 100 ? 0 : 255;
            p[1] = y < 100 ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    ZelImage image = ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, 400, 200, ZelImageColorDepth_8bpc);
    ASSERT_NE(image, nullptr);
    ZelImage_retain(image);
    unsigned long drawn = zel::window::windowDrawCount(window);
    // No properties this time; the size property sent earlier still holds the window at 400 x 400.
    zel_image_render_window__nodeInstanceEvent(&instance, image, nullptr, false);
    ASSERT_TRUE(pumpUntil([&] { return zel::window::windowDrawCount(window) > drawn; }));
    pumpFor(0.3);
    state = windowState(window);
    EXPECT_EQ(state.contentWidth, 400) << "the size property still overrides the image's ratio";
    EXPECT_EQ(state.contentHeight, 400);

    Screenshot shot;
    ASSERT_TRUE(shot.take());
    // Filling the 400 width, a 2:1 image is 200 tall and centred at content rows 100–300. Rows run
    // bottom-up, so buffer rows 0–99 (green) land at content rows 200–300 and the red ones at
    // 100–200; rows 40 and 360 lie in the empty bands.
    struct Probe {
        int y;  // from the content's top
        int r, g;
    } probes[] = {{40, 0, 0}, {120, 255, 0}, {180, 255, 0}, {220, 0, 255}, {280, 0, 255}, {360, 0, 0}};
    for (const Probe &probe : probes)
        for (int x : {10, 200, 390}) {
            const unsigned char *p = shot.at(state.contentX + x, state.contentY + probe.y);
            EXPECT_NEAR(p[0], probe.r, 40) << "at " << x << "," << probe.y;
            EXPECT_NEAR(p[1], probe.g, 40) << "at " << x << "," << probe.y;
            EXPECT_LT(p[2], 40) << "at " << x << "," << probe.y;
        }

    zel_image_render_window__nodeInstanceTriggerStop(&instance);
    zel_image_render_window__nodeInstanceFini(&instance);
    ZelRelease(instance);
    ZelRelease(size);
    ZelImage_release(image);
}

}  // namespace

// With C linkage and outside the anonymous namespace, the name stays unmangled and global; each
// call adds one stop request.
void zelStopComposition(void) { ++gStopRequests; }
