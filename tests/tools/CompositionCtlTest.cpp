#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using zel::test::ChildProcess;

const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;

struct CompositionCtl : ::testing::Test {
    fs::path runtimeDir = fs::temp_directory_path() / ("ctl-test-" + std::to_string(getpid()));
    fs::path state = runtimeDir / ("composition-ctl-" + std::to_string(getuid())) / "current";

    void SetUp() override
    {
        fs::create_directories(runtimeDir);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(runtimeDir); }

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
    Result run(std::vector<std::string> args, double seconds = 30)
    {
        args.insert(args.begin(), ctl);
        ChildProcess child(args);
        if (!child.waitForExit(seconds))
            return {-1, child.out(), child.err()};
        return {child.exitStatus(), child.out(), child.err()};
    }
};

TEST_F(CompositionCtl, LaunchesTalksToAndStopsAComposition)
{
    ChildProcess launcher({ctl, "launch", "--program", app});
    ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();

    Result published = run({"published"});
    EXPECT_EQ(published.status, 0) << published.err;
    EXPECT_NE(published.out.find("input names (0):\ninput types (0):"), std::string::npos) << published.out;

    Result telemetry = run({"telemetry", "--json", "--type", "statistics", "--count", "2"});
    EXPECT_EQ(telemetry.status, 0) << telemetry.err;
    EXPECT_EQ(telemetry.out.rfind("{\"type\":\"statistics\",\"userMicroseconds\":", 0), 0u) << telemetry.out;
    EXPECT_EQ(std::count(telemetry.out.begin(), telemetry.out.end(), '\n'), 2);

    Result missing = run({"summary", "no_such_port"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such input port"), std::string::npos) << missing.err;

    EXPECT_EQ(run({"pause"}).status, 0);
    EXPECT_EQ(run({"unpause"}).status, 0);
    EXPECT_EQ(run({"stop"}).status, 0);
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_EQ(launcher.exitStatus(), 0) << launcher.err();
    EXPECT_FALSE(fs::exists(state));

    Result noComposition = run({"pause"});
    EXPECT_EQ(noComposition.status, 1);
    EXPECT_NE(noComposition.err.find("start one with 'composition-ctl launch'"), std::string::npos);
}

TEST_F(CompositionCtl, SaysWhenNobodyAnswers)
{
    std::string nowhere = "ipc://" + (runtimeDir / "nobody").string();
    Result r = run({"pause", "--control", nowhere, "--telemetry", nowhere, "--wait", "0.3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("did not answer within 0.3 s"), std::string::npos) << r.err;
}

TEST_F(CompositionCtl, TheCompositionAskingToStopIsStoppedByItsRunner)
{
    // SIGTERM to the program asks for a stop; with a runner attached the runner decides and stops it.
    ChildProcess launcher({ctl, "launch", "--program", app});
    ASSERT_TRUE(waitFor(state, true, 20)) << launcher.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string pidLine;
    {
        std::ifstream in(state);
        std::string skip;
        in >> skip >> skip >> pidLine;
    }
    ASSERT_FALSE(pidLine.empty());
    ChildProcess waiter({"/bin/sh", "-c", "kill -TERM " + pidLine});
    ASSERT_TRUE(waiter.waitForExit(10));
    ASSERT_TRUE(launcher.waitForExit(20)) << launcher.err();
    EXPECT_EQ(launcher.exitStatus(), 0);
    EXPECT_NE(launcher.err().find("the composition asked to stop"), std::string::npos) << launcher.err();
}

}  // namespace
