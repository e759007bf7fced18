#pragma once
// Reading the tracking service's JSON messages (protocol version 6) into
// device frames. Messages come from outside the program: any text is
// accepted without crashing, with bounded work and memory.
//
// Defaults for absent or unusable members (a member of the wrong type, or a
// number that is not finite, counts as absent; finite numbers are clamped to
// +-1e6, strengths and confidence to 0..1):
//   frame:     interactionBox centre (0, 200, 0) mm, size (235.247, 235.247,
//              147.751) mm (the service's usual box; also used when the box's
//              width is below 1 mm); timestamp 0. A frame needs a numeric "id".
//   hand:      "type" right; "palmNormal" (0, -1, 0); "direction" (0, 0, -1);
//              stabilizedPalmPosition falls back to "palmPosition", then 0;
//              "palmWidth" 85 mm (older services send none, and a zero width
//              would make the hand's scale 0); "wrist" the palm position;
//              other numbers 0.
//   pointable: "tool" false; "type" 0; stabilizedTipPosition falls back to
//              "tipPosition"; "touchZone" "none"; "extended" false; "handId" -1.
// At most maxHands hands and maxPointables pointables are kept per frame.
#include <cstddef>
#include <string>

#include "leap/DeviceFrame.h"

namespace zel::leap {

inline constexpr size_t maxMessageBytes = 256 << 10;  // longer messages are skipped
inline constexpr size_t maxHands = 8;
inline constexpr size_t maxPointables = 64;
inline constexpr float defaultPalmWidth = 85.0f;  // millimetres, an adult hand

// Kinds of trouble met while reading, as bits (so each can be logged once).
enum Problem : unsigned {
    ProblemMalformed = 1u << 0,      // not JSON, or not an object
    ProblemNoFrameId = 1u << 1,      // an object that is neither a frame nor a known message
    ProblemBadNumber = 1u << 2,      // a number absent, of the wrong type, not finite, or clamped
    ProblemTooManyHands = 1u << 3,   // hands or pointables beyond the limits were left out
    ProblemBadBox = 1u << 4,         // interaction box missing or unusable: the default box is used
    ProblemTooLong = 1u << 5,        // longer than maxMessageBytes: skipped
};

// Text describing one problem bit, for the log.
const char *problemText(unsigned problem);

struct TrackingMessage {
    enum class Kind { Frame, Version, Other, Invalid } kind = Kind::Invalid;
    int version = 0;    // Kind::Version: the protocol version announced
    DeviceFrame frame;  // Kind::Frame (frame.valid is true)
    unsigned problems = 0;
};

// Parses one message of `length` bytes (need not be NUL-terminated).
TrackingMessage readTrackingMessage(const char *text, size_t length);

}  // namespace zel::leap
