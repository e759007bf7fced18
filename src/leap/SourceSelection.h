#pragma once
// Which frame source feeds the listener, from the text of ZEL_HAND_TRACKING:
//   ws://HOST[:PORT]/PATH        the tracking service's WebSocket
//   replay:FILE[,loop][,fast]    a JSON-lines recording (loop: start again at
//                                the end; fast: the next frame once the
//                                previous frame's event has left the graph)
//   pointer                      the mouse over a composition window
//   none                         no frames
// Unset or empty: the tracking service at defaultServiceUrl when it answers a
// short probe, else the pointer when a display exists, else none.
#include <string>
#include <string_view>

namespace zel::leap {

inline constexpr const char *defaultServiceUrl = "ws://127.0.0.1:6437/v6.json";
inline constexpr const char *sourceVariable = "ZEL_HAND_TRACKING";

struct SourceChoice {
    enum class Kind { Default, TrackingService, Replay, Pointer, None } kind = Kind::Default;
    std::string url;   // TrackingService
    std::string host;  // TrackingService: parsed from url
    int port = 80;
    std::string path = "/";
    std::string file;  // Replay
    bool loop = false;
    bool fast = false;
};

// Parses a value; false for an unknown one (`out` then unchanged). An empty
// value is Kind::Default.
bool parseSourceText(std::string_view text, SourceChoice *out);

// The default's decision once the probe has answered.
SourceChoice defaultSource(bool serviceAnswers, bool hasDisplay);

// "the tracking service at ws://...", "the replay of FILE (looping, fast)", ...
std::string describeSource(const SourceChoice &choice);

// The one log line naming the source in use and how to choose another.
std::string sourceLogLine(const SourceChoice &choice, bool byDefault);

}  // namespace zel::leap
