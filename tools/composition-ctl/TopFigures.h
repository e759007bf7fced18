#pragma once
// The figures `composition-ctl top` shows, made from telemetry messages over
// a sliding window of a few seconds. Pure: every message comes with the time
// it arrived (seconds on any steady clock), so a table of message sequences
// can check it.
//
// Per node: executions per second, mean and longest time per execution (the
// time between its started and finished messages arriving, paired per node:
// nodes run in parallel, but a node never overlaps itself; a finish without
// its start is not a run) and the summary of the last output any of its
// ports sent. Per trigger port: events fired (its output updates and its
// drops: a dropped event sends no output) and, of those, dropped per second. For the whole composition: its CPU use (statistics
// messages), frames painted per second (runs of the node that renders) and
// what the state shown is made from.
//
// The window is cut into buckets of a quarter second; a figure covers the
// buckets of the last `window` seconds (the newest one partly filled), or the
// time since the figures began when that is shorter.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TopGraph.h"

namespace ctl {

struct TopNodeRow {
    std::string identifier, title;
    double perSecond = 0;
    double meanMilliseconds = 0;
    double longestMilliseconds = 0;
    std::string summary;  // of the last output the node sent; empty before any
    bool renders = false;
};

struct TopTriggerRow {
    std::string port;
    double firedPerSecond = 0;
    double droppedPerSecond = 0;
};

struct TopSnapshot {
    double at = 0;       // when it was taken
    double seconds = 0;  // the span the rates cover
    std::vector<TopNodeRow> nodes;        // in the graph's order
    std::vector<TopTriggerRow> triggers;  // in the graph's order
    std::optional<double> framesPerSecond;  // none when no node renders
    // The process's CPU use, in percent of one core, between the oldest and
    // the newest statistics message in the window; none before two arrived.
    std::optional<double> cpuPercent, userPercent, systemPercent;
    std::optional<double> lastStatisticsAt;  // arrival of the newest statistics message
    std::optional<double> linkClosedAt;      // the composition closed the telemetry link
    std::optional<double> stopRequestedAt;   // the composition asked its runner to stop
    uint64_t messages = 0;                   // every message received
    double messagesPerSecond = 0;            // over the window
    uint64_t unknownMessages = 0;            // naming an identifier the graph does not have
    uint64_t errors = 0;
    std::string lastError;
    double lastErrorAt = 0;
};

class TopFigures {
public:
    static constexpr double bucketSeconds = 0.25;

    // Figures for the nodes and triggers of `graph`, beginning at `since`,
    // each over the last `windowSeconds` (rounded up to whole buckets).
    TopFigures(TopGraph graph, double since, double windowSeconds = 3);

    // One telemetry message of `type` (RunnerLinks.h) that arrived at `at`:
    // `identifier` is its node or port identifier (types 1-5), `text` the
    // output's summary (type 4) or the error message (type 6). Input port
    // updates (type 3) and unknown identifiers only count as messages.
    void receive(int type, std::string_view identifier, std::string_view text, double at);
    // A statistics message (type 0): the process's CPU time so far.
    void statistics(uint64_t userMicroseconds, uint64_t systemMicroseconds, double at);
    // The composition closed its end of the telemetry link (it stopped or ended).
    void linkClosed(double at);

    TopSnapshot snapshot(double now) const;
    const TopGraph &graph() const { return graph_; }
    double windowSeconds() const { return static_cast<double>(buckets_) * bucketSeconds; }

private:
    struct NodeBucket {
        int64_t epoch = -1;  // which quarter second it holds
        uint32_t runs = 0;
        double totalMilliseconds = 0, longestMilliseconds = 0;
    };
    struct TriggerBucket {
        int64_t epoch = -1;
        uint32_t fired = 0, dropped = 0;
    };
    struct CountBucket {
        int64_t epoch = -1;
        uint32_t count = 0;
    };
    // What an identifier names: a node (for types 1, 2) or an output port
    // (type 4: its node, and its trigger when it is one; type 5: the trigger).
    struct Target {
        int node = -1;
        int trigger = -1;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Sample {
        double at;
        uint64_t user, system;
    };

    int64_t epochOf(double at) const;
    template <typename Bucket>
    Bucket &bucket(std::vector<Bucket> &all, size_t row, double at);

    TopGraph graph_;
    double since_;
    size_t buckets_;
    std::unordered_map<std::string, Target, StringHash, std::equal_to<>> targets_;
    std::vector<std::optional<double>> started_;  // per node: the start under way
    std::vector<std::string> summaries_;          // per node
    std::vector<NodeBucket> nodeBuckets_;         // node-major, buckets_ each
    std::vector<TriggerBucket> triggerBuckets_;   // trigger-major, buckets_ each
    std::vector<CountBucket> messageBuckets_;     // buckets_
    std::deque<Sample> samples_;
    std::optional<double> linkClosedAt_, stopRequestedAt_;
    uint64_t messages_ = 0, unknown_ = 0, errors_ = 0;
    std::string lastError_;
    double lastErrorAt_ = 0;
};

// What top says the composition is doing.
enum class TopState { Running, Paused, Stopped, LinkLost };
const char *stateName(TopState state);

// The state at `now` for figures begun at `since`: stopped once the
// composition closed the telemetry link after its last statistics message,
// or went silent after asking to stop; the runner link lost when no
// statistics message came for `silence` seconds (the composition sends one
// twice a second, paused or not); else paused or running as `paused` says
// (unknown: running).
TopState topState(const TopSnapshot &snapshot, double now, double since, std::optional<bool> paused,
                  double silence = 2);

}  // namespace ctl
