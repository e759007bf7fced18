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
    // The frames wait for the start event's canvas: sent at the service's
    // rate while a slow start (a loaded machine, a sanitizer) still holds the
    // graph, every one of them would be dropped.
    service.hold();

    FixtureOptions options;
    options.program = ZEL_APP_PATH;
    options.environment = {{"ZEL_HAND_TRACKING", service.url()}, {"DISPLAY", ""}};
    RunningFixture run(options);
    ASSERT_TRUE(waitUntilSettled(run, 1)) << run.process().err();
    service.release();

    // The service sends the whole recording on one connection; the frames
    // reach the trigger, painted or dropped, and the painted ones render the
    // canvas. (Telemetry is published without blocking and may lose messages
    // when the machine is loaded, so the counts are bounds, not equalities.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (service.sent() < 307 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(service.sent(), 307u) << "one connection, each frame once";
    ASSERT_TRUE(waitUntilSettled(run, 3)) << run.process().err();
    const auto messages = run.telemetry();
    const size_t painted = countOf(messages, outputPortUpdated, id::receivedFrame);
    const size_t dropped = countOf(messages, eventDropped, id::receivedFrame);
    const size_t renders = countOf(messages, nodeExecutionFinished, id::renderLayersNode);
    EXPECT_GE(painted, 2u) << dropped << " dropped, " << renders << " renders";
    EXPECT_LE(painted + dropped, 307u);
    EXPECT_GE(renders, 3u);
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
