/*
 * Tests the message helpers. zelSend writes a 4-byte type frame followed by one frame per part,
 * flagged as one multipart message. zelInitMessageWith* encode a text with its closing zero, an
 * absent text as an empty frame, and a bool as one byte. Each zelReceive* call reads one frame,
 * checks its size and can report an error string. The fixture links two PAIR sockets over inproc;
 * receiveAll reads frames until ZMQ_RCVMORE is zero, and sendRaw sends any bytes as one frame.
 */
#include <gtest/gtest.h>

#include <zmq.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Messages.h"

namespace {

// Two connected in-process sockets.
struct MessagesTest : ::testing::Test {
    // Members are initialised in declaration order, so the context exists before both sockets are
    // made.
    void *context = zmq_ctx_new();
    void *sender = zmq_socket(context, ZMQ_PAIR);
    void *receiver = zmq_socket(context, ZMQ_PAIR);
    void SetUp() override
    {
        ASSERT_EQ(zmq_bind(receiver, "inproc://messages-test"), 0);
        ASSERT_EQ(zmq_connect(sender, "inproc://messages-test"), 0);
    }
    void TearDown() override
    {
        zmq_close(sender);
        zmq_close(receiver);
        // zmq_ctx_term waits for every socket of the context to be closed, so both sockets are
        // closed first.
        zmq_ctx_term(context);
    }

    struct Frame {
        std::string bytes;
        bool more;
    };
    std::vector<Frame> receiveAll()
    {
        std::vector<Frame> frames;
        // Starts at 1 so that at least one frame is read; after each frame, ZMQ_RCVMORE says
        // whether another one follows.
        int more = 1;
        while (more) {
            zmq_msg_t m;
            zmq_msg_init(&m);
            // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
            // returns a value.
            EXPECT_GE(zmq_msg_recv(&m, receiver, 0), 0);
            size_t size = sizeof more;
            zmq_getsockopt(receiver, ZMQ_RCVMORE, &more, &size);
            frames.push_back({std::string(static_cast<char *>(zmq_msg_data(&m)), zmq_msg_size(&m)), more != 0});
            zmq_msg_close(&m);
        }
        return frames;
    }
    void sendRaw(const void *data, size_t size)
    {
        zmq_msg_t m;
        // A size of 0 sends an empty frame.
        zmq_msg_init_size(&m, size);
        std::memcpy(zmq_msg_data(&m), data, size);
        zmq_msg_send(&m, sender, 0);
    }
};

TEST_F(MessagesTest, FramesTypeThenPartsWithTheirEncodings)
{
    zmq_msg_t parts[4];
    zelInitMessageWithString(&parts[0], "node");
    zelInitMessageWithBool(&parts[1], true);
    zelInitMessageWithString(&parts[2], "");
    zelInitMessageWithString(&parts[3], nullptr);
    char *error = nullptr;
    // Type 3 with four parts, sent blocking; on success the error pointer stays null.
    zelSend("ZelTelemetry", sender, 3, parts, 4, false, &error);
    EXPECT_EQ(error, nullptr);

    auto frames = receiveAll();
    ASSERT_EQ(frames.size(), 5u);
    int type = 0;
    ASSERT_EQ(frames[0].bytes.size(), 4u);
    // The type is read back in host byte order, so it compares equal to the int that was sent.
    std::memcpy(&type, frames[0].bytes.data(), 4);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(frames[1].bytes, std::string("node\0", 5));
    EXPECT_EQ(frames[2].bytes, std::string("\1", 1));
    EXPECT_EQ(frames[3].bytes, std::string("\0", 1));  // an empty text keeps its zero byte
    EXPECT_EQ(frames[4].bytes, "");                     // an absent text is a 0-byte frame
    EXPECT_FALSE(frames[4].more);
}

TEST_F(MessagesTest, AMessageWithoutPartsIsOneFrame)
{
    // A null error pointer is accepted; with no parts only the type frame is sent.
    zelSend("ZelTelemetry", sender, 7, nullptr, 0, false, nullptr);
    auto frames = receiveAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].more);
}

TEST_F(MessagesTest, ReceivesTextsAndScalars)
{
    sendRaw("abc", 4);
    sendRaw("", 0);
    int value = -7;
    sendRaw(&value, 4);
    // Every byte differs, so a byte-order or truncation mistake would change the value.
    uint64_t big = 0x0102030405060708ull;
    sendRaw(&big, 8);
    unsigned char flag = 2;
    sendRaw(&flag, 1);

    char *text = zelReceiveAndCopyString(receiver, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    // The copied text is the caller's to free.
    std::free(text);
    EXPECT_EQ(zelReceiveAndCopyString(receiver, nullptr), nullptr);
    EXPECT_EQ(zelReceiveInt(receiver, nullptr), -7);
    EXPECT_EQ(zelReceiveUnsignedInt64(receiver, nullptr), big);
    EXPECT_TRUE(zelReceiveBool(receiver, nullptr));  // any non-zero byte is true
}

TEST_F(MessagesTest, AWrongSizedFrameGivesZeroAndSaysWhy)
{
    // Five bytes where an int needs 4: the result is 0 and the error text, which the caller frees,
    // gives both sizes.
    sendRaw("12345", 5);
    char *error = nullptr;
    EXPECT_EQ(zelReceiveInt(receiver, &error), 0);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "A wrong-sized message was received in the connection between the composition and runner "
                        "(expected 4 bytes, received 5 bytes)");
    std::free(error);
}

TEST_F(MessagesTest, ANonBlockingSendThatWouldBlockIsATimeOut)
{
    void *lonely = zmq_socket(context, ZMQ_PAIR);  // never connected: every send would block
    zmq_msg_t part;
    zelInitMessageWithInt(&part, 1);
    char *error = nullptr;
    // Sent non-blocking; the first argument names the link in the time-out message.
    zelSend("ZelTelemetry", lonely, 0, &part, 1, true, &error);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error,
                 "The connection between the composition and runner timed out when trying to send a message on "
                 "'ZelTelemetry'");
    std::free(error);
    zmq_close(lonely);
}

}  // namespace
