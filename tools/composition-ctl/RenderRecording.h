#pragma once
// render's input: a hand-tracking recording, one tracking-service message
// (protocol version 6 JSON) a line, read whole before anything starts, and the
// presentation time each of its frames gets in the movie.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctl::render {

struct RecordedFrame {
    std::string message;   // the line as the tracking service sends it
    int64_t id = 0;        // the frame's id, as the composition reads it (its summary in telemetry)
    std::optional<int64_t> timestamp;  // microseconds, when the frame has one
    size_t line = 0;       // 1-based line number in the file
};

// The longest line taken (the composition's tracking-service client skips
// longer messages).
inline constexpr size_t kMaxMessageBytes = 256 << 10;

// Reads the recording at `path`: every line that is not blank must be a frame
// (a JSON object with a numeric "id", as the composition takes it) or a
// version message ({"version":6,...} without an "id", skipped). Nullopt with
// `problem` set, for the user, when the file cannot be read, a line is not one
// of those, or there is no frame at all.
std::optional<std::vector<RecordedFrame>> readRecording(const std::string &path, std::string *problem);

// The presentation time of each frame in ticks of 1/ticksPerSecond s. With
// `fps`, frame i is at i/fps s. Otherwise each frame is at its timestamp less
// the first frame's (rounded to the nearest tick); a frame whose time would
// not come after its predecessor's is placed one tick after it. Nullopt with
// `problem` set when a frame has no timestamp and no `fps` is given.
std::optional<std::vector<int64_t>> presentationTimes(const std::vector<RecordedFrame> &frames,
                                                      std::optional<double> fps, int64_t ticksPerSecond,
                                                      std::string *problem);

}  // namespace ctl::render
