/*
 * Parses a recording line by line with json-c, keeping each frame's text unchanged with its id,
 * optional timestamp and line number. It also turns timestamps or a fixed rate into strictly
 * increasing movie times. readRecording stops at the first bad line and returns only the problem.
 * presentationTimes puts the first frame at time zero.
 */
#include "RenderRecording.h"

#include <json-c/json.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ctl::render {

namespace {

bool isNumber(json_object *value)
{
    // json-c's integer and real types count; a number written in quotes does not.
    return json_object_is_type(value, json_type_int) || json_object_is_type(value, json_type_double);
}

// A number member read as the composition's tracking reader reads integers:
// integers as they are, reals clamped to +-9e15 and truncated.
std::optional<int64_t> integerMember(json_object *object, const char *name)
{
    json_object *value = nullptr;
    if (!json_object_object_get_ex(object, name, &value) || !isNumber(value)) return std::nullopt;
    if (json_object_is_type(value, json_type_int)) return json_object_get_int64(value);
    const double d = json_object_get_double(value);
    if (!std::isfinite(d)) return std::nullopt;
    // Example: 1.9e16 becomes 9000000000000000, and -2.7 becomes -2.
    return static_cast<int64_t>(std::fmax(-9.0e15, std::fmin(9.0e15, d)));
}

std::string where(const std::string &path, size_t line) { return "line " + std::to_string(line) + " of " + path; }

}  // namespace

std::optional<std::vector<RecordedFrame>> readRecording(const std::string &path, std::string *problem)
{
    std::error_code error;
    // A folder is refused by name before any read is tried.
    if (std::filesystem::is_directory(path, error)) {
        *problem = "cannot read the recording '" + path + "': it is a folder";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = "cannot read the recording '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<RecordedFrame> frames;
    json_tokener *tokener = json_tokener_new();
    std::string line;
    size_t number = 0;
    // Stays empty on every error path; the loop only breaks, so the tokener below is freed on each
    // exit.
    std::optional<std::vector<RecordedFrame>> result;
    for (;;) {
        if (!std::getline(in, line)) {
            if (in.bad()) {
                *problem = "cannot read the recording '" + path + "': " + std::strerror(errno);
                break;
            }
            // A file that ends without a frame, such as one holding only version messages, is
            // still an error.
            if (frames.empty())
                *problem = "the recording '" + path + "' has no frames";
            else
                result = std::move(frames);
            break;
        }
        // Counted before blank lines are skipped, so numbers match the file's lines.
        ++number;
        // A CRLF file's carriage return is dropped, from the stored message too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.size() > kMaxMessageBytes) {
            *problem = where(path, number) + " is longer than " + std::to_string(kMaxMessageBytes >> 10) +
                       " KiB (a tracking service's message is not)";
            break;
        }
        // One tokener serves every line; the reset keeps a failed or partial parse from carrying
        // into the next line.
        json_tokener_reset(tokener);
        json_object *json = json_tokener_parse_ex(tokener, line.data(), static_cast<int>(line.size()));
        // The line must be one complete value and nothing else: a truncated object, or text after
        // it as in {"id":1} x, fails.
        const bool whole = json && json_tokener_get_error(tokener) == json_tokener_success &&
                           line.find_first_not_of(" \t", json_tokener_get_parse_end(tokener)) == std::string::npos;
        if (!whole || !json_object_is_type(json, json_type_object)) {
            json_object_put(json);
            *problem = where(path, number) + " is not a JSON object (a hand-tracking recording has one frame a line)";
            break;
        }
        json_object *ignored = nullptr;
        const bool hasId = json_object_object_get_ex(json, "id", &ignored);
        // A line with both "id" and "version" is taken as a frame.
        if (!hasId && json_object_object_get_ex(json, "version", &ignored)) {
            json_object_put(json);  // the service's version message: not a frame
            continue;
        }
        // A missing id, or one in quotes such as "7", rejects the line.
        std::optional<int64_t> id = integerMember(json, "id");
        if (!id) {
            json_object_put(json);
            *problem = where(path, number) + " is not a tracking frame (it has no numeric \"id\")";
            break;
        }
        RecordedFrame frame;
        frame.id = *id;
        frame.timestamp = integerMember(json, "timestamp");
        frame.line = number;
        // The line is moved out; getline refills it on the next pass.
        frame.message = std::move(line);
        json_object_put(json);
        frames.push_back(std::move(frame));
    }
    json_tokener_free(tokener);
    return result;
}

std::optional<std::vector<int64_t>> presentationTimes(const std::vector<RecordedFrame> &frames,
                                                      std::optional<double> fps, int64_t ticksPerSecond,
                                                      std::string *problem)
{
    std::vector<int64_t> times;
    times.reserve(frames.size());
    int64_t previous = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        int64_t ticks;
        if (fps) {
            // Example: at 30 fps and 600 ticks a second, frame 1 is at 20 ticks and frame 3 at 60.
            ticks = std::llround(static_cast<double>(i) * static_cast<double>(ticksPerSecond) / *fps);
        } else {
            if (!frames[i].timestamp || !frames[0].timestamp) {
                // Points at whichever of the two lacks a timestamp: the first frame when the
                // current one has one.
                const RecordedFrame &missing = frames[i].timestamp ? frames[0] : frames[i];
                *problem = "the frame on line " + std::to_string(missing.line) +
                           " has no numeric \"timestamp\"; give --fps N to stamp frames at a fixed rate";
                return std::nullopt;
            }
            // Microseconds to ticks, rounded to the nearest; long double keeps
            // every microsecond of a recording hours long.
            const long double since = static_cast<long double>(*frames[i].timestamp - *frames[0].timestamp);
            // Example: 33333 µs after the first frame, at 600 ticks a second, is 19.9998, rounded
            // to 20.
            ticks = std::llround(since * ticksPerSecond / 1000000.0L);
        }
        // Keeps times strictly increasing: timestamps 0, 0, 0 give 0, 1, 2, and a frame stamped
        // before its predecessor goes one tick after it.
        if (ticks <= previous) ticks = previous + 1;
        times.push_back(ticks);
        previous = ticks;
    }
    return times;
}

}  // namespace ctl::render
