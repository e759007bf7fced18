#pragma once
// Figures gathered from a composition's telemetry over a few seconds: how
// often and how long each node ran, and how many events left each output.
#include <cstdint>
#include <map>
#include <string>

namespace ctl {

struct NodeTimes {
    uint64_t runs = 0;
    double totalMilliseconds = 0;
    double longestMilliseconds = 0;
    double meanMilliseconds() const { return runs ? totalMilliseconds / static_cast<double>(runs) : 0; }
};

struct LiveFigures {
    double seconds = 0;                            // how long the telemetry was watched
    std::map<std::string, NodeTimes> nodes;        // by node identifier
    std::map<std::string, uint64_t> outputEvents;  // by output port identifier (trigger ports included)

    void nodeStarted(const std::string &node, double atMilliseconds);
    void nodeFinished(const std::string &node, double atMilliseconds);
    void outputSent(const std::string &port) { ++outputEvents[port]; }

private:
    std::map<std::string, double> started_;  // nodes under way: when their start arrived
};

// Subscribes to the telemetry at `address` and gathers figures for `seconds`
// from the first message on. A node's time is the time between the arrival
// of its started and finished messages, paired per node (nodes run in
// parallel, but a node never overlaps itself). Returns an empty text on
// success, else what went wrong; gives up when nothing arrives within `wait`
// seconds.
std::string watchTelemetry(void *context, const std::string &address, double seconds, double wait,
                           LiveFigures *figures);

}  // namespace ctl
