/*
 * Tests the composition-ctl tool end to end by running it as a child process against the app, the
 * fixture program, or small shell scripts written into the test's folder. Each test gets its own
 * XDG_RUNTIME_DIR, under which `launch` keeps a record file, `current`, for the composition it
 * started. Tests wait for that file to appear before sending commands, and check that it is gone
 * once launch ends. `run` executes one composition-ctl command and returns its exit status and
 * output. A command finds its links either through that record or through --control and
 * --telemetry.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using zel::test::ChildProcess;

// Paths of the programs under test, from build-time macros.
const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;
const std::string fixture = ZEL_FIXTURE_PATH;

struct CompositionCtl : ::testing::Test {
    // The pid makes the folder unique to this test process.
    fs::path runtimeDir = fs::temp_directory_path() / ("ctl-test-" + std::to_string(getpid()));
    // Where composition-ctl keeps its record of the launched composition. Its existence tells the
    // tests whether a launch is in effect.
    fs::path state = runtimeDir / ("composition-ctl-" + std::to_string(getuid())) / "current";

    void SetUp() override
    {
        fs::create_directories(runtimeDir);
        // Set in this process's environment, which every ChildProcess started without an
        // environment inherits, so composition-ctl and its programs see this folder.
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(runtimeDir); }

    // Polls every 20 ms until the path's existence matches `exists`. Returns false once the
    // deadline has passed.
    bool waitFor(const fs::path &path, bool exists, double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (fs::exists(path) != exists) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    struct Result {
        int status;
        std::string out, err;
    };
    // Prepends the composition-ctl path. On a time-out the status is -1, and the child is killed
    // with SIGKILL when `child` goes out of scope.
    Result run(std::vector<std::string> args, double seconds = 30)
    {
        args.insert(args.begin(), ctl);
        ChildProcess child(args);
        if (!child.waitForExit(seconds))
            return {-1, child.out(), child.err()};
        // exitStatus() also gives -1 for a child ended by a signal.
        return {child.exitStatus(), child.out(), child.err()};
    }
};

TEST_F(CompositionCtl, LaunchesTalksToAndStopsAComposition)
{
    ChildProcess launcher({ctl, "launch", "--program", app});
    // The record appears once launch has started the program.
    ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();

    Result published = run({"published"});
    EXPECT_EQ(published.status, 0) << published.err;
    // The app has no published ports, so both lists report a count of 0.
    EXPECT_NE(published.out.find("input names (0):\ninput types (0):"), std::string::npos) << published.out;

    Result telemetry = run({"telemetry", "--json", "--type", "statistics", "--count", "2"});
    EXPECT_EQ(telemetry.status, 0) << telemetry.err;
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(telemetry.out.rfind("{\"type\":\"statistics\",\"userMicroseconds\":", 0), 0u) << telemetry.out;
    // With --count 2 the command prints two JSON lines and then exits.
    EXPECT_EQ(std::count(telemetry.out.begin(), telemetry.out.end(), '\n'), 2);

    Result missing = run({"summary", "no_such_port"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such input port"), std::string::npos) << missing.err;

    EXPECT_EQ(run({"pause"}).status, 0);
    EXPECT_EQ(run({"unpause"}).status, 0);
    EXPECT_EQ(run({"stop"}).status, 0);
    // launch ends by itself, with status 0, once its composition has stopped.
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_EQ(launcher.exitStatus(), 0) << launcher.err();
    EXPECT_FALSE(fs::exists(state));

    // With neither a record nor addresses given, commands fail and point to `launch`.
    Result noComposition = run({"pause"});
    EXPECT_EQ(noComposition.status, 1);
    EXPECT_NE(noComposition.err.find("start one with 'composition-ctl launch'"), std::string::npos);
}

TEST_F(CompositionCtl, ReadsSetsFiresAndWatchesTheFixtureProgram)
{
    const std::string scaleEnd = "zel_math_scale_ZelReal__Scale__runtime__end_event";
    const std::string composite = "zel_transform_combine__Combine__runtime__composite_event";
    const std::string compareInput = "zel_math_isGreaterThan_ZelReal__IsGreaterThan__runtime__a_event";
    const std::string manual = "fixture_trigger_ZelReal__Manual__runtime__fired";

    ChildProcess launcher({ctl, "launch", "--program", fixture});
    ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();

    Result end = run({"get-input", scaleEnd});
    EXPECT_EQ(end.status, 0) << end.err;
    // get-input prints the value's full text, while summary prints its short form: 80.000000
    // against 80.
    EXPECT_EQ(end.out, "80.000000\n");
    Result output = run({"get-output", composite, "--interprocess"});
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_EQ(output.out, "\"identity\"\n");
    EXPECT_EQ(run({"summary", scaleEnd}).out, "80\n");

    // After a set, both get-input and summary report the new value.
    Result set = run({"set", scaleEnd, "40"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(run({"get-input", scaleEnd}).out, "40.000000\n");
    EXPECT_EQ(run({"summary", scaleEnd}).out, "40\n");

    // Ticks reach IsGreaterThan.a; only messages about that port are printed.
    Result ticks = run({"telemetry", "--json", "--id", compareInput, "--count", "2"}, 20);
    EXPECT_EQ(ticks.status, 0) << ticks.err;
    EXPECT_EQ(std::count(ticks.out.begin(), ticks.out.end(), '\n'), 2) << ticks.out;
    std::istringstream lines(ticks.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("{\"type\":\"input-port-updated\",\"id\":\"" + compareInput +
                                 "\",\"event\":true,\"data\":true,\"summary\":\"",
                             0),
                  0u)
            << line;

    // A hand firing shows up on a subscriber (fired again until the subscription is in place).
    ChildProcess watcher({ctl, "telemetry", "--json", "--type", "output-port-updated", "--id", manual, "--count", "1"});
    // The watcher misses any firing made before its subscription is in place. So the port is fired
    // every 0.3 s until the watcher has received one message and exited, at most 20 times.
    for (int i = 0; i < 20 && !watcher.waitForExit(0.3); ++i)
        EXPECT_EQ(run({"fire", manual}).status, 0);
    ASSERT_TRUE(watcher.waitForExit(5));
    EXPECT_EQ(watcher.exitStatus(), 0);
    EXPECT_EQ(watcher.out(), "{\"type\":\"output-port-updated\",\"id\":\"" + manual + "\",\"data\":true,\"summary\":\"0\"}\n");

    Result stop = run({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_EQ(launcher.exitStatus(), 0) << launcher.err();
    EXPECT_FALSE(fs::exists(state));
    // The fixture writes this line when its node is finalised, so its presence shows that the stop
    // ran finalisation.
    EXPECT_NE(launcher.err().find("fixture: Ticker finalised"), std::string::npos) << launcher.err();
}

TEST_F(CompositionCtl, SaysWhenNobodyAnswers)
{
    // A socket file that nothing binds, so no reply can come.
    std::string nowhere = "ipc://" + (runtimeDir / "nobody").string();
    Result r = run({"pause", "--control", nowhere, "--telemetry", nowhere, "--wait", "0.3"});
    EXPECT_EQ(r.status, 1);
    // The wait is bounded by --wait, and the message names it.
    EXPECT_NE(r.err.find("did not answer within 0.3 s"), std::string::npos) << r.err;
}

TEST_F(CompositionCtl, TheCompositionAskingToStopIsStoppedByItsRunner)
{
    // SIGTERM to the program asks for a stop; with a runner attached the runner decides and stops it.
    ChildProcess launcher({ctl, "launch", "--program", app});
    ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();
    // A signal during start-up ends the program as usual: wait until it
    // answers its runner (start-up done but for the last steps), not for a
    // fixed time that a slower load (more shared libraries) outlasts.
    ASSERT_EQ(run({"published"}).status, 0);
    // A margin for the start-up steps that remain after the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string pidLine;
    {
        std::ifstream in(state);
        std::string skip;
        in >> skip >> skip >> pidLine;
    }
    ASSERT_FALSE(pidLine.empty());
    ChildProcess waiter({"/bin/sh", "-c", "kill -TERM " + pidLine});
    // Confirms that the kill command itself ran and ended.
    ASSERT_TRUE(waiter.waitForExit(10));
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_EQ(launcher.exitStatus(), 0);
    // launch reports that the stop came from the composition and still exits with 0.
    EXPECT_NE(launcher.err().find("the composition asked to stop"), std::string::npos) << launcher.err();
}

}  // namespace

TEST_F(CompositionCtl, UsesOnlyTheLinksACommandNeedsAndNeverPairsAGivenAddressWithTheLaunchedOnes)
{
    const std::string control = "ipc://" + (runtimeDir / "own-control").string();
    const std::string telemetry = "ipc://" + (runtimeDir / "own-telemetry").string();
    // Started directly with its own addresses and without launch, so no record exists.
    ChildProcess program({fixture, "--zel-control=" + control, "--zel-telemetry=" + telemetry});

    // No composition was launched: a control-only command needs only --control.
    ASSERT_FALSE(fs::exists(state));
    Result summary = run({"summary", "zel_math_scale_ZelReal__Scale__runtime__end_event", "--control", control});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out, "80\n");

    // A launched composition's links are on record; a command that uses both
    // links, given one address, refuses rather than pair it with the other.
    const std::string nowhere = "ipc://" + (runtimeDir / "nobody").string();
    fs::create_directories(state.parent_path());
    // Both recorded links point to a dead address. A command that paired the one given address
    // with the recorded other would therefore not get an answer, instead of being refused as these
    // cases expect.
    std::ofstream(state) << nowhere << "\n" << nowhere << "\n";
    const struct {
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{"graph", (runtimeDir / "g.dot").string(), "--live", "1", "--control", control}, 1,
         "give --control and --telemetry together"},
        {{"graph", (runtimeDir / "g.dot").string(), "--live", "1", "--telemetry", telemetry}, 1,
         "give --control and --telemetry together"},
        {{"graph", (runtimeDir / "g.dot").string(), "--control", control}, 0, "saved"},
        {{"telemetry", "--count", "1", "--telemetry", telemetry}, 0, ""},
    };
    // An empty `says` matches any output. graph without --live uses only the control link, and
    // telemetry uses only the telemetry link.
    for (const auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }

    // Stops the directly started program over its own control address.
    EXPECT_EQ(run({"stop", "--control", control}).status, 0);
    ASSERT_TRUE(program.waitForExit(20)) << program.err();
    EXPECT_EQ(program.exitStatus(), 0) << program.err();
}

TEST_F(CompositionCtl, RefusesNumbersOutOfTheirRangeBeforeTalkingToAnyone)
{
    // Each would otherwise be converted unchecked: a wait of -1 s or 1e12 s
    // overflows the milliseconds and waits for ever.
    const std::string nowhere = "ipc://" + (runtimeDir / "nobody").string();
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"pause", "--wait", "-1"}, "--wait needs a number of seconds above 0 and at most 86400"},
        {{"pause", "--wait", "0"}, "--wait needs a number of seconds above 0 and at most 86400"},
        {{"pause", "--wait", "1e12"}, "--wait needs a number of seconds above 0 and at most 86400"},
        {{"pause", "--wait", "nan"}, "--wait needs a number of seconds above 0 and at most 86400"},
        {{"stop", "--timeout", "-2"}, "--timeout needs a number of seconds from 0 to 86400"},
        {{"stop", "--timeout", "1e12"}, "--timeout needs a number of seconds from 0 to 86400"},
        {{"telemetry", "--count", "0"}, "--count needs a whole number from 1 to 1000000000"},
        {{"telemetry", "--count", "2.5"}, "--count needs a whole number from 1 to 1000000000"},
        {{"telemetry", "--count", "1e30"}, "--count needs a whole number from 1 to 1000000000"},
        {{"top", "--window", "0.1"}, "--window needs a number of seconds from 0.25 to 3600"},
        {{"top", "--window", "inf"}, "--window needs a number of seconds from 0.25 to 3600"},
        {{"graph", "g.dot", "--live", "-1"}, "--live needs a number of seconds above 0 and at most 86400"},
        {{"render", "in.jsonl", "out.mov", "--fps", "0"}, "--fps needs a number of frames per second above 0 and at most 1000"},
        {{"render", "in.jsonl", "out.mov", "--fps", "1e9"}, "--fps needs a number of frames per second above 0 and at most 1000"},
    };
    // Both links point to a dead address, so a command that started talking would fail with a "did
    // not answer" message rather than the range message expected here.
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        for (const char *link : {"--control", "--telemetry"}) {
            args.push_back(link);
            args.push_back(nowhere);
        }
        // The 20 s limit catches an accepted wait of 1e12 s, for which run would return status -1.
        Result r = run(args, 20);
        EXPECT_EQ(r.status, 1) << c.args[1] << " " << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << ": " << r.err;
    }
}

TEST_F(CompositionCtl, AStopIsAnsweredOnlyAfterItsTimeOutAndIsWaitedForThatLong)
{
    // The fixture takes 2 s to stop: `stop --timeout 10` must outwait a --wait of 0.5 s.
    const std::string control = "ipc://" + (runtimeDir / "slow-control").string();
    const std::string telemetry = "ipc://" + (runtimeDir / "slow-telemetry").string();
    // Set only around the spawn, so the fixture inherits it and later children do not.
    setenv("ZEL_FIXTURE_SLOW_STOP_SECONDS", "2", 1);
    ChildProcess program({fixture, "--zel-control=" + control, "--zel-telemetry=" + telemetry});
    unsetenv("ZEL_FIXTURE_SLOW_STOP_SECONDS");
    // Confirms that the program answers before timing the stop.
    ASSERT_EQ(run({"pause", "--control", control, "--wait", "20"}).status, 0);
    // The reply comes only after the fixture's 2 s stop, well beyond the 0.5 s --wait, so the
    // command must wait up to the --timeout instead.
    Result stop = run({"stop", "--timeout", "10", "--wait", "0.5", "--control", control});
    EXPECT_EQ(stop.status, 0) << stop.err;
    ASSERT_TRUE(program.waitForExit(20)) << program.err();
}

TEST_F(CompositionCtl, LaunchKeepsWaitingForAProgramThatDoesNotAnswerItsStop)
{
    // A program that never answers: the stop fails, but launch still waits
    // for it and keeps its record; a second interrupt kills it.
    const fs::path silent = runtimeDir / "silent.sh";
    // exec makes the program process sleep itself, which never answers a stop.
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(silent, fs::perms::owner_all);
    ChildProcess launcher({ctl, "launch", "--program", silent.string(), "--wait", "0.5"});
    ASSERT_TRUE(launcher.waitForErr("started", 20)) << launcher.err();
    // The first interrupt makes launch ask its composition to stop.
    launcher.signal(SIGINT);
    ASSERT_TRUE(launcher.waitForErr("waiting for it to end", 30)) << launcher.err();
    // The message names 7 s even though --wait is 0.5 here.
    EXPECT_NE(launcher.err().find("did not answer within 7 s"), std::string::npos) << launcher.err();
    // launch must still be running after its stop request failed.
    EXPECT_FALSE(launcher.waitForExit(0.5)) << launcher.err();
    EXPECT_TRUE(fs::exists(state));
    // The second interrupt makes launch kill the program and remove its record.
    launcher.signal(SIGINT);
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_NE(launcher.err().find("killing the composition"), std::string::npos) << launcher.err();
    EXPECT_FALSE(fs::exists(state)) << "launch left its record behind";
}

TEST_F(CompositionCtl, LaunchStopsItsCompositionWhenTheTerminalClosesOrOnCtrlBackslash)
{
    for (int number : {SIGHUP, SIGQUIT}) {
        // No core file from a SIGQUIT that is not caught.
        ChildProcess launcher({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" launch --program \"$1\"", ctl, fixture});
        ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();
        // Waits until the program answers, so the signal arrives after start-up.
        ASSERT_EQ(run({"published"}).status, 0);
        pid_t program = 0;
        {
            std::ifstream in(state);
            std::string skip;
            in >> skip >> skip >> program;
        }
        ASSERT_GT(program, 0);
        launcher.signal(number);
        ASSERT_TRUE(launcher.waitForExit(30)) << launcher.err();
        EXPECT_EQ(launcher.exitStatus(), 0) << strsignal(number) << ": " << launcher.err();
        EXPECT_NE(launcher.err().find("stopping the composition"), std::string::npos) << launcher.err();
        EXPECT_FALSE(fs::exists(state)) << strsignal(number) << ": launch left its record behind";
        // Signal 0 only checks whether the process still exists.
        const bool programLeft = kill(program, 0) == 0;
        EXPECT_FALSE(programLeft) << strsignal(number) << ": the composition outlived launch";
        if (programLeft) kill(program, SIGKILL);
        std::error_code ignored;
        // Clears any leftover record so that the next round's waitFor sees only the new launch.
        fs::remove(state, ignored);
    }
}

TEST_F(CompositionCtl, TheProgramInheritsOnlyItsStandardStreams)
{
    // A descriptor composition-ctl got from its caller, not close-on-exec.
    const int inherited = open("/dev/null", O_RDONLY);
    // At least 3 means it is a new descriptor beyond the standard streams.
    ASSERT_GE(inherited, 3);
    const fs::path lister = runtimeDir / "descriptors.sh";
    std::ofstream(lister) << "#!/bin/sh\nexec ls /proc/self/fd\n";
    fs::permissions(lister, fs::perms::owner_all);
    // false gives composition-ctl the default actions for SIGINT and SIGTERM.
    ChildProcess launcher({ctl, "launch", "--program", lister.string()}, false);
    // Closed only after the spawn; the child keeps its own copy.
    close(inherited);
    ASSERT_TRUE(launcher.waitForExit(30)) << launcher.err();
    // ls's own listing of the folder is the one more it shows.
    std::istringstream listed(launcher.out());
    std::vector<int> descriptors;
    for (int fd; listed >> fd;) descriptors.push_back(fd);
    // 0, 1 and 2 are the standard streams and 3 is ls's own listing of the folder; the inherited
    // descriptor must not appear.
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2, 3})) << launcher.out();
}
