// Pausing, stopping and quitting a real composition process: unpausing a
// running composition, the stop deadline racing the stop, a stop after firings
// queued while paused, quitting under a runner, and a host that runs the
// composition in its own process.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/RunningFixture.h"

namespace {

using namespace links;
using namespace std::chrono_literals;

size_t countOf(const std::vector<TelemetryMessage> &messages, int type)
{
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(), [type](const TelemetryMessage &m) { return m.type == type; }));
}

TEST(ControlLink, UnpausingARunningCompositionStartsNoTriggerAgain)
{
    RunningFixture fixture;
    ASSERT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "the composition is not running";
    EXPECT_TRUE(fixture.ask(2).empty());
    EXPECT_TRUE(fixture.ask(2).empty());
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger start"), 1u) << fixture.process().err();

    // Paused then unpaused twice: started once more, not twice.
    EXPECT_TRUE(fixture.ask(1).empty());
    EXPECT_TRUE(fixture.ask(2).empty());
    EXPECT_TRUE(fixture.ask(2).empty());
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger start"), 2u) << fixture.process().err();
    size_t mark = fixture.telemetryCount();
    EXPECT_TRUE(fixture.waitFor(2, id::absoluteNode, mark)) << "no tick after the unpause";

    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger stop"), 2u);
    EXPECT_EQ(fixture.errLines("fixture: Ticker initialised"), 1u);
    EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
}

TEST(ControlLink, StoppingAfterFiringsQueuedWhilePausedFreesNothingInUse)
{
    // Started paused, fired by hand many times (each firing queues a worker
    // that discards it), then stopped at once: the stop must wait for those
    // workers. Run under AddressSanitizer this catches a worker reading the
    // freed composition.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningFixture fixture({.paused = true});
        for (int i = 0; i < 40; ++i) {
            EXPECT_TRUE(fixture.ask(8, {textFrame(id::manualFired)}).empty());
            EXPECT_TRUE(fixture.ask(8, {textFrame(id::started)}).empty());
        }
        EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
        ASSERT_TRUE(fixture.process().waitForExit(20));
        EXPECT_TRUE(fixture.process().exitedNormally()) << fixture.process().err();
        EXPECT_EQ(fixture.process().exitStatus(), 0) << fixture.process().err();
        for (const TelemetryMessage &message : fixture.telemetry())
            EXPECT_TRUE(message.type == 0) << "telemetry from a paused composition: " << message.type;
    }
}

// A deadline that comes due together with the stop: whichever answers, the
// runner gets exactly one reply and the process ends either at the deadline
// (SIGKILL) or normally, never by a crash.
struct RaceCase {
    const char *what;
    int timeout;
    double slowStopSeconds;
};

class StopRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(StopRace, OneReplyAndTheProcessEndsCleanly)
{
    const RaceCase &c = GetParam();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningFixture fixture({.slowStopSeconds = c.slowStopSeconds});
        ASSERT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "the composition is not running";
        std::optional<Frames> reply = fixture.exchange({intFrame(0), intFrame(c.timeout)}, 20);
        ASSERT_TRUE(reply.has_value()) << "no stop reply";
        EXPECT_EQ(*reply, Frames{intFrame(0)});
        ASSERT_TRUE(fixture.process().waitForExit(20));
        const bool normal = fixture.process().exitedNormally() && fixture.process().exitStatus() == 0;
        EXPECT_TRUE(normal || fixture.process().killedBy(SIGKILL)) << fixture.process().err();
        // A second request gets no answer: the link is gone.
        EXPECT_FALSE(fixture.exchange({intFrame(1)}, 0.3).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(ControlLink, StopRace,
                         ::testing::Values(RaceCase{"TimeOutOfZero", 0, 0}, RaceCase{"StopAsLongAsItsTimeOut", 1, 1}),
                         [](const ::testing::TestParamInfo<RaceCase> &info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// A host running the composition in its own process.

struct HostCase {
    const char *what;
    int timeout;            // of the stop request
    double lingerSeconds;   // how long the host lives on after teardown
};

class Host : public ::testing::TestWithParam<HostCase> {};

TEST_P(Host, TearsDownWithoutTouchingWhatIsTheHosts)
{
    const HostCase &c = GetParam();
    RunningFixture fixture({.program = hostPath,
                            .environment = {{"ZEL_HOST_LINGER_SECONDS", std::to_string(c.lingerSeconds)}}});
    ASSERT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "the composition is not running";
    ASSERT_TRUE(fixture.waitFor(6)) << "the host's error reports do not arrive";

    EXPECT_TRUE(fixture.ask(0, {intFrame(c.timeout)}).empty());
    // zelFini returns although the host's own socket is still open on its
    // context, and the context still works afterwards.
    EXPECT_TRUE(fixture.process().waitForErr("host: torn down", 20)) << fixture.process().err();
    EXPECT_TRUE(fixture.process().waitForErr("host: context still usable", 5)) << fixture.process().err();
    // The stop answered in time: its deadline must not end the host later.
    ASSERT_TRUE(fixture.process().waitForExit(20 + c.lingerSeconds));
    EXPECT_TRUE(fixture.process().exitedNormally()) << "the host was ended by signal";
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    EXPECT_EQ(fixture.errLines("host: done"), 1u);
    EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
}

INSTANTIATE_TEST_SUITE_P(ControlLink, Host,
                         ::testing::Values(HostCase{"StopWithoutTimeOut", -1, 0},
                                           HostCase{"LivesOnPastTheStopsTimeOut", 1, 2.5}),
                         [](const ::testing::TestParamInfo<HostCase> &info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// Quitting from inside the application while a runner supervises it.

TEST(Quit, WithALiveRunnerAsksToBeStoppedOnceAndEndsWhenTheRunnerIsGone)
{
    zel::test::ChildProcess runner({"/bin/sleep", "120"});
    ASSERT_GT(runner.id(), 0);
    RunningFixture fixture({.arguments = {"--zel-runner=" + std::to_string(runner.id())}});
    ASSERT_TRUE(fixture.waitUntilSubscribed());
    ASSERT_TRUE(fixture.process().waitUntilCatching(SIGTERM, 10));

    fixture.process().signal(SIGTERM);  // quits as the application's menu does
    ASSERT_TRUE(fixture.waitFor(7)) << "no stop-requested message";
    std::this_thread::sleep_for(2500ms);  // the runner is probed about once a second meanwhile
    std::vector<TelemetryMessage> messages = fixture.telemetry();
    EXPECT_EQ(countOf(messages, 7), 1u);
    for (const TelemetryMessage &m : messages)
        if (m.type == 7) {
            EXPECT_TRUE(m.parts.empty()) << "the stop-requested message has more than its type frame";
        }
    EXPECT_TRUE(fixture.alive()) << "stopped although the runner lives";
    EXPECT_EQ(fixture.errLines("fixture: Ticker trigger stop"), 0u);

    runner.signal(SIGKILL);
    ASSERT_TRUE(runner.waitForExit(10));  // reaped: the process is really gone
    auto gone = Clock::now();
    ASSERT_TRUE(fixture.process().waitForExit(20)) << "still running after its runner is gone";
    double seconds = std::chrono::duration<double>(Clock::now() - gone).count();
    EXPECT_TRUE(fixture.process().exitedNormally());
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    EXPECT_EQ(fixture.errLines("fixture: Ticker finalised"), 1u);
    // The runner is probed once a second: about 1 s, plus the stop. Loose, for a loaded machine.
    EXPECT_LT(seconds, 6.0);
    std::printf("exited %.2f s after the runner was gone\n", seconds);
}

TEST(Quit, WithARunnerIdThatNamesNoProcessStopsAtOnce)
{
    // "abc" and "-1" name no runner: a probe of 0 or -1 would find a process
    // group or some process alive for ever.
    for (const char *runnerId : {"abc", "-1"}) {
        SCOPED_TRACE(runnerId);
        RunningFixture fixture({.arguments = {std::string("--zel-runner=") + runnerId}});
        ASSERT_TRUE(fixture.waitUntilSubscribed());
        ASSERT_TRUE(fixture.process().waitUntilCatching(SIGTERM, 10));
        fixture.process().signal(SIGTERM);
        ASSERT_TRUE(fixture.process().waitForExit(20)) << "quitting never stopped the composition";
        EXPECT_TRUE(fixture.process().exitedNormally());
        EXPECT_EQ(fixture.process().exitStatus(), 0);
        EXPECT_EQ(countOf(fixture.telemetry(), 7), 1u);
    }
}

}  // namespace
