// Reading the tracking service's protocol-6 messages: real frames from the
// recordings, the protocol's mapping, and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "leap/LeapTestSupport.h"
#include "leap/TrackingJson.h"

using namespace zel::leap;

namespace {

// Wraps readTrackingMessage, which takes a pointer and a length, so the empty case and the 50 MB
// case go in without relying on a terminating null.
TrackingMessage read(const std::string &text) { return readTrackingMessage(text.data(), text.size()); }

// Every line of each recording must read as a frame whose id is strictly greater than the last
// one. The first pinch frame is then checked field by field against the values in its JSON.
TEST(TrackingJson, RecordedFramesReadAsFrames)
{
    for (const char *name : {"pinch.jsonl", "grab.jsonl", "wave.jsonl"}) {
        SCOPED_TRACE(name);
        const auto lines = leaptest::recordingLines(name);
        // Fewer than 101 lines means the file was not found or is truncated, so the message names
        // the path that was looked up.
        ASSERT_GT(lines.size(), 100u) << "recording missing: " << leaptest::recording(name);
        // Starting at -1 lets the first frame pass the increasing check with any id of zero or
        // more.
        int64_t previousId = -1;
        for (const std::string &line : lines) {
            TrackingMessage m = read(line);
            ASSERT_EQ(m.kind, TrackingMessage::Kind::Frame);
            // Older captures have no palmWidth and no wrist: defaults, no complaint about types.
            EXPECT_EQ(m.problems & (ProblemMalformed | ProblemBadBox | ProblemBadNumber), 0u);
            EXPECT_GT(m.frame.id, previousId);
            previousId = m.frame.id;
            for (const DeviceHand &hand : m.frame.hands) {
                // Exact equality holds because these captures carry no palmWidth, so the reader
                // must fill in the default itself.
                EXPECT_EQ(hand.palmWidth, defaultPalmWidth);
                EXPECT_LE(hand.fingers.size(), 5u);
            }
        }
    }
    // The first frame of pinch.jsonl in detail.
    TrackingMessage m = read(leaptest::recordingLines("pinch.jsonl").front());
    ASSERT_EQ(m.kind, TrackingMessage::Kind::Frame);
    EXPECT_EQ(m.frame.id, 132892);
    EXPECT_FLOAT_EQ(m.frame.box.center.y, 200);
    EXPECT_FLOAT_EQ(m.frame.box.size.x, 235.247f);
    ASSERT_EQ(m.frame.hands.size(), 1u);
    const DeviceHand &hand = m.frame.hands[0];
    EXPECT_EQ(hand.id, 31);
    EXPECT_FALSE(hand.isLeft);
    EXPECT_FLOAT_EQ(hand.stabilizedPalmPosition.x, 40.4823f);  // stabilized, not palmPosition
    EXPECT_FLOAT_EQ(hand.sphereRadius, 68.1686f);
    // Without a wrist in the capture, the wrist position is expected to be exactly the stabilized
    // palm position.
    EXPECT_EQ(hand.wristPosition.x, hand.stabilizedPalmPosition.x);
    ASSERT_EQ(hand.fingers.size(), 5u);
    EXPECT_EQ(hand.fingers[0].id, 310);
    EXPECT_EQ(hand.fingers[1].touchZone, 2);  // "touching"
    EXPECT_EQ(hand.fingers[0].touchZone, 1);  // "hovering"
    EXPECT_FLOAT_EQ(hand.fingers[0].stabilizedTipPosition.x, -23.8381f);
    EXPECT_TRUE(hand.fingers[0].isExtended);
    // y = -palmNormal, z = -direction (made orthogonal), x = y × z.
    EXPECT_NEAR(hand.basis.y.y, 0.689633, 2e-3);
    EXPECT_NEAR(hand.basis.z.x, 0.193018, 2e-3);
    EXPECT_NEAR(hand.basis.z.y, -0.707592, 2e-3);
    const ZelPoint3d &x = hand.basis.x, &y = hand.basis.y, &z = hand.basis.z;
    // The x component of y × z is y.y·z.z − y.z·z.y. Equality here shows x is built as the cross
    // product, not read from the message.
    EXPECT_NEAR(x.x, y.y * z.z - y.z * z.y, 1e-5);
    // The squared components summing to 1 confirms x has unit length.
    EXPECT_NEAR(x.y * x.y + x.z * x.z + x.x * x.x, 1, 1e-5);
}

// A hand-written frame covers each protocol field once: hand type, palmWidth, wrist, tool
// pointables and every touch-zone string, including an unknown one.
TEST(TrackingJson, ProtocolMapping)
{
    const std::string text =
        R"({"id":5,"timestamp":100,"interactionBox":{"center":[0,200,0],"size":[200,200,100]},
            "hands":[{"id":1,"type":"left","palmNormal":[0,-1,0],"direction":[0,0,-1],"palmWidth":90,
                      "wrist":[1,2,3],"pinchStrength":0.5},
                     {"id":2,"type":"right"}],
            "pointables":[{"id":10,"handId":1,"tool":false,"type":1,"touchZone":"none"},
                          {"id":11,"handId":2,"tool":true,"type":0,"touchZone":"touching"},
                          {"id":12,"handId":1,"tool":false,"type":2,"touchZone":"hovering"},
                          {"id":13,"handId":2,"tool":false,"type":3,"touchZone":"sideways"}]})";
    TrackingMessage m = read(text);
    ASSERT_EQ(m.kind, TrackingMessage::Kind::Frame);
    // Zero problems, because every value here has the right type and range; a missing member on
    // the second hand is not a problem.
    EXPECT_EQ(m.problems, 0u);
    ASSERT_EQ(m.frame.hands.size(), 2u);
    const DeviceHand &left = m.frame.hands[0];
    EXPECT_TRUE(left.isLeft);
    EXPECT_FLOAT_EQ(left.palmWidth, 90);
    EXPECT_FLOAT_EQ(left.wristPosition.z, 3);
    // Identity orientation: a left hand's x is negated.
    EXPECT_FLOAT_EQ(left.basis.x.x, -1);
    EXPECT_FLOAT_EQ(left.basis.y.y, 1);
    EXPECT_FLOAT_EQ(left.basis.z.z, 1);
    // With the same identity orientation, the right hand keeps x at +1, unlike the left.
    EXPECT_FLOAT_EQ(m.frame.hands[1].basis.x.x, 1);
    // Fingers: the hand's non-tool pointables, in frame order.
    ASSERT_EQ(left.fingers.size(), 2u);
    EXPECT_EQ(left.fingers[0].id, 10);
    EXPECT_EQ(left.fingers[1].id, 12);
    // Hand 2 owns pointables 11 and 13, but 11 is a tool, so only 13 becomes a finger.
    ASSERT_EQ(m.frame.hands[1].fingers.size(), 1u);
    EXPECT_EQ(m.frame.hands[1].fingers[0].id, 13);
    // The frame's pointable list keeps all four, tools included.
    ASSERT_EQ(m.frame.pointables.size(), 4u);
    EXPECT_TRUE(m.frame.pointables[1].isTool);
    // "none" gives 0, "touching" 2, "hovering" 1, and the unrecognised "sideways" also gives 0.
    const int zones[] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.frame.pointables[i].touchZone, zones[i]) << i;

    // A message carrying a version number reads as Kind::Version with that number. Event messages
    // read as Kind::Other and yield no frame.
    EXPECT_EQ(read(R"({"serviceVersion":"2.3.1","version":6})").kind, TrackingMessage::Kind::Version);
    EXPECT_EQ(read(R"({"serviceVersion":"2.3.1","version":6})").version, 6);
    EXPECT_EQ(read(R"({"event":{"type":"deviceConnect","state":true}})").kind, TrackingMessage::Kind::Other);
}

