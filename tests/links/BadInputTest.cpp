// The control link under random and malformed requests: every request gets
// exactly one reply, and the composition keeps running and stops cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "links/RunningFixture.h"

namespace {

using namespace links;

// Makes requests that are wrong in one or several ways. Code 0 (stop) is
// never sent as a well-formed type frame: any time-out it read would stop the
// composition.
class MalformedRequests {
public:
    explicit MalformedRequests(uint32_t seed) : random_(seed) {}

    struct Request {
        Frames frames;
        std::optional<int> code;  // the code of a well-formed type frame
    };

    Request next()
    {
        Request request;
        const int kind = pick(100);
        if (kind < 8) {
            // A type frame of the wrong size, sometimes all zero bytes, which
            // must not read as code 0.
            static const size_t sizes[] = {0, 1, 2, 3, 5, 8, 64};
            std::string frame(sizes[pick(7)], '\0');
            if (pick(2)) for (char &c : frame) c = static_cast<char>(pick(256));
            request.frames.push_back(frame);
        } else if (kind < 16) {
            static const int unknown[] = {21, 22, 100, 65536, 0x7fffffff, -1, -2, -1000, static_cast<int>(0x80000000)};
            int code = unknown[pick(9)];
            request.frames.push_back(intFrame(code));
            request.code = code;
        } else {
            int code = 1 + pick(20);
            // Pause and unpause are well-formed whatever follows; keep them rare.
            if ((code == 1 || code == 2) && pick(10)) code = 4;
            request.frames.push_back(intFrame(code));
            request.code = code;
        }
        // Parts: a plausible request's parts, then mangled.
        const int partCount = pick(4);
        for (int i = 0; i < partCount; ++i) request.frames.push_back(part());
        if (pick(5) == 0)
            for (int extra = pick(4) + 1; extra > 0; --extra) request.frames.push_back(randomBytes(pick(40)));
        return request;
    }

