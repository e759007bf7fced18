// composition-app with its window on a private X server (Xvfb and openbox),
// fed by a replayed moving hand: the canvas keeps the whole stroke while the
// window draws each canvas, and the window shows that stroke.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

#include "composition/HandFrames.h"
#include "composition/PaintingCanvas.h"
#include "type/color/ZelColor.h"
#include "window/XvfbSession.h"

using namespace links;

namespace {

[[maybe_unused]] testing::Environment *const gXvfb = testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment);

// The red brush of a hand that is not turned, as the screen shows it.
bool isBrushRed(const unsigned char *rgb) { return rgb[0] > 120 && rgb[1] < 60 && rgb[2] < 60; }

TEST(PaintingWindow, AMovingHandLeavesAWholeStrokeInTheCanvasAndOnScreen)
{
    // From scene (-0.5, 0.5) to (0.5, 0.5) without pinching: canvas pixels
    // x 256 to 768 at y 128.
    std::vector<std::string> lines;
    for (int i = 0; i <= 40; ++i)
        lines.push_back(painting::frameLine(100 + i, i * 0.01, true, -50 + 100 * i / 40.0, 250, 0));
    painting::RecordingFile recording(lines);
    FixtureOptions options;
    options.program = ZEL_APP_PATH;
    options.environment = {{"ZEL_HAND_TRACKING", "replay:" + recording.path() + ",fast"}};
    RunningFixture run(options);
    ASSERT_TRUE(painting::waitForFrame(run, 140)) << run.process().err();
    ASSERT_TRUE(zel::test::run("xdotool search --onlyvisible --name '^Zel Scene$'").size() > 0)
        << "the window is shown";

    painting::Canvas canvas;
    ASSERT_TRUE(painting::readCanvas(run, &canvas));
    ASSERT_EQ(canvas.width, 1024);
    for (int x : {256, 384, 512, 640, 768}) EXPECT_TRUE(canvas.paintedNear(x, 128, 30)) << "canvas x " << x;

    // The window shows the same stroke once it has drawn the last canvas:
    // brush red spanning about 512 pixels across the screen (a lone dab spans
    // about 80). Screens are taken until then, for at most 30 s.
    int left = INT_MAX, right = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        zel::test::Screenshot screen;
        ASSERT_TRUE(screen.take());
        left = INT_MAX, right = -1;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                if (isBrushRed(screen.at(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
    } while (right - left < 450 && std::chrono::steady_clock::now() < deadline);
    ASSERT_GE(right, 0) << "no brush red on screen";
    EXPECT_GE(right - left, 450) << "red from x " << left << " to " << right;

    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

// The hue (0 to 1) of an RGB colour, or -1 when it is too grey to have one.
double hueOf(int r, int g, int b)
{
    ZelColor color{r / 255.f, g / 255.f, b / 255.f, 1};
    double h = 0, s = 0, l = 0, a = 0;
    ZelColor_getHSLA(color, &h, &s, &l, &a);
    return s > 0.5 && std::max({r, g, b}) > 60 ? h : -1;
}

// How far apart two hues lie round the circle.
double hueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

// The colour in the middle of the cursor the X server shows now (XFixes),
// 8-bit RGB; false when it cannot be read.
bool cursorMiddle(int rgb[3])
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    bool read = false;
    if (image && image->width > 0 && image->xhot < image->width && image->yhot < image->height) {
        const unsigned long argb = image->pixels[static_cast<size_t>(image->yhot) * image->width + image->xhot];
        rgb[0] = static_cast<int>((argb >> 16) & 255);
        rgb[1] = static_cast<int>((argb >> 8) & 255);
        rgb[2] = static_cast<int>(argb & 255);
        read = ((argb >> 24) & 255) == 255;
    }
    if (image) XFree(image);
    XCloseDisplay(display);
    return read;
}

// With the pointer as the hand, each wheel notch moves the brush's hue by
// 1/32 of the circle, wheel up one way and down the other, stopping one step
// short of a full circle; the cursor shows the hue before anything is
// painted, and the strokes (in the canvas and on screen) come out in it.
TEST(PaintingWindow, TheWheelChoosesTheHueAndTheCursorShowsIt)
{
    FixtureOptions options;
    options.program = ZEL_APP_PATH;
    options.environment = {{"ZEL_HAND_TRACKING", "pointer"}};
    RunningFixture run(options);
    std::string id;
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((id = zel::test::run("xdotool search --onlyvisible --name '^Zel Scene$' | head -1")).empty() &&
           std::chrono::steady_clock::now() < shown)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(id.empty()) << run.process().err();
    id.erase(id.find_last_not_of("\n") + 1);
    // The toplevel: the 1024 x 768 canvas lies at its bottom, under the menu bar.
    int left = 0, top = 0, width = 0, height = 0;
    const std::string geometry = zel::test::run("xdotool getwindowgeometry --shell " + id);
    ASSERT_EQ(std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &left, &top, &width, &height), 4)
        << geometry;
    ASSERT_EQ(width, 1024);
    const int contentTop = top + height - 768;
    auto moveTo = [&](int x, int y) {
        zel::test::run("xdotool mousemove " + std::to_string(left + x) + " " + std::to_string(contentTop + y));
    };
    // Waits (at most 30 s) for the cursor to show `hue`; returns the last colour read.
    auto cursorShows = [&](double hue, int rgb[3]) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (cursorMiddle(rgb) && hueOf(rgb[0], rgb[1], rgb[2]) >= 0 &&
                hueDistance(hueOf(rgb[0], rgb[1], rgb[2]), hue) < 1 / 128.0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    };

    struct Turn {
        int notches;  // up when positive
        double hue;   // where the wheel then stands
        int row;      // the canvas row painted in that hue
    } turns[] = {
        {0, 0, 120},            // red at first
        {8, 8 / 32.0, 270},     // a quarter of the circle: chartreuse
        {100, 31 / 32.0, 420},  // up to the end of the travel, one step short of red
        {-6, 25 / 32.0, 570},   // back down six notches: magenta-purple
    };
    moveTo(512, 40);
    for (const Turn &turn : turns) {
        SCOPED_TRACE(turn.hue * 32);
        if (turn.notches)
            zel::test::run("xdotool click --repeat " + std::to_string(std::abs(turn.notches)) + " --delay 10 " +
                           (turn.notches > 0 ? "4" : "5"));
        int rgb[3] = {0, 0, 0};
        EXPECT_TRUE(cursorShows(turn.hue, rgb)) << "cursor " << rgb[0] << "," << rgb[1] << "," << rgb[2];
        // A stroke across the canvas at the turn's row, the left button held.
        moveTo(300, turn.row);
        zel::test::run("xdotool mousedown 1");
        for (int x = 300; x <= 700; x += 20) {
            moveTo(x, turn.row);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        zel::test::run("xdotool mouseup 1");
        moveTo(512, 40);
    }

    // The canvas holds each stroke in its hue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    painting::Canvas canvas;
    ASSERT_TRUE(painting::readCanvas(run, &canvas));
    ASSERT_EQ(canvas.width, 1024);
    for (const Turn &turn : turns) {
        SCOPED_TRACE(turn.hue * 32);
        int inHue = 0, otherHue = 0;
        for (int x = 320; x <= 680; x += 4) {
            const auto p = canvas.at(x, turn.row);
            const double h = p.a > 40 ? hueOf(p.r, p.g, p.b) : -1;
            if (h < 0) continue;
            (hueDistance(h, turn.hue) < 1 / 64.0 ? inHue : otherHue) += 1;
        }
        // Most of the stroke: a busy machine drops some of the pointer's frames.
        EXPECT_GT(inHue, 40) << "the stroke, painted in the hue";
        EXPECT_EQ(otherHue, 0);
    }

    // The screen shows the same strokes once the window has drawn the canvas.
    zel::test::Screenshot screen;
    int shownStrokes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        ASSERT_TRUE(screen.take());
        shownStrokes = 0;
        for (const Turn &turn : turns) {
            int inHue = 0;
            for (int x = 320; x <= 680; x += 4) {
                const unsigned char *p = screen.at(left + x, contentTop + turn.row);
                const double h = hueOf(p[0], p[1], p[2]);
                inHue += h >= 0 && hueDistance(h, turn.hue) < 1 / 64.0;
            }
            shownStrokes += inHue > 60;
        }
    } while (shownStrokes < 4 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(shownStrokes, 4);

    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

}  // namespace
