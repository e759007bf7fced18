/*
 * Runs composition-app as a private child process and drives it one recorded frame at a time, in
 * lock step with its telemetry. start creates a private folder for the control and telemetry links
 * and the log, subscribes to telemetry, launches the program paused, then waits for the first
 * telemetry, a request with code 2, the start event's canvas and the hand-tracking source's
 * connection to the FrameService. paint sends one frame through that service, follows the
 * telemetry signals that signals_ decodes through next, sends again after a drop, and fetches the
 * held canvas as a shared-memory surface through takeCanvas. stop ends the child and the
 * destructor removes what is left, so the calls run start, paint once per frame, then stop.
 */
#include "RenderDriver.h"

#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "SaveImage.h"
#include "platform/shm/ZelShmSurface.h"

namespace fs = std::filesystem;

namespace ctl::render {

namespace {

// A frame met a busy graph this many times in a row: something keeps the
// graph busy for good.
constexpr int kMaxSends = 10000;

// %g keeps the text short: 60 gives "60 s", 0.1 gives "0.1 s".
std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// The cast to the clock's own duration truncates toward zero.
std::chrono::steady_clock::time_point after(double seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Empty when the status is neither an exit nor a signal; callers put the result inside a sentence
// such as "ended with status 1".
std::string describeStatus(int status)
{
    if (WIFEXITED(status)) return "with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("by signal ") + strsignal(WTERMSIG(status));
    return "";
}

// -1 when the member is missing or not an integer; takeCanvas treats any value of 0 or below as
// absent.
int64_t member(json_object *json, const char *name)
{
    json_object *value = nullptr;
    if (!json_object_object_get_ex(json, name, &value) || !json_object_is_type(value, json_type_int)) return -1;
    return json_object_get_int64(value);
}

}  // namespace

// Nothing starts here; start must run before paint or stop.
LockStepDriver::LockStepDriver(void *zmqContext, DriverSettings settings)
    : zmq_(zmqContext), settings_(std::move(settings))
{
}

// Sockets go first, then the child (killed and reaped when still running, so it is not left as a
// zombie), then the frame service, and last the folder with the links and the log, once nothing
// uses them.
LockStepDriver::~LockStepDriver()
{
    requester_.reset();
    if (subscriber_) zmq_close(subscriber_);
    if (child_ > 0 && !childExited_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    service_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// Polls with WNOHANG, so it never blocks; once the child is reaped the status is cached and
// waitpid is not called again. With no child started it returns the cached flag.
bool LockStepDriver::childEnded()
{
    if (child_ <= 0 || childExited_) return childExited_;
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
        childExited_ = true;
        childStatus_ = status;
    }
    return childExited_;
}

// Example: "the composition (composition-app) ended with status 1 before it started; it said:"
// followed by the log's last lines.
std::string LockStepDriver::endedProblem(const std::string &when)
{
    std::string text = "the composition (" + settings_.program + ") ended " + describeStatus(childStatus_) + " " + when;
    std::string tail = logTail();
    if (!tail.empty()) text += "; it said:\n" + tail;
    return text;
}

std::string LockStepDriver::logTail(size_t count) const
{
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The log's colours are for a terminal.
        std::string plain;
        for (size_t i = 0; i < line.size(); ++i) {
            // A terminal control sequence is ESC '[' followed by parameter bytes and one final
            // byte in '@'..'~'; the loop's ++i after continue skips that final byte, and an
            // unterminated sequence runs to the end of the line.
            if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
                i += 2;
                while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
                continue;
            }
            plain += line[i];
        }
        // Lines holding only blanks (often what is left after stripping colours) are skipped.
        if (plain.find_first_not_of(" \t") == std::string::npos) continue;
        lines.push_back("  " + plain);
        // A sliding window: only the last count lines survive.
        if (lines.size() > count) lines.erase(lines.begin());
    }
    std::string text;
    for (const auto &line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::optional<std::vector<Frame>> LockStepDriver::ask(int code, const std::vector<Frame> &parts, double limit,
                                                      std::string *problem)
{
    // Created on first use and reused by later requests.
    if (!requester_) requester_ = std::make_unique<Requester>(zmq_, control_);
    std::optional<std::vector<Frame>> reply = requester_->request(code, parts, limit, problem, settings_.interrupted);
    // When the child has gone, its ending and log say more than a timeout would, so the problem is
    // replaced with them.
    if (!reply && childEnded()) *problem = endedProblem("while render waited for an answer");
    return reply;
}

LockStepDriver::Outcome LockStepDriver::unanswered() const
{
    // The requester is given the interrupt flag, so a missing answer with the flag set is reported
    // as an interrupt, not a failure.
    return settings_.interrupted && *settings_.interrupted ? Outcome::Interrupted : Outcome::Failed;
}

// Waits until deadline for a telemetry signal, an interrupt or the child's end. Statistics signals
// count only when statistics is true; other messages that decode to None are skipped.
LockStepDriver::Wait LockStepDriver::next(Clock::time_point deadline, PaintSignal *signal, bool statistics)
{
    for (;;) {
        if (settings_.interrupted && *settings_.interrupted) return Wait::Interrupted;
        const auto now = Clock::now();
        if (now >= deadline) return Wait::Timeout;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        zmq_pollitem_t item = {subscriber_, 0, ZMQ_POLLIN, 0};
        // Each poll lasts between 1 and 50 ms, so the interrupt flag and the child are checked at
        // least every 50 ms.
        if (zmq_poll(&item, 1, static_cast<long>(std::clamp<long long>(left, 1, 50))) > 0) {
            // Everything already queued is read before looking at the child again.
            while (true) {
                // The receive timeout of 0 set in start makes this non-blocking; an empty message
                // means the queue is drained.
                std::vector<Frame> message = receiveMessage(subscriber_);
                if (message.empty()) break;
                PaintSignal read = signals_.read(message);
                if (read.kind != PaintSignal::Kind::None && read.kind != PaintSignal::Kind::Statistics) {
                    *signal = read;
                    return Wait::Signal;
                }
                if (read.kind == PaintSignal::Kind::Statistics && statistics) {
                    *signal = read;
                    return Wait::Signal;
                }
                zmq_pollitem_t more = {subscriber_, 0, ZMQ_POLLIN, 0};
                // A zero-time poll: read on while more is queued, without waiting.
                if (zmq_poll(&more, 1, 0) <= 0) break;
            }
        }
        // Checked only after the queue is drained, so signals sent just before the child exited
        // are still returned.
        if (childEnded()) return Wait::Ended;
    }
}

LockStepDriver::Outcome LockStepDriver::start(std::string *problem)
{
    service_ = std::make_unique<FrameService>();
    if (!service_->ok()) {
        *problem = "cannot listen on 127.0.0.1 for the composition's hand-tracking source";
        return Outcome::Failed;
    }
    // The links live in a private folder beside launch's record.
    fs::path base = stateFile().parent_path();
    // The folder is checked even though base is already known, so the links are never made in a
    // folder someone else controls.
    if (!makePrivateFolder(problem)) return Outcome::Failed;
    // Example template: render-4242-XXXXXX; mkdtemp replaces the X's in place and creates the
    // folder with mode 0700.
    std::string pattern = (base / ("render-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        *problem = "cannot make a folder for the composition's links in " + base.string() + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    folder_ = pattern;
    control_ = "ipc://" + folder_ + "/control";
    telemetry_ = "ipc://" + folder_ + "/telemetry";
    log_ = folder_ + "/composition-app.log";

    // Subscribed before the program starts; nothing is dropped on our side.
    subscriber_ = zmq_socket(zmq_, ZMQ_SUB);
    // Linger 0 keeps zmq_close from blocking; a receive high-water mark of 0 means no limit in
    // ZeroMQ, so no telemetry is dropped here; reconnecting every 20 ms picks up the endpoint soon
    // after the child binds it.
    int zero = 0, reconnect = 20;
    zmq_setsockopt(subscriber_, ZMQ_SUBSCRIBE, "", 0);
    zmq_setsockopt(subscriber_, ZMQ_LINGER, &zero, sizeof zero);
    zmq_setsockopt(subscriber_, ZMQ_RCVHWM, &zero, sizeof zero);
    zmq_setsockopt(subscriber_, ZMQ_RECONNECT_IVL, &reconnect, sizeof reconnect);
    zmq_setsockopt(subscriber_, ZMQ_RCVTIMEO, &zero, sizeof zero);
    if (zmq_connect(subscriber_, telemetry_.c_str()) != 0) {
        *problem = "cannot use telemetry address '" + telemetry_ + "': " + zmq_strerror(errno);
        return Outcome::Failed;
    }

    // Paused, so that no event runs before the telemetry reaches us: the
    // start event's canvas is waited for.
    std::vector<std::string> args = {"--zel-control=" + control_, "--zel-telemetry=" + telemetry_,
                                     "--zel-runner=" + std::to_string(getpid()), "--zel-pause"};
    // The user's arguments follow render's own.
    args.insert(args.end(), settings_.programArgs.begin(), settings_.programArgs.end());
    // The frame service's URL reaches the child through ZEL_HAND_TRACKING; its output goes to
    // log_, which logTail reads.
    child_ = startPrivateProgram(settings_.program, args, {"DISPLAY"}, {"ZEL_HAND_TRACKING=" + service_->url()},
                                 log_, problem);
    if (child_ < 0) return Outcome::Failed;

    // Starting takes a second or two (GL, the brush picture); far longer
    // under a sanitizer on a loaded machine.
    const double startLimit = std::max(60.0, settings_.wait);
    // One deadline covers every phase of the start, so the whole start is bounded by startLimit,
    // not each phase.
    const auto until = after(startLimit);
    PaintSignal signal;
    // statistics is true here: any telemetry at all shows the link works.
    switch (next(until, &signal, true)) {
    case Wait::Interrupted: return Outcome::Interrupted;
    case Wait::Ended: *problem = endedProblem("before it started"); return Outcome::Failed;
    case Wait::Timeout:
        *problem = "the composition (" + settings_.program + ") sent no telemetry within " + seconds(startLimit) +
                   "; is it composition-app?";
        return Outcome::Failed;
    case Wait::Signal: break;
    }
    // Needs the answer within at least 30 s; without it the start ends, as an interrupt when the
    // flag is set.
    if (!ask(2, {}, std::max(settings_.wait, 30.0), problem)) return unanswered();

    // The start event's canvas (not a frame of the movie)...
    for (bool startCanvas = false; !startCanvas;) {
        switch (next(until, &signal)) {
        case Wait::Interrupted: return Outcome::Interrupted;
        case Wait::Ended: *problem = endedProblem("as it started"); return Outcome::Failed;
        case Wait::Timeout:
            *problem =
                "the composition painted no first canvas within " + seconds(startLimit) + "; is it the painting?";
            return Outcome::Failed;
        case Wait::Signal:
            if (signal.kind == PaintSignal::Kind::StopRequested) return Outcome::Interrupted;
            // Other signals are ignored until the held canvas of the start event shows up.
            startCanvas = signal.kind == PaintSignal::Kind::CanvasHeld;
            break;
        }
    }
    // ...and the source's connection, made as the hand-tracking trigger starts.
    while (!service_->connected()) {
        if (Clock::now() >= until) {
            *problem = "the composition's hand-tracking source did not connect to render's service at " +
                       service_->url() + " within " + seconds(startLimit);
            return Outcome::Failed;
        }
        // Waits in 5 ms slices so the service's connection is checked often; a timeout simply goes
        // round again to the deadline check.
        switch (next(Clock::now() + std::chrono::milliseconds(5), &signal)) {
        case Wait::Interrupted: return Outcome::Interrupted;
        case Wait::Ended: *problem = endedProblem("as it started"); return Outcome::Failed;
        case Wait::Signal:
            if (signal.kind == PaintSignal::Kind::StopRequested) return Outcome::Interrupted;
            break;
        case Wait::Timeout: break;
        }
    }
    return Outcome::Done;
}

LockStepDriver::Outcome LockStepDriver::paint(const RecordedFrame &frame, zel::shm::Surface **canvas,
                                              std::string *problem)
{
    // At least 0.1 s, so even a tiny --wait leaves time for telemetry between polls.
    const double wait = std::max(settings_.wait, 0.1);
    // A frame the graph has not taken after this long is reported.
    const double frameLimit = std::max(60.0, 12 * wait);
    const std::string which = "the frame on line " + std::to_string(frame.line);
    int sends = 0;
    bool arrived = false, arrivalSeen = false;
    while (!arrived) {
        // (Re)send, once a client is connected.
        const auto connectBy = after(frameLimit);
        while (!service_->connected()) {
            if (settings_.interrupted && *settings_.interrupted) return Outcome::Interrupted;
            if (childEnded()) {
                *problem = endedProblem("while " + which + " was on its way");
                return Outcome::Failed;
            }
            if (Clock::now() > connectBy) {
                *problem = "the composition's hand-tracking source left render's service and did not come back";
                return Outcome::Failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Every send counts, failed ones included, so a graph that keeps dropping the frame ends
        // the render after kMaxSends.
        if (++sends > kMaxSends) {
            *problem = which + " met a busy graph " + std::to_string(kMaxSends) + " times";
            return Outcome::Failed;
        }
        // Noted before sending, so a reconnection during the wait is seen below as a change in the
        // count.
        const unsigned connection = service_->connections();
        if (!service_->send(frame.message)) continue;  // the client left meanwhile
        const auto sentAt = Clock::now();
        auto lookAt = after(wait);
        bool sendAgain = false;
        while (!arrived && !sendAgain) {
            PaintSignal signal;
            switch (next(lookAt, &signal)) {
            case Wait::Interrupted: return Outcome::Interrupted;
            case Wait::Ended: *problem = endedProblem("while it painted " + which); return Outcome::Failed;
            case Wait::Signal:
                if (signal.kind == PaintSignal::Kind::StopRequested) return Outcome::Interrupted;
                if (signal.kind == PaintSignal::Kind::Dropped) {
                    // It never ran: the same frame again, a moment later.
                    ++resent_;
                    sendAgain = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else if (signal.kind == PaintSignal::Kind::Arrived) {
                    // Frames go in lock step, so any other id reaching the graph means the two
                    // sides are out of step.
                    if (signal.frameId != frame.id) {
                        *problem = "a frame with id " + std::to_string(signal.frameId) + " reached the graph while " +
                                   which + " (id " + std::to_string(frame.id) + ") was expected";
                        return Outcome::Failed;
                    }
                    arrived = arrivalSeen = true;
                }
                break;
            case Wait::Timeout: {
                // No word of the frame: did telemetry go missing (the graph
                // shows the frame's id), or the connection it went out on?
                std::optional<std::vector<Frame>> reply = ask(7, {Frame::ofText(kFrameIdPort)}, frameLimit, problem);
                if (!reply) return unanswered();
                const std::string shown = reply->empty() ? "" : reply->front().text().value_or("");
                const bool shownNow = shown == std::to_string(frame.id);
                // The port shows this id, and the previous frame had another: the frame got in
                // even though its telemetry is missing.
                if (shownNow && lastArrivedId_ != frame.id) {
                    arrived = true;  // its word may still come, late
                } else if (shownNow) {
                    *problem = which + " has the id of the frame before it (" + std::to_string(frame.id) +
                               "), and telemetry did not say whether it arrived";
                    return Outcome::Failed;
                } else if (service_->connections() != connection || !service_->connected()) {
                    sendAgain = true;  // it went out on a connection that closed
                } else if (Clock::now() - sentAt > std::chrono::duration<double>(frameLimit)) {
                    *problem = which + " did not reach the graph within " + seconds(frameLimit);
                    return Outcome::Failed;
                } else {
                    lookAt = after(wait);
                }
                break;
            }
            }
        }
    }
    // Compared at the next frame's timeout, when the port is read.
    lastArrivedId_ = frame.id;

    // Painted once the hold node has taken the new canvas. Should that word
    // be slow to come, the canvas is read all the same: the read waits for an
    // event still holding the node, and the word follows it at once.
    bool held = false;
    // A timeout returns Done with held still false: a late word is tolerated and takeCanvas reads
    // the canvas anyway.
    auto waitForHold = [&](Clock::time_point until) {
        while (!held) {
            PaintSignal signal;
            switch (next(until, &signal)) {
            case Wait::Interrupted: return Outcome::Interrupted;
            case Wait::Ended: *problem = endedProblem("while it painted " + which); return Outcome::Failed;
            case Wait::Timeout: return Outcome::Done;
            case Wait::Signal:
                if (signal.kind == PaintSignal::Kind::StopRequested) return Outcome::Interrupted;
                if (signal.kind == PaintSignal::Kind::CanvasHeld) held = true;
                // The frame's own arrival is accepted once; any other arrival or drop is a frame
                // render did not send.
                if (signal.kind == PaintSignal::Kind::Arrived && signal.frameId == frame.id && !arrivalSeen) {
                    arrivalSeen = true;  // the frame's own word, behind the port read that found it
                } else if (signal.kind == PaintSignal::Kind::Arrived || signal.kind == PaintSignal::Kind::Dropped) {
                    *problem = "a frame reached the graph that render did not send";
                    return Outcome::Failed;
                }
                break;
            }
        }
        return Outcome::Done;
    };
    Outcome outcome = waitForHold(after(wait));
    if (outcome != Outcome::Done) return outcome;
    outcome = takeCanvas(canvas, problem);
    if (outcome != Outcome::Done) return outcome;
    // When a word is still missing, wait once more; if held is already true the call returns at
    // once.
    if (!held || !arrivalSeen) {
        outcome = waitForHold(after(wait));
        if (outcome != Outcome::Done) {
            // On failure the surface just opened is released and the pointer cleared, so the
            // caller holds nothing.
            zel::shm::signalRead(*canvas);
            zel::shm::close(*canvas);
            *canvas = nullptr;
            return outcome;
        }
        // Counts the words still missing after the second wait: bools add as 0 or 1, so neither
        // word gives 2.
        telemetryGaps_ += !held + !arrivalSeen;
    }
    return Outcome::Done;
}

LockStepDriver::Outcome LockStepDriver::takeCanvas(zel::shm::Surface **canvas, std::string *problem)
{
    // The held canvas through its interprocess form: a shared-memory surface.
    std::optional<std::vector<Frame>> reply =
        ask(4, {Frame::ofBool(true), Frame::ofText(kHeldCanvasPort)}, std::max(settings_.wait, 60.0), problem);
    if (!reply) return unanswered();
    const std::string text = reply->empty() ? "" : reply->front().text().value_or("");
    // An unparsable reply gives null, and every member then reads as -1, failing the check below.
    json_object *json = json_tokener_parse(text.c_str());
    const int64_t id = json ? member(json, "ioSurface") : -1;
    const int64_t wide = json ? member(json, "pixelsWide") : -1;
    const int64_t high = json ? member(json, "pixelsHigh") : -1;
    json_object_put(json);
    // The id has to fit the uint32_t that zel::shm::open takes, and both sizes must be positive.
    if (id <= 0 || id > UINT32_MAX || wide <= 0 || high <= 0) {
        *problem = "the composition holds no canvas that can be shared (" + text + "); is it the painting?";
        return Outcome::Failed;
    }
    zel::shm::Surface *surface = zel::shm::open(static_cast<uint32_t>(id));
    if (!surface) {
        *problem = "the shared canvas " + std::to_string(id) + " is gone";
        return Outcome::Failed;
    }
    const zel::shm::Header &header = *surface->header;
    // A surface that does not match the reported size is closed here; on success the open surface
    // passes to the caller.
    if (!surfaceHasSize(header, wide, high)) {
        zel::shm::close(surface);
        *problem = "the shared canvas " + std::to_string(id) + " does not have the size the composition reported";
        return Outcome::Failed;
    }
    *canvas = surface;
    return Outcome::Done;
}

int LockStepDriver::stop(std::string *problem)
{
    // -1 when no child was ever started.
    if (child_ <= 0) return -1;
    if (!childEnded()) {
        // A stop whose deadline (5 s) ends the process if the stop takes
        // longer. After an interrupt the user waits: the stop gets a few
        // seconds (that deadline and 2 s), answer and ending included, then
        // the composition is killed.
        const bool interrupted = settings_.interrupted && *settings_.interrupted;
        // 7 s after an interrupt: the 5 s deadline of the stop plus 2 s; otherwise 30 s.
        const int limit = interrupted ? 7 : 30;
        const auto deadline = Clock::now() + std::chrono::seconds(limit);
        if (!requester_) requester_ = std::make_unique<Requester>(zmq_, control_);
        std::string asked;
        // The answer is ignored: the child's ending is what is checked next.
        requester_->request(0, {Frame::ofInt(5)}, interrupted ? limit : std::max(settings_.wait, 30.0), &asked);
        while (!childEnded() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!childEnded()) {
            // Killed and reaped with its status recorded, so the destructor has nothing left to
            // kill.
            kill(child_, SIGKILL);
            waitpid(child_, &childStatus_, 0);
            childExited_ = true;
            *problem = "the composition did not stop within " + std::to_string(limit) + " s of " +
                       (interrupted ? "the interrupt" : "the stop request") + "; it was ended (killed)";
            return -1;
        }
    }
    // A normal exit gives its status; an ending by signal gives -1 with the signal named.
    if (WIFEXITED(childStatus_)) return WEXITSTATUS(childStatus_);
    *problem = "the composition ended " + describeStatus(childStatus_);
    return -1;
}

}  // namespace ctl::render
