#include "LiveFigures.h"

#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

// Telemetry message types used here.
enum { NodeExecutionStarted = 1, NodeExecutionFinished = 2, OutputPortUpdated = 4 };

// One whole message as its frames; empty when a receive failed.
std::vector<std::string> receiveFrames(void *socket)
{
    std::vector<std::string> frames;
    int more = 1;
    while (more) {
        zmq_msg_t message;
        zmq_msg_init(&message);
        if (zmq_msg_recv(&message, socket, 0) < 0) {
            zmq_msg_close(&message);
            return {};
        }
        frames.emplace_back(static_cast<const char *>(zmq_msg_data(&message)), zmq_msg_size(&message));
        zmq_msg_close(&message);
        size_t size = sizeof more;
        zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size);
    }
    return frames;
}

std::string textOf(const std::string &frame) { return frame.substr(0, frame.find('\0')); }

double millisecondsSince(Clock::time_point origin)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

}  // namespace

void LiveFigures::nodeStarted(const std::string &node, double atMilliseconds) { started_[node] = atMilliseconds; }

void LiveFigures::nodeFinished(const std::string &node, double atMilliseconds)
{
    // A finish whose start came before the watch began is not a whole run.
    auto start = started_.find(node);
    if (start == started_.end()) return;
    const double taken = std::max(0.0, atMilliseconds - start->second);
    started_.erase(start);
    NodeTimes &times = nodes[node];
    ++times.runs;
    times.totalMilliseconds += taken;
    times.longestMilliseconds = std::max(times.longestMilliseconds, taken);
}

std::string watchTelemetry(void *context, const std::string &address, double seconds, double wait,
                           LiveFigures *figures)
{
    void *subscriber = zmq_socket(context, ZMQ_SUB);
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    int linger = 0;
    zmq_setsockopt(subscriber, ZMQ_LINGER, &linger, sizeof linger);
    if (zmq_connect(subscriber, address.c_str()) != 0) {
        const std::string problem = "cannot use telemetry address '" + address + "': " + zmq_strerror(errno);
        zmq_close(subscriber);
        return problem;
    }
    // The watch starts with the first message (the composition sends its
    // statistics twice a second even when nothing runs), so the figures
    // cover `seconds` of telemetry, not the time the subscription took.
    const Clock::time_point connected = Clock::now();
    std::optional<Clock::time_point> first;
    const auto end = [&] {
        return *first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!first && now - connected > std::chrono::duration<double>(wait)) break;
        if (first && now >= end()) break;
        const double left = first ? std::chrono::duration<double, std::milli>(end() - now).count() : 100.0;
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, static_cast<long>(std::clamp(left, 1.0, 100.0))) <= 0) continue;
        const std::vector<std::string> frames = receiveFrames(subscriber);
        if (frames.empty() || frames[0].size() != sizeof(int)) continue;
        if (!first) first = Clock::now();
        int type = 0;
        std::memcpy(&type, frames[0].data(), sizeof type);
        if (frames.size() < 2) continue;
        const std::string identifier = textOf(frames[1]);
        const double at = millisecondsSince(*first);
        if (type == NodeExecutionStarted) figures->nodeStarted(identifier, at);
        else if (type == NodeExecutionFinished) figures->nodeFinished(identifier, at);
        else if (type == OutputPortUpdated) figures->outputSent(identifier);
    }
    zmq_close(subscriber);
    if (!first) {
        char within[32];
        std::snprintf(within, sizeof within, "%g", wait);
        return "no telemetry arrived from " + address + " within " + within + " s (check --telemetry)";
    }
    figures->seconds = seconds;
    return {};
}

}  // namespace ctl