TEST(TrackingJson, HostileInputIsSkippedOrClampedWithItsProblemNamed)
{
    // Builds 5000 minimal hands, {"id":0} through {"id":4999}, far beyond maxHands.
    std::string manyHands = R"({"id":1,"hands":[)";
    for (int i = 0; i < 5000; ++i) manyHands += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + "}";
    manyHands += "]}";
    struct Case {
        const char *name;
        std::string text;
        TrackingMessage::Kind kind;
        // A problem of 0 means the case requires no particular problem bit. The message only has
        // to read as the given kind.
        unsigned problem;
    } cases[] = {
        {"not JSON", "{\"id\":1,", TrackingMessage::Kind::Invalid, ProblemMalformed},
        {"garbage", "\x01\xff\xfe nonsense", TrackingMessage::Kind::Invalid, ProblemMalformed},
        {"trailing bytes", "{\"id\":1} {\"id\":2}", TrackingMessage::Kind::Invalid, ProblemMalformed},
        {"array", "[1,2,3]", TrackingMessage::Kind::Invalid, ProblemMalformed},
        {"empty", "", TrackingMessage::Kind::Invalid, ProblemMalformed},
        {"no id", R"({"hands":[]})", TrackingMessage::Kind::Invalid, ProblemNoFrameId},
        {"id of the wrong type", R"({"id":"7"})", TrackingMessage::Kind::Invalid, ProblemNoFrameId},
        {"hands of the wrong type", R"({"id":1,"hands":{"id":1},"pointables":7})", TrackingMessage::Kind::Frame, 0},
        {"hand of the wrong type", R"({"id":1,"hands":[3,"x",null]})", TrackingMessage::Kind::Frame, ProblemBadNumber},
        {"members of the wrong type",
         R"({"id":1,"hands":[{"id":"a","palmPosition":"here","pinchStrength":[1],"type":5}]})",
         TrackingMessage::Kind::Frame, ProblemBadNumber},
        {"NaN", R"({"id":1,"hands":[{"id":1,"palmPosition":[NaN,1,2],"palmWidth":NaN}]})",
         TrackingMessage::Kind::Frame, ProblemBadNumber},
        {"huge numbers", R"({"id":1,"hands":[{"id":1,"palmPosition":[1e308,-1e300,2],"pinchStrength":1e20}]})",
         TrackingMessage::Kind::Frame, ProblemBadNumber},
        {"zero-width box", R"({"id":1,"interactionBox":{"center":[0,0,0],"size":[0,0,0]}})",
         TrackingMessage::Kind::Frame, ProblemBadBox},
        {"thousands of hands", manyHands, TrackingMessage::Kind::Frame, ProblemTooManyHands},
        {"50 MB", std::string(50u << 20, ' '), TrackingMessage::Kind::Invalid, ProblemTooLong},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), TrackingMessage::Kind::Invalid,
         ProblemMalformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackingMessage m = read(c.text);
        EXPECT_EQ(m.kind, c.kind);
        // Only the expected bit is checked, so other bits may be set as well.
        if (c.problem) {
            EXPECT_NE(m.problems & c.problem, 0u) << m.problems;
        }
        // Invalid, Version and Other messages carry no frame whose values could be checked.
        if (m.kind != TrackingMessage::Kind::Frame) continue;
        // For every case read as a frame, the reader must have cut or replaced bad input: at most
        // maxHands hands, a box at least 1 wide, and hand values finite within 1e6. Palm width
        // must be positive and pinch at most 1, even for NaN, 1e308 or a zero-size box.
        EXPECT_LE(m.frame.hands.size(), maxHands);
        EXPECT_GE(m.frame.box.size.x, 1);
        for (const DeviceHand &hand : m.frame.hands) {
            for (float v : {hand.stabilizedPalmPosition.x, hand.stabilizedPalmPosition.y, hand.palmWidth,
                            hand.pinchStrength, hand.basis.x.x, hand.basis.y.y, hand.basis.z.z}) {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_LE(std::fabs(v), 1e6f);
            }
            EXPECT_GT(hand.palmWidth, 0);
            EXPECT_LE(hand.pinchStrength, 1);
        }
    }
    // Problems are named for the log.
    EXPECT_STRNE(problemText(ProblemTooLong), problemText(ProblemMalformed));
}

}  // namespace
