/*
 * Prints a composition's telemetry until interrupted or until a given count of messages has passed
 * the filters. Each message's type frame picks a name and the fields to show, and the line is
 * written either as the name followed by key=value pairs or as one JSON object. Every line is
 * flushed at once, so a reader on a pipe sees it as it comes.
 */
#include "Commands.h"

#include <signal.h>
#include <zmq.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ctl {

namespace {

// Indexed by telemetry type, 0 to 7, in the order of TelemetryType.
const char *telemetryNames[] = {"statistics",          "node-execution-started", "node-execution-finished",
                                "input-port-updated",  "output-port-updated",    "event-dropped",
                                "error",               "stop-requested"};

volatile sig_atomic_t interrupted = 0;
// The handler only sets the flag; the print loop sees it within its 200 ms poll.
void onInterrupt(int) { interrupted = 1; }

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) { char buffer[8]; std::snprintf(buffer, sizeof buffer, "\\u%04x", c); out += buffer; }
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Prints one telemetry message, as a line of text or as a JSON object.
// Gives false when it does not pass the filters.
bool printTelemetryLine(const std::vector<Frame> &frames, const Options &o)
{
    if (frames.empty())
        return false;
    int type = frames[0].asInt();
    const char *name = type >= 0 && type <= 7 ? telemetryNames[type] : "unknown";
    // The type filter accepts either the name or the number, such as "error" or "6".
    if (o.type && *o.type != name && *o.type != std::to_string(type))
        return false;
    auto text = [&](size_t i) { return i < frames.size() ? frames[i].text().value_or("") : std::string(); };
    auto flag = [&](size_t i) { return i < frames.size() && !frames[i].bytes.empty() && frames[i].bytes[0]; };
    // Only types 1 to 5 carry an identifier in frame 1, so an id filter drops statistics, errors
    // and stop requests.
    std::string identifier = type >= 1 && type <= 5 ? text(1) : "";
    if (o.id && identifier != *o.id)
        return false;
    std::vector<std::pair<std::string, std::string>> fields;  // name, JSON value
    // Type 7 and unknown types match no case and print the name alone.
    switch (type) {
    case 0:
        // A missing part reads as 0.
        fields = {{"userMicroseconds", std::to_string(frames.size() > 1 ? frames[1].asUint64() : 0)},
                  {"systemMicroseconds", std::to_string(frames.size() > 2 ? frames[2].asUint64() : 0)}};
        break;
    case 1: case 2: case 5:
        fields = {{"id", jsonString(text(1))}};
        break;
    case 3:
        fields = {{"id", jsonString(text(1))}, {"event", flag(2) ? "true" : "false"},
                  {"data", flag(3) ? "true" : "false"}, {"summary", jsonString(text(4))}};
        break;
    case 4:
        fields = {{"id", jsonString(text(1))}, {"data", flag(2) ? "true" : "false"},
                  {"summary", jsonString(text(3))}};
        break;
    case 6:
        fields = {{"message", jsonString(text(1))}};
        break;
    }
    std::string line;
    if (o.json) {
        line = "{\"type\":" + jsonString(name);
        for (auto &[key, value] : fields)
            line += ",\"" + key + "\":" + value;
        line += "}";
    } else {
        line = name;
        // In the text form values keep their JSON spelling, so texts stay quoted and escaped.
        for (auto &[key, value] : fields)
            line += "  " + key + "=" + value;
    }
    std::puts(line.c_str());
    std::fflush(stdout);
    return true;
}

}  // namespace

int printTelemetry(void *context, const Options &o)
{
    std::string problem;
    void *subscriber = subscribeTelemetry(context, *o.telemetry, &problem);
    if (!subscriber)
        fail(problem);
    signal(SIGINT, onInterrupt);
    signal(SIGTERM, onInterrupt);
    long printed = 0;
    // A negative count means no limit; only messages that passed the filters are counted.
    while (!interrupted && (o.count < 0 || printed < o.count)) {
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        // A poll that times out lets the loop look at the interrupt flag again.
        if (zmq_poll(&item, 1, 200) > 0 && printTelemetryLine(receiveMessage(subscriber), o))
            ++printed;
    }
    zmq_close(subscriber);
    return 0;
}

}  // namespace ctl
