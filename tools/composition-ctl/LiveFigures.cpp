#include "LiveFigures.h"

#include "RunnerLinks.h"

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
    std::string problem;
    void *subscriber = subscribeTelemetry(context, address, &problem, true);
    if (!subscriber)
        return problem;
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
        // Every message waiting (up to a bound, as top reads), then back to the clock.
        int read = 0;
        do {
            const std::vector<Frame> frames = receiveMessage(subscriber);
            if (frames.empty() || frames[0].bytes.size() != sizeof(int)) continue;
            if (!first) first = Clock::now();
            const int type = frames[0].asInt();
            if (frames.size() < 2) continue;
            const std::string identifier = frames[1].text().value_or("");
            const double at = millisecondsSince(*first);
            if (type == NodeExecutionStarted) figures->nodeStarted(identifier, at);
            else if (type == NodeExecutionFinished) figures->nodeFinished(identifier, at);
            else if (type == OutputPortUpdated) figures->outputSent(identifier);
        } while (++read < 4096 && zmq_poll(&item, 1, 0) > 0);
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
