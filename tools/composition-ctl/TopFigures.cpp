/*
 * Turns timestamped telemetry messages into per-node, per-trigger and whole-composition rates kept
 * in a ring of quarter-second buckets. The constructor maps every node identifier, output port and
 * trigger port to node and trigger indices. `receive` and `statistics` then add counts to the
 * bucket for each message's arrival time, and reuse a slot once the epoch it holds is stale.
 * `snapshot` sums only the buckets whose epoch falls in the window ending at `now` and divides by
 * the span covered. `topState` reads a snapshot to choose the state shown.
 */
#include "TopFigures.h"

#include <algorithm>
#include <cmath>

#include "RunnerLinks.h"

namespace ctl {

TopFigures::TopFigures(TopGraph graph, double since, double windowSeconds)
    : graph_(std::move(graph)), since_(since),
      buckets_(static_cast<size_t>(std::max(1.0, std::ceil(windowSeconds / bucketSeconds - 1e-9))))
{
    const size_t nodeCount = graph_.nodes.size();
    for (size_t n = 0; n < nodeCount; ++n) {
        targets_[graph_.nodes[n].identifier].node = static_cast<int>(n);
        for (const std::string &port : graph_.nodes[n].outputs) targets_[port].node = static_cast<int>(n);
    }
    // Triggers are mapped after nodes, so a trigger port that is already listed as an output keeps
    // its node and also gains its trigger index.
    for (size_t t = 0; t < graph_.triggers.size(); ++t) {
        Target &target = targets_[graph_.triggers[t].port];
        target.node = static_cast<int>(graph_.triggers[t].node);
        target.trigger = static_cast<int>(t);
    }
    started_.resize(nodeCount);
    summaries_.resize(nodeCount);
    nodeBuckets_.resize(nodeCount * buckets_);
    triggerBuckets_.resize(graph_.triggers.size() * buckets_);
    messageBuckets_.resize(buckets_);
}

int64_t TopFigures::epochOf(double at) const { return static_cast<int64_t>(std::floor(at / bucketSeconds)); }

template <typename Bucket>
Bucket &TopFigures::bucket(std::vector<Bucket> &all, size_t row, double at)
{
    const int64_t epoch = epochOf(at);
    // The double modulo keeps the slot in range for negative epochs: with 12 buckets, epoch -1
    // gives ((-1 % 12) + 12) % 12 = 11.
    const size_t slot = static_cast<size_t>(((epoch % static_cast<int64_t>(buckets_)) + static_cast<int64_t>(buckets_)) %
                                            static_cast<int64_t>(buckets_));
    Bucket &found = all[row * buckets_ + slot];
    // A slot still holding an older epoch is cleared before use, so counts from a previous lap of
    // the ring never mix in. For example, epoch 13 lands in slot 1 and wipes epoch 1's counts.
    if (found.epoch != epoch) {
        found = Bucket{};
        found.epoch = epoch;
    }
    return found;
}

void TopFigures::receive(int type, std::string_view identifier, std::string_view text, double at)
{
    ++messages_;
    ++bucket(messageBuckets_, 0, at).count;
    switch (type) {
    case NodeExecutionStarted:
    case NodeExecutionFinished:
    case OutputPortUpdated:
    // These four types go on to the identifier lookup below; errors and stop requests return
    // before it, so they never count as unknown.
    case EventDropped: break;
    case Error:
        ++errors_;
        lastError_.assign(text);
        lastErrorAt_ = at;
        return;
    case StopRequested: stopRequestedAt_ = at; return;
    default: return;  // input port updates: not shown
    }
    auto found = targets_.find(identifier);
    if (found == targets_.end()) {
        ++unknown_;
        return;
    }
    const Target target = found->second;
    if (type == EventDropped) {
        // A dropped event was fired too; it only sends no output message.
        if (target.trigger >= 0) {
            TriggerBucket &counts = bucket(triggerBuckets_, static_cast<size_t>(target.trigger), at);
            ++counts.fired;
            ++counts.dropped;
        }
        return;
    }
    if (target.node < 0) return;
    const size_t node = static_cast<size_t>(target.node);
    if (type == OutputPortUpdated) {
        summaries_[node].assign(text);
        if (target.trigger >= 0) ++bucket(triggerBuckets_, static_cast<size_t>(target.trigger), at).fired;
    } else if (type == NodeExecutionStarted) {
        started_[node] = at;
    } else if (started_[node]) {
        // A finish without its start (begun before the figures) is no run.
        const double taken = std::max(0.0, at - *started_[node]) * 1000;
        started_[node].reset();
        NodeBucket &runs = bucket(nodeBuckets_, node, at);
        ++runs.runs;
        runs.totalMilliseconds += taken;
        runs.longestMilliseconds = std::max(runs.longestMilliseconds, taken);
    }
}

void TopFigures::statistics(uint64_t userMicroseconds, uint64_t systemMicroseconds, double at)
{
    ++messages_;
    ++bucket(messageBuckets_, 0, at).count;
    // A CPU time that went back is another process (a new composition at
    // the same address): its figures start over.
    if (!samples_.empty() && (userMicroseconds < samples_.back().user || systemMicroseconds < samples_.back().system))
        samples_.clear();
    samples_.push_back({at, userMicroseconds, systemMicroseconds});
    while (samples_.size() > 2 && samples_.front().at < at - windowSeconds()) samples_.pop_front();
}

void TopFigures::linkClosed(double at) { linkClosedAt_ = at; }

TopSnapshot TopFigures::snapshot(double now) const
{
    TopSnapshot s;
    s.at = now;
    const int64_t newest = epochOf(now);
    // With 12 buckets and now = 10.1, newest is epoch 40, oldest is 29 and windowStart is 7.25.
    // That gives seconds = 2.85, unless `since_` is later.
    const int64_t oldest = newest - static_cast<int64_t>(buckets_) + 1;
    const double windowStart = static_cast<double>(oldest) * bucketSeconds;
    s.seconds = std::max(0.0, now - std::max(windowStart, since_));
    const auto inWindow = [&](int64_t epoch) { return epoch >= oldest && epoch <= newest; };
    // Rates are 0 when the span covered is empty, as at the moment the figures begin.
    const auto perSecond = [&](double count) { return s.seconds > 1e-6 ? count / s.seconds : 0.0; };

    s.nodes.reserve(graph_.nodes.size());
    for (size_t n = 0; n < graph_.nodes.size(); ++n) {
        TopNodeRow row;
        row.identifier = graph_.nodes[n].identifier;
        row.title = graph_.nodes[n].title;
        row.renders = graph_.nodes[n].renders;
        row.summary = summaries_[n];
        uint64_t runs = 0;
        double total = 0;
        for (size_t b = 0; b < buckets_; ++b) {
            const NodeBucket &bucket = nodeBuckets_[n * buckets_ + b];
            if (!inWindow(bucket.epoch)) continue;
            runs += bucket.runs;
            total += bucket.totalMilliseconds;
            row.longestMilliseconds = std::max(row.longestMilliseconds, bucket.longestMilliseconds);
        }
        row.perSecond = perSecond(static_cast<double>(runs));
        row.meanMilliseconds = runs ? total / static_cast<double>(runs) : 0;
        // The first rendering node in graph order sets the frame rate; later rendering nodes do
        // not replace it.
        if (row.renders && !s.framesPerSecond) s.framesPerSecond = row.perSecond;
        s.nodes.push_back(std::move(row));
    }
    for (size_t t = 0; t < graph_.triggers.size(); ++t) {
        TopTriggerRow row;
        row.port = graph_.triggers[t].port;
        uint64_t fired = 0, dropped = 0;
        for (size_t b = 0; b < buckets_; ++b) {
            const TriggerBucket &bucket = triggerBuckets_[t * buckets_ + b];
            if (!inWindow(bucket.epoch)) continue;
            fired += bucket.fired;
            dropped += bucket.dropped;
        }
        row.firedPerSecond = perSecond(static_cast<double>(fired));
        row.droppedPerSecond = perSecond(static_cast<double>(dropped));
        s.triggers.push_back(std::move(row));
    }
    uint64_t recent = 0;
    for (const CountBucket &bucket : messageBuckets_)
        if (inWindow(bucket.epoch)) recent += bucket.count;
    s.messagesPerSecond = perSecond(static_cast<double>(recent));

    if (!samples_.empty()) s.lastStatisticsAt = samples_.back().at;
    // The oldest sample no older than the window, against the newest.
    const Sample *first = nullptr;
    for (const Sample &sample : samples_)
        if (sample.at >= samples_.back().at - windowSeconds() - 1e-9) {
            first = &sample;
            break;
        }
    // This needs two distinct samples with time moving forward. CPU microseconds over wall
    // microseconds give percent of one core: 500000 user microseconds over 2 seconds is 25%.
    if (first && first != &samples_.back() && samples_.back().at > first->at) {
        const Sample &last = samples_.back();
        const double microseconds = (last.at - first->at) * 1e6;
        s.userPercent = 100.0 * static_cast<double>(last.user - first->user) / microseconds;
        s.systemPercent = 100.0 * static_cast<double>(last.system - first->system) / microseconds;
        s.cpuPercent = *s.userPercent + *s.systemPercent;
    }
    s.linkClosedAt = linkClosedAt_;
    s.stopRequestedAt = stopRequestedAt_;
    s.messages = messages_;
    s.unknownMessages = unknown_;
    s.errors = errors_;
    s.lastError = lastError_;
    s.lastErrorAt = lastErrorAt_;
    return s;
}

const char *stateName(TopState state)
{
    switch (state) {
    case TopState::Running: return "running";
    case TopState::Paused: return "paused";
    case TopState::Stopped: return "stopped";
    case TopState::LinkLost: return "runner link lost";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

TopState topState(const TopSnapshot &snapshot, double now, double since, std::optional<bool> paused, double silence)
{
    const std::optional<double> &last = snapshot.lastStatisticsAt;
    // A closed link means stopped only if it closed at or after the last statistics message.
    // Statistics that arrive after a close mean the link is live again.
    if (snapshot.linkClosedAt && (!last || *snapshot.linkClosedAt >= *last)) return TopState::Stopped;
    const bool silent = now - (last ? *last : since) > silence;
    if (silent) {
        // The one-second allowance still counts a stop request as asked when statistics messages
        // arrived shortly after it.
        const bool askedToStop = snapshot.stopRequestedAt && (!last || *snapshot.stopRequestedAt >= *last - 1);
        return askedToStop ? TopState::Stopped : TopState::LinkLost;
    }
    return paused.value_or(false) ? TopState::Paused : TopState::Running;
}

}  // namespace ctl
