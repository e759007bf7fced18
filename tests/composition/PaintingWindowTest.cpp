// composition-app with its window on a private X server (Xvfb and openbox),
// fed by a replayed moving hand: the canvas keeps the whole stroke while the
// window draws each canvas, and the window shows that stroke.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "composition/HandFrames.h"
#include "composition/PaintingCanvas.h"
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

}  // namespace