    // A text of `size` bytes (no zero byte inside), one in a few of them huge.
    std::string hugeText(size_t size)
    {
        std::string text(size, 'x');
        for (char &c : text) c = static_cast<char>('a' + pick(26));
        return text;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string randomBytes(size_t size)
    {
        std::string bytes(size, '\0');
        for (char &c : bytes) c = static_cast<char>(pick(256));
        return bytes;
    }

    std::string part()
    {
        static const std::vector<std::string> identifiers = {
            id::scaleStart, id::scaleEnd,     id::scaledValue,    id::limitWrapMode,   id::ticked,
            id::started,    id::manualFired,  id::makeListItem1,  id::makeListItem2,   id::makeListList,
            id::combineTransforms, id::combineComposite, "no_such_port", "", id::scaleEnd + "x"};
        static const std::vector<std::string> values = {
            "1.5", "-0", "1e308", "1e400", "nan", "\"saturate\"", "\"wrap\"", "\"nonsense\"", "{", "[[[[[[",
            "{\"translation\":[1,2,3]}", "{\"translation\":\"x\"}", "[\"identity\",{}]", "null", "true",
            "\"\xff\xfe\"", "{\"a\":", "[1,2,3", "\"\\ud800\"", "0x10", std::string(300, '['),
            "{\"translation\":[1e39,-1e39,1e-50],\"scale\":[0,0,0]}"};
        switch (pick(12)) {
        case 0: return boolFrame(pick(2));
        case 1: return std::string(1, static_cast<char>(pick(256)));  // a boolean with any byte
        case 2: return intFrame(static_cast<int>(random_()));
        case 3: return std::string();                                  // an absent text
        case 4: return randomBytes(pick(64));                          // not terminated, maybe invalid UTF-8
        case 5: return textFrame("\xc3\x28\xa0\xa1\xf0\x28\x8c\xbc");  // invalid UTF-8
        case 6: return textFrame(values[pick(static_cast<int>(values.size()))]);
        case 7: return textFrame(values[pick(static_cast<int>(values.size()))]);
        case 8: return textFrame(hugeText(static_cast<size_t>(pick(4096))));
        default: return textFrame(identifiers[pick(static_cast<int>(identifiers.size()))]);
        }
    }

    std::mt19937 random_;
};

// How many parts the reply to a well-formed request carries.
size_t replyParts(int code)
{
    switch (code) {
    case 4: case 5: case 6: case 7: case 19: case 20: return 1;
    default: return 0;
    }
}

TEST(ControlLinkBadInput, EveryMalformedRequestGetsOneReplyAndTheCompositionKeepsRunning)
{
    RunningFixture fixture;
    ASSERT_TRUE(fixture.waitFor(2, id::absoluteNode)) << "the composition is not running";

    const uint32_t seed = 20240607;
    MalformedRequests requests(seed);
    auto sendBatch = [&](int count, double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        int sent = 0;
        for (; sent < count && Clock::now() < deadline; ++sent) {
            MalformedRequests::Request request = requests.next();
            std::optional<Frames> reply = fixture.exchange(request.frames, 10);
            if (!reply) {
                ADD_FAILURE() << "no reply to request #" << sent << " (seed " << seed << ", "
                              << request.frames.size() << " frames, first " << request.frames[0].size() << " bytes)";
                return sent;
            }
            EXPECT_EQ(reply->front().size(), 4u);
            if (request.code) {
                EXPECT_EQ(intOf(reply->front()), *request.code) << "request #" << sent;
                bool known = *request.code >= 0 && *request.code <= 20;
                EXPECT_EQ(reply->size() - 1, known ? replyParts(*request.code) : 0u)
                    << "request #" << sent << " code " << *request.code;
            } else {
                EXPECT_EQ(reply->size(), 1u) << "a malformed type frame is answered without parts";
            }
            if (::testing::Test::HasFailure()) return sent;
        }
        return sent;
    };

    // Warm up, then measure how much a long series of bad requests adds.
    EXPECT_EQ(sendBatch(300, 15), 300);
    long before = fixture.residentKilobytes();
    int sent = sendBatch(3000, 30);
    EXPECT_GE(sent, 1000) << "too few requests in the time allowed";

    // Large texts in every text part: 1 MB each, 40 MB if they stayed.
    for (int i = 0; i < 40 && !::testing::Test::HasFailure(); ++i) {
        std::string big = textFrame(requests.hugeText(1 << 20));
        const int code = i % 4 == 0 ? 3 : i % 4 == 1 ? 4 : i % 4 == 2 ? 6 : 18;
        Frames frames = {intFrame(code)};
        if (code == 4) frames.push_back(boolFrame(true));
        frames.push_back(big);
        if (code == 3 || code == 18) frames.push_back(big);
        std::optional<Frames> reply = fixture.exchange(frames, 10);
        ASSERT_TRUE(reply.has_value()) << "no reply to a 1 MB request";
        EXPECT_EQ(intOf(reply->front()), code);
    }
    long after = fixture.residentKilobytes();
    std::printf("%d malformed requests and 40 of 1 MB answered; resident memory %ld kB before, %ld kB after\n",
                sent, before, after);
    EXPECT_GT(before, 0);
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer freed memory stays in its quarantine, so resident
    // memory says nothing there; its leak check at the program's exit does.
    EXPECT_LT(after - before, 32 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
#endif

    // Still serving and running.
    ASSERT_TRUE(fixture.alive());
    EXPECT_TRUE(fixture.ask(3, {textFrame(id::scaleStart), textFrame("12.5")}).empty());
    EXPECT_EQ(fixture.ask(4, {boolFrame(false), textFrame(id::scaleStart)}), Frames{textFrame("12.500000")});
    EXPECT_TRUE(fixture.ask(2).empty());  // in case a pause was among the random requests
    size_t mark = fixture.telemetryCount();
    EXPECT_TRUE(fixture.waitFor(2, id::absoluteNode, mark)) << "the composition stopped running events";

    EXPECT_TRUE(fixture.ask(0, {intFrame(-1)}).empty());
    ASSERT_TRUE(fixture.process().waitForExit(20));
    EXPECT_TRUE(fixture.process().exitedNormally());
    EXPECT_EQ(fixture.process().exitStatus(), 0);
}

}  // namespace
