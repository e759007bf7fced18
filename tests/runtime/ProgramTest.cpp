// composition-app run as a user runs it: options, licence listing, stopping.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cstring>
#include <string>

#include "runtime/CommandLine.h"
#include "support/ChildProcess.h"
#include "support/RunnerLink.h"

namespace {

using zel::test::ChildProcess;

const std::string app = ZEL_APP_PATH;

TEST(Program, HelpPrintsExactlyTheUsageText)
{
    for (auto args : {std::vector<std::string>{app, "--help"},
                      std::vector<std::string>{app, "--zel-licenses", "--help"}}) {
        ChildProcess child(args);
        ASSERT_TRUE(child.waitForExit(20));
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(child.out(), zel::runtime::usageText(app.c_str()));
    }
}

TEST(Program, LicensesListsTheLibrariesItLinks)
{
    ChildProcess child({app, "--zel-licenses"});
    ASSERT_TRUE(child.waitForExit(20));
    EXPECT_EQ(child.exitStatus(), 0);
    std::string out = child.out();
    EXPECT_EQ(out.rfind("This composition may include software licensed under the following terms:\n\n", 0), 0u);
    for (const char *package : {"libc6", "libzmq5"})
        EXPECT_NE(out.find(std::string("=== ") + package + ".txt ====="), std::string::npos) << package;
    EXPECT_EQ(out.find("(No license information found.)"), std::string::npos);
}

TEST(Program, StopsCleanlyOnSigtermAndSigint)
{
    for (int number : {SIGTERM, SIGINT}) {
        ChildProcess child({app, "--bogus-option", "-psn_0_1"});
        ASSERT_TRUE(child.waitUntilCatching(number, 20));
        child.signal(number);
        ASSERT_TRUE(child.waitForExit(20));
        EXPECT_TRUE(child.exitedNormally());
        EXPECT_EQ(child.exitStatus(), 0);
        // An unknown option is reported and the run goes on; -psn_ arguments are dropped silently.
        EXPECT_NE(child.err().find("unrecognized option '--bogus-option'"), std::string::npos) << child.err();
        EXPECT_EQ(child.err().find("psn"), std::string::npos) << child.err();
    }
}

TEST(Program, ABackgroundJobKeepsIgnoringSigint)
{
    // Shells start background jobs with SIGINT ignored: Ctrl-C is not for them.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previous);
    ChildProcess child({app}, true);
    sigaction(SIGINT, &previous, nullptr);
    ASSERT_TRUE(child.waitUntilCatching(SIGTERM, 20));
    child.signal(SIGINT);
    EXPECT_FALSE(child.waitForExit(0.5));
    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForExit(20));
    EXPECT_EQ(child.exitStatus(), 0);
}

TEST(Program, ExportsItsCInterfaceByName)
{
    // Hosts and tools find these with dlsym: every layer must be linked whole
    // and its C symbols exported, even those nothing inside the program calls.
    const std::string symbols = ChildProcess::outputOf({"/usr/bin/nm", "-D", "--defined-only", app});
    for (const char *name :
         {"ZelLog", "ZelLogInit", "ZelLogGetElapsedTime", "ZelHeap_init", "ZelRegisterF", "ZelReleaseF",
          "zelInitInProcess", "zelStopComposition", "zelFini", "stopComposition", "hasZMQConnection", "isPaused",
          "ZelControlQueue", "runnerPid", "zelSend", "zelReceiveInt", "zelTelemetrySend", "sendError",
          "getInputPortString", "setup", "cleanup", "nodeInstanceTriggerStop", "getPortValue",
          "getPublishedOutputPortValue", "waitForNode", "ZelReal_getString", "ZelText_format",
          "ZelList_ZelReal_getSummary", "zel_math_scale_ZelReal__nodeEvent"}) {
        EXPECT_NE(symbols.find(std::string(" ") + name + "\n"), std::string::npos) << name;
    }
}

struct ConnectedProgram : ::testing::Test {
    std::string base = "/tmp/zel-program-test-" + std::to_string(getpid());
    std::string control = "ipc://" + base + "-control";
    std::string telemetry = "ipc://" + base + "-telemetry";
    void *context = zmq_ctx_new();
    void TearDown() override { zmq_ctx_term(context); }

    // Sends request `code` with no parts and gives the reply's frame count and type.
    std::pair<int, int> request(int code)
    {
        void *socket = zel::test::openRequester(context, control, 10000);
        const zel::test::Frames reply =
            zel::test::sendAll(socket, {zel::test::intFrame(code)}) ? zel::test::receiveAll(socket) : zel::test::Frames{};
        zmq_close(socket);
        return {static_cast<int>(reply.size()), reply.empty() ? -1 : zel::test::intOf(reply[0], -1)};
    }
};

TEST_F(ConnectedProgram, AnswersRequestsAndStopsWhenItsRunnerIsGone)
{
    // A runner that has already exited: after a stop request from inside the
    // program, the program notices the runner is gone and stops by itself.
    pid_t runner = fork();
    if (runner == 0)
        _exit(0);
    waitpid(runner, nullptr, 0);

    ChildProcess child({app, "--zel-control=" + control, "--zel-telemetry=" + telemetry, "--zel-pause",
                        "--zel-runner=" + std::to_string(runner)});
    ASSERT_TRUE(child.waitUntilCatching(SIGTERM, 20));
    auto [frames, type] = request(9);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(type, 9);

    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForExit(20)) << child.err();
    EXPECT_EQ(child.exitStatus(), 0);
}

}  // namespace
