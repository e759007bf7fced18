// Who besides the user can reach a runner link, and the one warning the
// program logs at start for each link others can reach.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <fstream>
#include <optional>
#include <string>

#include "runtime/LinkReach.h"
#include "support/ChildProcess.h"
#include "support/RunnerLink.h"

namespace {

using zel::runtime::othersWhoCanReach;

TEST(LinkReach, OnlyAnIpcPathOrInprocIsClosedToOthers)
{
    const struct {
        const char *address;
        const char *who;  // nullptr: nobody else
    } cases[] = {
        {"ipc:///run/user/1000/zel-control", nullptr},
        {"ipc://relative/socket", nullptr},
        {"inproc://links", nullptr},
        {"ipc://@zel-control", "every process of this machine"},
        {"tcp://127.0.0.1:5555", "every user of this machine"},
        {"tcp://127.1.2.3:*", "every user of this machine"},
        {"tcp://localhost:5555", "every user of this machine"},
        {"tcp://[::1]:5555", "every user of this machine"},
        {"tcp://lo:5555", "every user of this machine"},
        {"ws://127.0.0.1:8080", "every user of this machine"},
        {"tcp://*:5555", "over the network"},
        {"tcp://0.0.0.0:5555", "over the network"},
        {"tcp://192.168.1.20:5555", "over the network"},
        {"tcp://eth0:5555", "over the network"},
        {"tcp://128.0.0.1:5555", "over the network"},
        {"pgm://eth0;239.192.1.1:5555", "multicast group"},
        {"epgm://eth0;239.192.1.1:5555", "multicast group"},
        {"vmci://1:5555", "other users or machines"},
    };
    for (const auto &c : cases) {
        const std::optional<std::string> who = othersWhoCanReach(c.address);
        if (!c.who) {
            EXPECT_FALSE(who.has_value()) << c.address << ": " << who.value_or("");
        } else {
            // ASSERT ends the test here, so *who below is only read when a value exists.
            ASSERT_TRUE(who.has_value()) << c.address;
            EXPECT_NE(who->find(c.who), std::string::npos) << c.address << ": " << *who;
        }
    }
}

// A loopback TCP port nothing listens on now.
int freeLoopbackPort()
{
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one
    // it chose; the port is free again once the socket is closed.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(LinkReach, TheProgramWarnsOnceForEachLinkOthersCanReach)
{
    zel::test::TemporaryFolder folder("zel-reach");
    // The process id keeps the abstract name apart from other test runs on the machine.
    const std::string abstract = "ipc://@zel-reach-" + std::to_string(getpid());
    // Private-folder ipc links give no warning; a loopback tcp control link or an abstract
    // telemetry name each give exactly one.
    const struct {
        std::string control, telemetry;
        int controlWarnings, telemetryWarnings;
    } cases[] = {
        {folder.ipc("control"), folder.ipc("telemetry"), 0, 0},
        {"tcp://127.0.0.1:" + std::to_string(freeLoopbackPort()), folder.ipc("telemetry2"), 1, 0},
        {folder.ipc("control3"), abstract, 0, 1},
    };
    void *context = zmq_ctx_new();
    for (const auto &c : cases) {
        zel::test::ChildProcess child(
            {ZEL_APP_PATH, "--zel-control=" + c.control, "--zel-telemetry=" + c.telemetry, "--zel-pause"});
        // The stop request is sent only after this wait.
        ASSERT_TRUE(child.waitUntilCatching(SIGTERM, 20)) << child.err();
        EXPECT_TRUE(zel::test::requestStop(context, c.control, 10000)) << c.control;
        ASSERT_TRUE(child.waitForExit(20)) << child.err();
        EXPECT_EQ(child.exitStatus(), 0) << child.err();
        const std::string log = child.err();
        // Counts every occurrence of the needle by searching again one character past each match.
        auto count = [&](const std::string &needle) {
            int n = 0;
            for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("Warning: the control link '" + c.control + "' can be reached by"), c.controlWarnings)
            << log;
        EXPECT_EQ(count("Warning: the telemetry link '" + c.telemetry + "' can be reached by"), c.telemetryWarnings)
            << log;
        // Counting the bare "Warning: the " prefix shows that no other warning lines were logged.
        EXPECT_EQ(count("Warning: the "), c.controlWarnings + c.telemetryWarnings) << log;
    }
    zmq_ctx_term(context);
}

// "ipc://*" binds a socket file in a folder ZeroMQ makes: that file is made its
// owner's only, not a file named "*" in the folder the program runs in.
TEST(LinkReach, AWildcardIpcAddressChangesNoFileWhereTheProgramRuns)
{
    zel::test::TemporaryFolder folder("zel-reach");
    const std::string star = folder.path() + "/*";
    std::ofstream(star) << "a file that happens to be named *\n";
    ASSERT_EQ(chmod(star.c_str(), 0644), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The child is started while the folder is the working directory, and the test's own directory
    // is restored right after it starts.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    zel::test::ChildProcess child(
        {ZEL_APP_PATH, "--zel-control=" + folder.ipc("control"), "--zel-telemetry=ipc://*", "--zel-pause"});
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(child.waitUntilCatching(SIGTERM, 20)) << child.err();
    void *context = zmq_ctx_new();
    EXPECT_TRUE(zel::test::requestStop(context, folder.ipc("control"), 10000));
    zmq_ctx_term(context);
    ASSERT_TRUE(child.waitForExit(20)) << child.err();
    struct stat status {};
    ASSERT_EQ(stat(star.c_str(), &status), 0);
    // The mask keeps only the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    // The run must also produce neither a socket-file error nor a bind error.
    EXPECT_EQ(child.err().find("Could not make the socket file"), std::string::npos) << child.err();
    EXPECT_EQ(child.err().find("Error: Bind"), std::string::npos) << child.err();
}

}  // namespace
