// composition-app as a child process when things around it fail: a telemetry
// subscriber that stops reading, the tracking service going away and coming
// back, a missing or corrupt brush picture, and the X server dying under a
// windowed run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "composition/PaintingCanvas.h"
#include "leap/LeapTestSupport.h"
#include "leap/TrackingTestService.h"

using links::FixtureOptions;
using links::Frames;
using links::RunningFixture;
using links::intFrame;
using links::textFrame;
using links::textOf;
using namespace painting;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string app = ZEL_APP_PATH;

FixtureOptions headless(const std::string &handTracking, const std::string &program = app)
{
    FixtureOptions options;
    options.program = program;
    options.environment = {{"ZEL_HAND_TRACKING", handTracking}, {"DISPLAY", ""}};
    return options;
}

size_t renders(RunningFixture &run) { return countOf(run.telemetry(), nodeExecutionFinished, id::renderLayersNode); }

// Waits until the canvas has been rendered `more` times after `from` renders.
bool rendersAdvance(RunningFixture &run, size_t from, size_t more, double seconds = 60)
{
    return run.waitForTelemetry(
        [&](const auto &m) { return countOf(m, nodeExecutionFinished, id::renderLayersNode) >= from + more; },
        seconds);
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

void stopAndExpectACleanExit(RunningFixture &run)
{
    run.ask(0, {intFrame(-1)});
    ASSERT_TRUE(run.process().waitForExit(30)) << "the composition did not stop";
    EXPECT_TRUE(run.process().exitedNormally()) << run.process().err();
    EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
}

// ---------------------------------------------------------------------------
// A second telemetry subscriber that connects, subscribes and then never reads:
// its queue fills, and events must not wait on it.

TEST(PaintingFault, ASubscriberThatStopsReadingHoldsNoEventUp)
{
    RunningFixture run(headless("replay:" + leaptest::recording("pinch.jsonl") + ",fast,loop"));
    ASSERT_TRUE(rendersAdvance(run, 0, 2)) << run.process().err();

    void *context = zmq_ctx_new();
    void *stalled = zmq_socket(context, ZMQ_SUB);
    int small = 16, linger = 0;
    zmq_setsockopt(stalled, ZMQ_RCVHWM, &small, sizeof small);
    zmq_setsockopt(stalled, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(stalled, ZMQ_SUBSCRIBE, "", 0);
    ASSERT_EQ(zmq_connect(stalled, run.telemetryAddress().c_str()), 0);
    // Polling takes nothing off the queue: it only shows the subscription is live.
    zmq_pollitem_t item = {stalled, 0, ZMQ_POLLIN, 0};
    ASSERT_EQ(zmq_poll(&item, 1, 20000), 1) << "the stalled subscriber never got a message";

    // Far more messages than the stalled subscriber's queues and socket
    // buffers hold have been published before the canvas is counted again.
    const size_t mark = run.telemetryCount();
    ASSERT_TRUE(run.waitForTelemetry([&](const auto &m) { return m.size() >= mark + 20000; }, 120))
        << "telemetry stopped at " << run.telemetryCount() - mark << " messages";
    const size_t before = renders(run);
    EXPECT_TRUE(rendersAdvance(run, before, 20)) << "the frame count stopped advancing at " << renders(run);
    // The control link still answers.
    Frames frameId = run.ask(7, {textFrame("zel_leap_get_frame__GetFrameValues2__runtime__id_event")});
    EXPECT_FALSE(frameId.empty());

    zmq_close(stalled);
    zmq_ctx_term(context);
    stopAndExpectACleanExit(run);
}

// ---------------------------------------------------------------------------
// The tracking service goes away in the middle of its stream and comes back on
// the same port.

TEST(PaintingFault, TheTrackingServiceGoesAwayAndComesBack)
{
    // The recording four times over: about 10 s of frames, so the service is
    // still sending when it goes away, however slowly the machine paints.
    std::vector<std::string> lines;
    for (int pass = 0; pass < 4; ++pass)
        for (const std::string &line : leaptest::recordingLines("pinch.jsonl")) lines.push_back(line);
    auto service = std::make_unique<leaptest::TestService>(lines, 0, 8ms);
    ASSERT_GT(service->port(), 0);
    const int port = service->port();
    const std::string url = service->url();
    RunningFixture run(headless(url));
    ASSERT_TRUE(rendersAdvance(run, 0, 3)) << run.process().err();
    ASSERT_LT(service->sent(), lines.size()) << "the service should go away mid-stream";

    service.reset();
    ASSERT_TRUE(run.process().waitForErr("lost the tracking service", 20)) << run.process().err();
    // While it is away the composition runs: it answers, and a few reconnection
    // attempts fail meanwhile (backing off from 100 ms).
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(run.alive());
    EXPECT_FALSE(run.ask(7, {textFrame(id::canvas)}).empty());

    const size_t before = renders(run);
    leaptest::TestService back(lines, port, 8ms);
    ASSERT_EQ(back.port(), port);
    EXPECT_TRUE(rendersAdvance(run, before, 5)) << run.process().err();
    EXPECT_GT(back.sent(), 0u);

    const std::string err = run.process().err();
    EXPECT_EQ(occurrences(err, "lost the tracking service"), 1u) << err;
    EXPECT_EQ(occurrences(err, "reconnected to the tracking service"), 1u) << err;
    EXPECT_EQ(occurrences(err, "cannot reach the tracking service"), 0u) << err;
    stopAndExpectACleanExit(run);
}

// ---------------------------------------------------------------------------
// The brush picture missing or corrupt. The program finds "brush2.png" in the
// working directory or else in ../share/composition-app beside the executable:
// the program is linked into a folder of its own whose share folder holds the
// picture under test, and run from an empty working directory.

struct BrushCase {
    const char *name;
    enum { Intact, Missing, Garbage, Truncated } picture;
};

class BrushPicture : public ::testing::TestWithParam<BrushCase> {};

TEST_P(BrushPicture, IsLoggedWhenUnusableAndTheCanvasStillUpdates)
{
    const BrushCase &c = GetParam();
    char pattern[] = "/tmp/zel-brush-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{root};
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/composition-app");
    fs::create_directories(root / "cwd");
    const fs::path program = root / "bin/composition-app";
    std::error_code linkError;
    fs::create_hard_link(app, program, linkError);
    if (linkError) fs::copy_file(app, program);

    const fs::path intact = fs::path(app).parent_path() / "../share/composition-app/brush2.png";
    const fs::path picture = root / "share/composition-app/brush2.png";
    std::string bytes;
    {
        std::ifstream in(intact, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 200u) << intact;
    if (c.picture != BrushCase::Missing) {
        std::ofstream out(picture, std::ios::binary);
        if (c.picture == BrushCase::Intact) out << bytes;
        if (c.picture == BrushCase::Garbage) out << std::string(4096, '\x5a');
        if (c.picture == BrushCase::Truncated) out << bytes.substr(0, bytes.size() / 3);
    }

    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    RunningFixture run(headless("replay:" + leaptest::recording("wave.jsonl") + ",fast", program.string()));
    fs::current_path(before);

    ASSERT_TRUE(waitUntilSettled(run, 20)) << run.process().err();
    const std::string err = run.process().err();
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas)) << err;
    EXPECT_EQ(canvas.width, 1024);
    EXPECT_EQ(canvas.height, 768);
    Frames brush = run.ask(7, {textFrame(id::maskedBrush)});
    ASSERT_FALSE(brush.empty());
    if (c.picture == BrushCase::Intact) {
        EXPECT_GT(canvas.paintedPixels(), 100u) << "the waving hand paints";
        EXPECT_NE(textOf(brush[0]), "(no image)");
        EXPECT_EQ(err.find("brush2.png"), std::string::npos) << err;
    } else {
        EXPECT_EQ(canvas.paintedPixels(), 0u) << "no brush, no paint";
        EXPECT_EQ(textOf(brush[0]), "(no image)");
        EXPECT_NE(err.find("brush2.png"), std::string::npos) << "the failure names the picture: " << err;
    }
    stopAndExpectACleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(PaintingFault, BrushPicture,
                         ::testing::Values(BrushCase{"Intact", BrushCase::Intact},
                                           BrushCase{"Missing", BrushCase::Missing},
                                           BrushCase{"NotAPicture", BrushCase::Garbage},
                                           BrushCase{"TruncatedPng", BrushCase::Truncated}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The X server dies under a windowed run.

bool commandExists(const char *name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

TEST(PaintingFault, TheXServerGoingAwayEndsTheProgramPromptlyWithALoggedReason)
{
    if (!commandExists("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        for (int fd = 3; fd < 256; ++fd)
            if (fd != pipeFds[1]) close(fd);
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    char ch;
    while (read(pipeFds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(pipeFds[0]);
    bool reaped = false;
    struct KillXvfb {
        pid_t pid;
        bool &reaped;
        ~KillXvfb()
        {
            if (reaped) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } killXvfb{xvfb, reaped};
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";

    FixtureOptions options;
    options.program = app;
    options.environment = {{"ZEL_HAND_TRACKING", "none"}, {"DISPLAY", ":" + number}};
    RunningFixture run(options);
    // The window has been shown and drawn into.
    ASSERT_TRUE(rendersAdvance(run, 0, 1)) << run.process().err();
    ASSERT_TRUE(run.waitForTelemetry(
        [](const auto &m) {
            return countOf(m, outputPortUpdated, "zel_image_render_window__RenderImageToWindow__runtime__requestedFrame") >= 10;
        },
        30))
        << run.process().err();

    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    reaped = true;
    ASSERT_TRUE(run.process().waitForExit(20)) << "still running after the X server went away\n" << run.process().err();
    const std::string err = run.process().err();
    EXPECT_TRUE(run.process().exitedNormally()) << "ended by a signal\n" << err;
    EXPECT_EQ(run.process().exitStatus(), 1) << err;
    EXPECT_EQ(occurrences(err, "Lost the connection to the X display :" + number), 1u) << err;
}

}  // namespace
