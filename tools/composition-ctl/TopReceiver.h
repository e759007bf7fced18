#pragma once
// The telemetry side of `composition-ctl top`: a thread of its own that
// receives every message from the composition and hands it to the figures,
// so that drawing, keys and control requests never hold up the receiving.
//
// It keeps up with the painting at full rate (about 30,000 messages a
// second): the subscriber has a generous receive high-water mark, subscribes
// only to the message types top shows (input port updates are filtered out
// by the publisher), and does little per message (one identifier lookup).
// The composition sends without blocking, so a subscriber that fell behind
// would lose messages rather than slow it; this one does not fall behind.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "TopFigures.h"

namespace ctl {

class TopReceiver {
public:
    // The message types top subscribes to.
    static const int subscribedTypes[];
    static const size_t subscribedTypeCount;

    // Figures over `windowSeconds`, for `graph`, from now on.
    TopReceiver(void *context, TopGraph graph, double windowSeconds);
    ~TopReceiver();
    TopReceiver(const TopReceiver &) = delete;
    TopReceiver &operator=(const TopReceiver &) = delete;

    // Subscribes to `address` and starts receiving: an empty text, else what
    // went wrong. The thread blocks SIGINT, SIGTERM, SIGHUP and SIGWINCH,
    // so they reach the thread that draws.
    std::string start(const std::string &address);
    // Stops the thread and closes the socket (also done on destruction).
    void stop();

    // Seconds since the receiver was made: the clock of the figures.
    double now() const;
    double since() const { return since_; }
    TopSnapshot snapshot();
    // Starts the figures over with another graph (the composition was replaced).
    void replaceGraph(TopGraph graph);
    TopGraph graph();
    // Whole messages received so far.
    uint64_t received() const { return received_.load(std::memory_order_relaxed); }

private:
    void run();
    bool receiveOne();
    void readMonitor();

    void *context_;
    void *subscriber_ = nullptr;
    void *monitor_ = nullptr;
    double windowSeconds_;
    double since_ = 0;
    std::mutex mutex_;
    TopFigures figures_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> received_{0};
};

}  // namespace ctl
