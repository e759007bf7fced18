#pragma once
// render's first stage, the lock-step driver: composition-app started
// headless with render's tracking service as its hand-tracking source, and
// each frame of the recording sent only once the canvas of the previous one
// has been taken, so that every frame is painted exactly once.
//
// The signals come from the telemetry (RenderTelemetry.h): a frame that met a
// busy graph (dropped, it never ran) is sent again; one that arrived is
// painted once the hold node has taken the event's canvas, which is then read
// through its interprocess form (a shared-memory surface). Should telemetry go
// missing, the driver looks closer after `wait` seconds: the id of the last
// frame the graph took (an output port), and the canvas read itself, which
// waits for an event still holding the hold node.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RenderRecording.h"
#include "RenderService.h"
#include "RenderTelemetry.h"
#include "RunnerLinks.h"

namespace zel::shm {
struct Surface;
}

namespace ctl::render {

struct DriverSettings {
    std::string program;                   // composition-app
    std::vector<std::string> programArgs;  // after its links
    double wait = 5;                       // seconds without word before looking closer
    const volatile sig_atomic_t *interrupted = nullptr;  // set by a signal handler: stop soon
};

class LockStepDriver {
public:
    LockStepDriver(void *zmqContext, DriverSettings settings);
    // Ends the composition at once (SIGKILL) if it still runs, and removes
    // its links' folder.
    ~LockStepDriver();
    LockStepDriver(const LockStepDriver &) = delete;
    LockStepDriver &operator=(const LockStepDriver &) = delete;

    enum class Outcome { Done, Interrupted, Failed };

    // Starts the tracking service and composition-app (paused, headless),
    // waits for its telemetry, unpauses it and waits for the start event's
    // canvas and for its source to connect.
    Outcome start(std::string *problem);
    // Sends `frame`, waits until it has been painted and takes the new canvas:
    // `canvas` is the surface opened (for the caller to signal read and close).
    Outcome paint(const RecordedFrame &frame, zel::shm::Surface **canvas, std::string *problem);
    // Asks the composition to stop and waits for it to end: its exit status,
    // or -1 (`problem` set) when it did not end by itself and was killed (30 s
    // after the request; 7 s when render was interrupted).
    int stop(std::string *problem);

    // Frames sent again because they met a busy graph.
    size_t resent() const { return resent_; }
    // Signals render looked for in telemetry and had to find otherwise.
    size_t telemetryGaps() const { return telemetryGaps_; }
    // The end of what composition-app wrote to its standard output and error.
    std::string logTail(size_t lines = 8) const;

private:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Signal, Timeout, Interrupted, Ended };
    // Reads telemetry until a signal comes (`signal`; the statistics only
    // when `statistics`: the link is up), until `deadline` passes, until
    // interrupted, or until the composition ends.
    Wait next(Clock::time_point deadline, PaintSignal *signal, bool statistics = false);
    bool childEnded();
    std::string endedProblem(const std::string &when);
    std::optional<std::vector<Frame>> ask(int code, const std::vector<Frame> &parts, double seconds,
                                          std::string *problem);
    // What a request that got no answer means: Interrupted when the wait was
    // cut short by an interrupt, else Failed.
    Outcome unanswered() const;
    Outcome takeCanvas(zel::shm::Surface **canvas, std::string *problem);

    void *zmq_;
    DriverSettings settings_;
    std::string folder_, control_, telemetry_, log_;
    void *subscriber_ = nullptr;
    std::unique_ptr<Requester> requester_;  // the control link, one socket for every request
    std::unique_ptr<FrameService> service_;
    pid_t child_ = -1;
    bool childExited_ = false;
    int childStatus_ = 0;
    PaintSignals signals_;
    std::optional<int64_t> lastArrivedId_;
    size_t resent_ = 0, telemetryGaps_ = 0;
};

}  // namespace ctl::render
