// composition-app run headless (no display) as a child process, fed by a
// replayed hand-tracking recording; what it painted is read back through port
// access, as a runner would.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "composition/HandFrames.h"
#include "composition/PaintingCanvas.h"

using namespace links;

namespace {

const std::string app = ZEL_APP_PATH;
const std::string recordings = ZEL_LEAP_RECORDINGS;

namespace id {
using namespace painting::id;
const std::string windowNode = "zel_image_render_window__RenderImageToWindow";
const std::string requestedFrame = "zel_image_render_window__RenderImageToWindow__runtime__requestedFrame";
const std::string scaleEnd = "zel_math_scale_ZelReal__Scale3__runtime__end_event";
const std::string brushOpacity = "zel_select_in_boolean_ZelReal__SelectInput7__runtime__out_event";
}  // namespace id

using painting::frameLine;
using painting::Canvas;
using painting::countOf;
using painting::readCanvas;
using painting::waitForFrame;
using painting::waitUntilSettled;
using Pixel = Canvas::Pixel;

class PaintingRun : public ::testing::Test {
protected:
    std::string writeRecording(const std::vector<std::string> &lines)
    {
        recording_.emplace(lines);
        return recording_->path();
    }

    static FixtureOptions headless(const std::string &handTracking)
    {
        FixtureOptions options;
        options.program = app;
        options.environment = {{"ZEL_HAND_TRACKING", handTracking}, {"DISPLAY", ""}};
        return options;
    }

