// A control or telemetry address on ipc:// that is taken: a second composition
// started on a live instance's addresses leaves that instance its links, while
// a socket file left behind by a process that is gone is bound as usual. Every
// socket file bound is readable and writable by its owner only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "links/RunningFixture.h"
#include "support/UnixSocket.h"

namespace {

using namespace links;

std::string bindFailure(const std::string &address) { return "Error: Bind '" + address + "' failed."; }

TEST(ControlLink, ASecondInstanceOnTheSameAddressesLeavesTheFirstItsLinks)
{
    RunningFixture first;
    ASSERT_TRUE(first.waitFor(2, id::absoluteNode)) << "the composition is not running";
    // A value only the first instance holds tells the two apart.
    EXPECT_TRUE(first.ask(3, {textFrame(id::scaleStart), textFrame("2.5")}).empty());

    zel::test::ChildProcess second(
        {fixturePath, "--zel-control=" + first.controlAddress(), "--zel-telemetry=" + first.telemetryAddress()});
    EXPECT_TRUE(second.waitForErr(bindFailure(first.controlAddress()), 20)) << second.err();
    EXPECT_TRUE(second.waitForErr(bindFailure(first.telemetryAddress()), 20)) << second.err();
    EXPECT_TRUE(second.waitForErr("fixture: Ticker trigger start", 20)) << "the second instance runs on regardless";

    // A runner connecting now still reaches the first instance, and its
    // telemetry still arrives.
    first.reconnect();
    EXPECT_EQ(first.ask(4, {boolFrame(false), textFrame(id::scaleStart)}), Frames{textFrame("2.500000")});
    size_t mark = first.telemetryCount();
    EXPECT_TRUE(first.waitFor(2, id::absoluteNode, mark)) << "no telemetry from the first instance any more";
    EXPECT_EQ(first.errLines("Error: Bind"), 0u) << first.process().err();

    EXPECT_TRUE(first.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(first.process().waitForExit(20));
    EXPECT_EQ(first.process().exitStatus(), 0);
}

TEST(ControlLink, ASocketFileLeftBehindIsBoundAsUsual)
{
    // A bound socket closed without unlinking leaves its file with nobody listening.
    auto leaveStaleFiles = [](const std::string &folder) {
        for (const char *name : {"control", "telemetry"}) {
            const int fd = zel::test::bindUnixSocket(folder + "/" + name);
            EXPECT_GE(fd, 0) << folder << "/" << name;
            close(fd);
        }
    };
    RunningFixture fixture({.beforeStart = leaveStaleFiles});
    EXPECT_EQ(fixture.ask(6, {textFrame(id::scaleEnd)}), Frames{textFrame("80")});
    EXPECT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "no telemetry";
    // The files were bound anew (the stale ones had the folder's usual mode):
    // only their owner can connect.
    for (const std::string &address : {fixture.controlAddress(), fixture.telemetryAddress()}) {
        struct stat status {};
        ASSERT_EQ(stat(address.substr(6).c_str(), &status), 0) << address;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << address;
    }
    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_EQ(fixture.process().exitStatus(), 0);
    EXPECT_EQ(fixture.errLines("Error: Bind"), 0u) << fixture.process().err();
}

}  // namespace
