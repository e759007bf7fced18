// composition-app run headless as a child process with its frames from a
// tracking service: a WebSocket server in the test sends the recorded pinch
// at about the service's own rate; the frames reach the graph and paint.
#include <gtest/gtest.h>

#include "composition/PaintingCanvas.h"
#include "leap/LeapTestSupport.h"
#include "leap/TrackingTestService.h"

using links::FixtureOptions;
using links::RunningFixture;
using links::intFrame;
using namespace painting;

namespace {

TEST(PaintingFromTrackingService, TheRecordedPinchReachesTheGraphAndPaintsTheCanvas)
{
    const auto lines = leaptest::recordingLines("pinch.jsonl");
    ASSERT_EQ(lines.size(), 307u);
    leaptest::TestService service(lines, 0, std::chrono::milliseconds(8));
    ASSERT_GT(service.port(), 0);

    FixtureOptions options;
    options.program = ZEL_APP_PATH;
    options.environment = {{"ZEL_HAND_TRACKING", service.url()}, {"DISPLAY", ""}};
    RunningFixture run(options);

    // Every frame the service sent reaches the trigger: painted or dropped.
    ASSERT_TRUE(run.waitForTelemetry(
        [](const auto &m) { return countOf(m, outputPortUpdated, id::receivedFrame) + countOf(m, eventDropped, id::receivedFrame) >= 307; },
        120))
        << run.process().err();
    ASSERT_TRUE(waitUntilSettled(run, 2)) << run.process().err();
    const auto messages = run.telemetry();
    const size_t painted = countOf(messages, outputPortUpdated, id::receivedFrame);
    EXPECT_EQ(painted + countOf(messages, eventDropped, id::receivedFrame), 307u);
    EXPECT_EQ(service.sent(), 307u) << "one connection, each frame once";
    EXPECT_GE(painted, 2u);
    // The start event and each frame that was not dropped render the canvas once.
    EXPECT_EQ(countOf(messages, nodeExecutionFinished, id::renderLayersNode), painted + 1);
    // The client configured the service after its version message.
    EXPECT_EQ(service.received().size(), 2u);

    // Paint where the hand went since its last pinch: brush dabs, not a fill.
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    EXPECT_EQ(canvas.width, 1024);
    EXPECT_EQ(canvas.height, 768);
    EXPECT_GT(canvas.paintedPixels(), 100u);
    EXPECT_LT(canvas.paintedPixels(), canvas.rgba.size() / 4 / 4);

    run.ask(0, {intFrame(-1)});
    EXPECT_TRUE(run.process().waitForExit(30));
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

}  // namespace