    std::optional<painting::RecordingFile> recording_;
};

TEST_F(PaintingRun, TheStartEventGivesAnEmptyFirstCanvasWithTheBrushAtOpacityZero)
{
    RunningFixture run(headless("none"));
    ASSERT_TRUE(waitUntilSettled(run, 1)) << run.process().err();
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    EXPECT_EQ(canvas.width, 1024);
    EXPECT_EQ(canvas.height, 768);
    size_t painted = 0;
    for (size_t i = 3; i < canvas.rgba.size(); i += 4) painted += canvas.rgba[i] != 0;
    EXPECT_EQ(painted, 0u) << "the brush is drawn at opacity 0 by the start event";

    Frames opacity = run.ask(7, {textFrame(id::brushOpacity)});
    ASSERT_FALSE(opacity.empty());
    EXPECT_EQ(textOf(opacity[0]), "0");
    Frames end = run.ask(6, {textFrame(id::scaleEnd)});
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(textOf(end[0]), "80");

    // With no display, requestedFrame still fires at the refresh rate, and its
    // firings execute no node: the window node ran only for the start event.
    ASSERT_TRUE(run.waitForTelemetry([](const auto &m) { return countOf(m, 4, id::requestedFrame) >= 10; }));
    EXPECT_EQ(countOf(run.telemetry(), 1, id::windowNode), 1u);
    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

TEST_F(PaintingRun, ATurnedHandPaintsWhereItIsInTheHueOfItsTurn)
{
    // A right hand at scene (-0.5, 0.5), turned 40 degrees about z: hue 40/80 = 0.5, cyan.
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back(frameLine(100 + i, i * 0.01, true, -50, 250, 0, 40));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    ASSERT_TRUE(waitForFrame(run, 129)) << run.process().err();
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    ASSERT_EQ(canvas.width, 1024);
    // Scene x -0.5 -> pixel 256; y 0.5 -> 0.25 units below the top of a 1.5-unit-high view -> pixel 128.
    const Pixel centre = canvas.at(256, 128);
    EXPECT_GT(centre.a, 40) << "the brush at opacity 0.3 paints there";
    EXPECT_GT(centre.g, centre.r + 60);
    EXPECT_GT(centre.b, centre.r + 60);
    EXPECT_FALSE(canvas.paintedNear(768, 640, 20));
    EXPECT_FALSE(canvas.paintedNear(512, 384, 20));
}

TEST_F(PaintingRun, AMovingHandLeavesAStrokeAlongItsPath)
{
    // A hand that does not pinch moves from scene (-0.5, 0.5) to (0.5, 0.5):
    // each frame's dab is drawn over the previous canvas, so the whole path
    // stays painted, not only the last position.
    std::vector<std::string> lines;
    for (int i = 0; i <= 40; ++i) lines.push_back(frameLine(100 + i, i * 0.01, true, -50 + 100 * i / 40.0, 250, 0));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    ASSERT_TRUE(waitForFrame(run, 140)) << run.process().err();
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    ASSERT_EQ(canvas.width, 1024);
    for (int x : {256, 384, 512, 640, 768}) EXPECT_TRUE(canvas.paintedNear(x, 128, 30)) << "x " << x;
    EXPECT_FALSE(canvas.paintedNear(512, 640, 30));
}

TEST_F(PaintingRun, APinchClearsTheCanvas)
{
    // Paint at scene (-0.5, 0.5), then pinch at (0.5, -0.5) with the hand not turned (red).
    std::vector<std::string> lines;
    int frame = 100;
    for (int i = 0; i < 20; ++i) lines.push_back(frameLine(frame++, i * 0.01, true, -50, 250, 0));
    for (int i = 20; i < 40; ++i) lines.push_back(frameLine(frame++, i * 0.01, true, 50, 150, 1.0));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    ASSERT_TRUE(waitForFrame(run, frame - 1)) << run.process().err();
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    ASSERT_EQ(canvas.width, 1024);
    EXPECT_FALSE(canvas.paintedNear(256, 128, 30)) << "the pinch cleared the earlier paint";
    const Pixel dab = canvas.at(768, 640);
    EXPECT_GT(dab.a, 30) << "the brush of the last frame stays";
    EXPECT_GT(dab.r, dab.g);
    EXPECT_GT(dab.r, dab.b);
}

TEST_F(PaintingRun, FramesWithoutHandsExecuteEveryNodeTheTriggerReaches)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(frameLine(100 + i, i * 0.05, false, 0, 0, 0));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    ASSERT_TRUE(waitForFrame(run, 139)) << run.process().err();
    // Reached only by hand frames: executed at least once.
    const std::vector<std::string> frameNodes = {
        "zel_leap_get_frame__GetFrameValues2",           "zel_leap_hand_sort_distance__SortHandsByDistance",
        "zel_list_get_first_ZelLeapHand__GetFirstItemInList", "zel_leap_get_hand__GetHandValues2",
        "zel_math_isGreaterThan_ZelReal__IsGreaterThan", "zel_math_isGreaterThan_ZelReal__IsGreaterThan2"};
    // Reached by the start event too: executed at least twice.
    const std::vector<std::string> sharedNodes = {
        "zel_list_make_2_ZelTransform__MakeList13", "zel_transform_combine__CombineTransforms",
        "zel_image_make_color__MakeColorImage2",    "zel_image_apply_mask__ApplyMask",
        "zel_layer_make_realSize__MakeLayer2",      "zel_layer_make__MakeScaledLayer",
        "zel_data_hold_ZelImage__HoldValue2",       "zel_image_render_window__RenderImageToWindow"};
    // Telemetry trails the graph: wait for it (the checks below name what is missing).
    run.waitForTelemetry(
        [&](const auto &m) {
            for (const auto &node : frameNodes)
                if (countOf(m, 1, node) < 1) return false;
            for (const auto &node : sharedNodes)
                if (countOf(m, 1, node) < 2) return false;
            return true;
        },
        60);
    const auto messages = run.telemetry();
    for (const auto &node : frameNodes) EXPECT_GE(countOf(messages, 1, node), 1u) << node;
    for (const auto &node : sharedNodes) EXPECT_GE(countOf(messages, 1, node), 2u) << node;
    // The trigger's own node never executes.
    EXPECT_EQ(countOf(messages, 1, "zel_leap_receive__ReceiveLeapFrame"), 0u);
}

TEST_F(PaintingRun, TheRealPinchRecordingPaintsAndEndsCleared)
{
    // The fast replay sends each frame once the previous one has left the
    // graph, and sends a frame again when it met the start event still running,
    // so the recording's last frame (id 133198) is painted. Telemetry counts
    // the frames the graph received only from below: the program publishes
    // without blocking and drops what its send queue (ZeroMQ's 1000 messages)
    // cannot hold when its ZeroMQ thread falls behind, as under ThreadSanitizer
    // on a busy machine (62-87 of the 307 receivedFrame updates arrived). Only
    // output port updates are recorded here, and the publisher filters the
    // other types out of what it sends: it has far less to send (about 170
    // arrived).
    FixtureOptions options = headless("replay:" + recordings + "/pinch.jsonl,fast");
    options.telemetryTypes = {painting::outputPortUpdated};
    RunningFixture run(options);
    ASSERT_TRUE(waitForFrame(run, 133198)) << run.process().err();
    run.waitForTelemetry([](const auto &m) { return countOf(m, 4, id::receivedFrame) > 100; }, 60);
    EXPECT_GT(countOf(run.telemetry(), 4, id::receivedFrame), 100u);
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    // The recording ends pinching: the canvas holds one brush dab, not a stroke.
    size_t painted = 0;
    for (size_t i = 3; i < canvas.rgba.size(); i += 4) painted += canvas.rgba[i] > 8;
    EXPECT_GT(painted, 100u);
    EXPECT_LT(painted, 20000u) << "a 0.2-unit brush covers about 100x100 pixels";
    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

// A runner's pause and unpause stop and start the composition's triggers:
// Receive Leap Frame detaches from the process's hand source and attaches
// again. The replay is opened (and named in the log) once, goes on from the
// frame it had reached rather than from the start, and plays to its end.
TEST_F(PaintingRun, PausingAndUnpausingGoesOnWithTheSameHandSource)
{
    constexpr int firstId = 1000, count = 300;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(frameLine(firstId + i, i * 0.01, true, -50 + i % 100, 250, 0));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    // The id of the last frame that reached the graph (-1 when unknown).
    auto frameId = [&run]() -> long long {
        Frames reply = run.ask(7, {textFrame(painting::frameIdPort)});
        return reply.empty() ? -1 : std::atoll(textOf(reply[0]).c_str());
    };
    long long reached = 0;  // the frame reached at the last pause (0: before the first frame)
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("pause " + std::to_string(round));
        // Frames go on past the one reached (unless the recording is played out).
        const long long target = std::min<long long>(std::max<long long>(reached, firstId) + 5, firstId + count - 1);
        long long now = frameId();
        for (int i = 0; i < 6000 && now < target; ++i) {
            EXPECT_GE(now, reached) << "the replay started again";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = frameId();
        }
        ASSERT_GE(now, target) << run.process().err();
        EXPECT_TRUE(run.ask(1).empty());  // pause
        reached = frameId();
        EXPECT_TRUE(run.ask(2).empty());  // unpause
    }
    EXPECT_GE(frameId(), reached) << "the replay started again";
    ASSERT_TRUE(waitForFrame(run, firstId + count - 1)) << run.process().err();
    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
    EXPECT_EQ(run.errLines("Hand tracking: using"), 1u) << run.process().err();
}

TEST_F(PaintingRun, SettingAnItemOfTheTransformListRebuildsAndPassesTheList)
{
    RunningFixture run(headless("none"));
    ASSERT_TRUE(waitUntilSettled(run, 1)) << run.process().err();
    const size_t from = run.telemetryCount();
    const std::string item = "zel_list_make_2_ZelTransform__MakeList13__runtime__2_event";
    run.ask(3, {textFrame(item), textFrame("{\"translation\":{\"x\":0.5,\"y\":0,\"z\":0}}")});
    const std::string combine = "zel_transform_combine__CombineTransforms__runtime__transforms_event";
    ASSERT_TRUE(run.waitFor(3, combine, from));
    // In order: the item, the list builder's execution, its list, the receiving input.
    std::vector<std::pair<int, std::string>> seen;
    const auto messages = run.telemetry();
    for (size_t i = from; i < messages.size(); ++i)
        // The window node's requestedFrame fires at the refresh rate whatever happens: not part of this event.
        if (messages[i].type >= 1 && messages[i].type <= 4 && messages[i].identifier() != id::requestedFrame)
            seen.emplace_back(messages[i].type, messages[i].identifier());
    const std::vector<std::pair<int, std::string>> expected = {
        {3, item},
        {1, "zel_list_make_2_ZelTransform__MakeList13"},
        {2, "zel_list_make_2_ZelTransform__MakeList13"},
        {4, "zel_list_make_2_ZelTransform__MakeList13__runtime__list_event"},
        {3, combine},
    };
    ASSERT_GE(seen.size(), expected.size());
    const std::vector<std::pair<int, std::string>> firstFive(seen.begin(), seen.begin() + 5);
    EXPECT_EQ(firstFive, expected);
}

TEST_F(PaintingRun, TheRunnerToolSavesTheCanvasAsAPicture)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) lines.push_back(frameLine(100 + i, i * 0.01, true, -50, 250, 0));
    RunningFixture run(headless("replay:" + writeRecording(lines) + ",fast"));
    ASSERT_TRUE(waitForFrame(run, 109)) << run.process().err();
    const std::string png = recording_->path() + ".png";
    zel::test::ChildProcess tool({ZEL_CTL_PATH, "save-image", png, "--control", run.controlAddress(), "--telemetry",
                                  run.telemetryAddress()});
    ASSERT_TRUE(tool.waitForExit(30));
    EXPECT_EQ(tool.exitStatus(), 0) << tool.err();
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());

    // A port that is not an image is refused with a message, and no file is written.
    zel::test::ChildProcess wrong({ZEL_CTL_PATH, "save-image", id::scaleEnd, png, "--control", run.controlAddress(),
                                   "--telemetry", run.telemetryAddress()});
    ASSERT_TRUE(wrong.waitForExit(30));
    EXPECT_NE(wrong.exitStatus(), 0);
    EXPECT_FALSE(std::ifstream(png).good());
}

}  // namespace
