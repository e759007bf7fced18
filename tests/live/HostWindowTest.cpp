// composition-host with its window on a private X server (Xvfb and openbox):
// a live replacement keeps the same X window open, which goes on showing the
// kept canvas, and then the new build's strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "composition/HandFrames.h"
#include "composition/PaintingCanvas.h"
#include "window/XvfbSession.h"

using namespace links;
namespace fs = std::filesystem;

namespace {

// Registered at static initialization so the private X server is up before any test runs; gtest
// owns the environment object.
[[maybe_unused]] testing::Environment *const gXvfb = testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment);

// A brush pixel is red when its red channel is above 120 and green and blue are both below 60.
bool isBrushRed(const unsigned char *rgb) { return rgb[0] > 120 && rgb[1] < 60 && rgb[2] < 60; }
bool isBrushGrey(const unsigned char *rgb)
{
    // Grey means a middle red value (91 to 169) with green and blue each within 4 of their
    // neighbour: (130, 128, 131) counts, (200, 200, 200) does not.
    return rgb[0] > 90 && rgb[0] < 170 && std::abs(rgb[0] - rgb[1]) <= 4 && std::abs(rgb[1] - rgb[2]) <= 4;
}

template <class Test>
size_t screenPixels(Test test)
{
    zel::test::Screenshot screen;
    // A failed screenshot counts as no matching pixels, so the assertions below fail instead of
    // reading an empty image.
    if (!screen.take()) return 0;
    size_t n = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) n += test(screen.at(x, y));
    return n;
}

// Lists the ids of visible windows titled exactly "Zel Scene"; comparing two results checks that
// the same window remains and no second one appeared.
std::string windows() { return zel::test::run("xdotool search --onlyvisible --name '^Zel Scene$'"); }

TEST(HostWindow, TheWindowStaysOpenAcrossAReplacementAndShowsTheKeptCanvasThenTheNewStrokes)
{
    zel::test::TemporaryFolder folder("zel-host-window");
    const std::string modules = ZEL_COMPOSITION_MODULE_DIR;
    for (const char *file : {"painting.so", "painting-grey.so", "painting-grey.diff.json"})
        fs::copy_file(modules + "/" + file, folder.path() + "/" + file);
    // A hand sweeping slowly left to right across the top of the canvas, again
    // and again (the replay goes on at its own pace while the composition is
    // paused).
    std::vector<std::string> lines;
    // One pass moves x from -80 toward 80 over 600 frames, 0.01 s apart: six seconds a sweep, with
    // i = 300 at x = 0.
    for (int i = 0; i < 600; ++i) lines.push_back(painting::frameLine(1 + i, i * 0.01, true, -80 + 160 * i / 600.0, 250, 0));
    painting::RecordingFile recording(lines);

    FixtureOptions options;
    options.program = ZEL_HOST_PROGRAM;
    options.arguments = {folder.path() + "/painting.so"};
    // TMPDIR points into the temporary folder so the host's private module copies are removed
    // along with it.
    options.environment = {{"ZEL_HAND_TRACKING", "replay:" + recording.path() + ",loop"}, {"TMPDIR", folder.path()}};
    RunningFixture run(options);
    ASSERT_TRUE(run.waitForTelemetry(
        [](const auto &m) { return painting::countOf(m, painting::nodeExecutionFinished, painting::id::renderLayersNode) >= 60; },
        120))
        << run.process().err();
    run.ask(1);  // pause
    const std::string window = windows();
    ASSERT_FALSE(window.empty()) << "the window is shown";
    const size_t redBefore = screenPixels(isBrushRed);
    ASSERT_GT(redBefore, 500u);

    // The difference file is written before the module is renamed, so the host finds it when it
    // picks up the new build.
    std::ofstream(folder.path() + "/painting.diff.json") << std::ifstream(folder.path() + "/painting-grey.diff.json").rdbuf();
    fs::copy_file(folder.path() + "/painting-grey.so", folder.path() + "/.new.so");
    // Staged beside the module and then renamed, so the host never sees a half-written file.
    fs::rename(folder.path() + "/.new.so", folder.path() + "/painting.so");
    ASSERT_TRUE(run.process().waitForErr("replaced by the new painting.so", 120)) << run.process().err();

    EXPECT_EQ(windows(), window) << "the same window, and no other";
    // At least 90% of the red pixels seen before the replacement must still be on screen.
    EXPECT_GE(screenPixels(isBrushRed) * 10, redBefore * 9) << "the window shows the kept canvas";

    const size_t greyBefore = screenPixels(isBrushGrey);
    run.ask(2);  // unpause
    size_t grey = greyBefore;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (grey < greyBefore + 500 && std::chrono::steady_clock::now() < deadline) grey = screenPixels(isBrushGrey);
    EXPECT_GE(grey, greyBefore + 500) << "the new build's grey strokes on screen";
    EXPECT_EQ(windows(), window);

    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

}  // namespace
