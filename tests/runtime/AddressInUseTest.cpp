// Telling a live ipc:// socket file from a stale one before binding.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zmq.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/AddressInUse.h"
#include "support/RunnerLink.h"
#include "support/UnixSocket.h"

namespace {

using zel::runtime::ipcAddressIsInUse;

// A private folder for socket files, removed with everything in it.
class SocketFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
    void TearDown() override
    {
        for (int fd : open) close(fd);
    }

    // A Unix stream socket bound to `name` in the folder; listening or not.
    // Closed without unlinking, a bound socket leaves a stale file behind.
    int unixSocket(const std::string &name, bool listening)
    {
        const int fd = zel::test::bindUnixSocket(path(name), listening);
        EXPECT_GE(fd, 0) << path(name);
        open.push_back(fd);
        return fd;
    }

    std::string path(const std::string &name) const { return folder.path() + "/" + name; }
    std::string ipc(const std::string &name) const { return folder.ipc(name); }

    zel::test::TemporaryFolder folder{"zel-address"};
    std::vector<int> open;
};

TEST_F(SocketFolder, OnlyAFileSomethingListensOnIsInUse)
{
    unixSocket("listening", true);
    int stale = unixSocket("stale", false);
    close(stale);
    open.pop_back();
    unixSocket("bound-not-listening", false);
    std::ofstream(path("plain")) << "not a socket";

    struct Case {
        std::string address;
        bool inUse;
        const char *what;
    };
    const Case cases[] = {
        {ipc("listening"), true, "a listening socket"},
        {ipc("stale"), false, "a socket file left behind by a closed socket"},
        {ipc("bound-not-listening"), false, "a socket that does not listen"},
        {ipc("plain"), false, "a regular file"},
        {ipc("missing"), false, "no file at all"},
        {"ipc://@zel-address-test-abstract", false, "an abstract name"},
        {"ipc://" + std::string(200, 'x'), false, "a path too long for a socket address"},
        {"tcp://127.0.0.1:5555", false, "another transport"},
        {"", false, "an empty address"},
    };
    for (const Case &c : cases) EXPECT_EQ(ipcAddressIsInUse(c.address.c_str()), c.inUse) << c.what;
    EXPECT_FALSE(ipcAddressIsInUse(nullptr));
}

TEST_F(SocketFolder, AZeroMqSocketBoundThereIsInUseUntilItIsClosed)
{
    void *context = zmq_ctx_new();
    void *reply = zmq_socket(context, ZMQ_REP);
    int linger = 0;
    zmq_setsockopt(reply, ZMQ_LINGER, &linger, sizeof linger);
    ASSERT_EQ(zmq_bind(reply, ipc("control").c_str()), 0);
    EXPECT_TRUE(ipcAddressIsInUse(ipc("control").c_str()));

    // The probe's connection does not disturb the socket: it still serves a peer.
    void *request = zmq_socket(context, ZMQ_REQ);
    zmq_setsockopt(request, ZMQ_LINGER, &linger, sizeof linger);
    ASSERT_EQ(zmq_connect(request, ipc("control").c_str()), 0);
    ASSERT_EQ(zmq_send(request, "ping", 4, 0), 4);
    char buffer[8] = {};
    ASSERT_EQ(zmq_recv(reply, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    zmq_close(request);

    zmq_close(reply);
    zmq_ctx_term(context);
    // ZeroMQ removes the socket file when it closes; either way nothing listens.
    EXPECT_FALSE(ipcAddressIsInUse(ipc("control").c_str()));
}

}  // namespace
