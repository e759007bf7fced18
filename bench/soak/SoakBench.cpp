// A long run of the painting composition as a runner would drive it:
// composition-app headless in a child process, replaying a recording in a loop
// as fast as it is painted, a control request every 10 ms (port summaries and
// values, sets of unconnected inputs, hand-fired triggers, a one-second pause
// every eight seconds) and a telemetry subscriber that reads every
// message. Each row (every minute) gives the frames painted and the events
// dropped (counted from telemetry), the child's resident memory, threads and
// open descriptors, and the heap's live count; each row's figures are taken
// with the composition paused and its last event finished, so rows compare
// like with like. At the end it stops the composition and judges:
//   stop answered; exit status 0; heap live count back at the first row's;
//   resident memory grown less than 5 % (median of the first rows against
//   the median of the last rows); no control request left unanswered.
//   soak_bench [--minutes N | --seconds N] [--row-seconds N] [--recording FILE]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm/ZelShmSurface.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/RunnerLink.h"
#include "tests/support/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace zel::test;  // the runner's frames and sockets

// Converts a steady-clock duration to fractional seconds, e.g. 1500 ms gives 1.5. It is used for
// elapsed time, row times and reply latencies.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- identifiers of the painting composition --------------------------------

namespace id {
// These identifiers are sent as text frames in control requests or compared with telemetry frames.
// Only renderLayersNode and receivedFrame are compared with telemetry.
const char *renderLayersNode = "zel_layer_render_image__RenderLayersToImage";
const char *canvas = "zel_layer_render_image__RenderLayersToImage__runtime__image_event";
const char *receivedFrame = "zel_leap_receive__ReceiveLeapFrame__runtime__receivedFrame";
const char *requestedFrame = "zel_image_render_window__RenderImageToWindow__runtime__requestedFrame";
const char *started = "zel_event_fireOnStart__FireOnStart__runtime__started";
const char *frameId = "zel_leap_get_frame__GetFrameValues2__runtime__id_event";
const char *brushOpacity = "zel_layer_make__MakeScaledLayer__runtime__opacity_event";
const char *brushWidth = "zel_layer_make__MakeScaledLayer__runtime__width_event";
const char *hueEnd = "zel_math_scale_ZelReal__Scale3__runtime__end_event";
const char *pinchThreshold = "zel_math_isGreaterThan_ZelReal__IsGreaterThan__runtime__b_event";
const char *transforms = "zel_transform_combine__CombineTransforms__runtime__transforms_event";
const char *colourImage = "zel_image_make_color__MakeColorImage2__runtime__image_event";
const char *sortedHands = "zel_leap_hand_sort_distance__SortHandsByDistance__runtime__sortedHands_event";
const char *brushUrl = "zel_image_fetch__FetchImage3__runtime__url_event";
const char *heldCanvas = "zel_data_hold_ZelImage__HoldValue2__runtime__heldValue_event";
const char *hue = "zel_color_make_hsl__MakeHSLColor__runtime__hue_event";
const char *layers = "zel_list_make_2_ZelLayer__MakeList__runtime__list_event";
}  // namespace id

// Control request codes (and the heap live-count diagnostic).
enum {
    // Each control message starts with one of these codes as its first frame. A reply counts as an
    // answer only if its own first frame carries the same code (see Control::ask).
    Stop = 0, Pause = 1, Unpause = 2, SetInput = 3, GetInputValue = 4, GetOutputValue = 5, InputSummary = 6,
    OutputSummary = 7, FireTrigger = 8, PublishedInputNames = 9, HeapLiveCount = 1000
};

// ---- telemetry ---------------------------------------------------------------

// Reads every telemetry message and counts what the rows need.
class TelemetryCounter {
public:
    // The reading thread starts at once. In main this object is built before the child, so the
    // start-up wait can count the first painted canvas.
    TelemetryCounter(void *context, const std::string &address)
    {
        socket_ = zel::test::openSubscriber(context, address, 1000000);
        thread_ = std::thread([this] { run(); });
    }
    // The reader sees stop_ within one 50 ms poll timeout. The socket is closed only after the
    // join, once the thread no longer touches it.
    ~TelemetryCounter()
    {
        stop_ = true;
        thread_.join();
        zmq_close(socket_);
    }

    // Only the reading thread writes these counters, and main reads them with atomic loads. They
    // only grow, so rows carry running totals and the difference between two rows gives the amount
    // for that span.
    std::atomic<uint64_t> messages{0}, painted{0}, dropped{0}, droppedFrames{0}, statistics{0}, errors{0},
        stopRequested{0}, malformed{0};

private:
    void run()
    {
        // The 50 ms poll keeps the loop checking stop_ even when nothing arrives. A timeout or
        // error from zmq_poll just loops again.
        while (!stop_) {
            zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 50) <= 0) continue;
            // Every non-empty message counts once in messages. Frame 0 is read as the type, with
            // -1 when unreadable, which lands in malformed. Frame 1, when present, is the text
            // compared with the identifiers.
            Frames frames = receiveAll(socket_);
            if (frames.empty()) continue;
            ++messages;
            const int type = intOf(frames[0], -1);
            const std::string first = frames.size() > 1 ? textOf(frames[1]) : std::string();
            // Types 1, 3 and 4 are read but not counted. Type 2 counts as painted only for the
            // render-layers node. Type 5 counts every drop, and separately those at the
            // received-frame port.
            switch (type) {
            case 0: ++statistics; break;
            case 1: case 3: case 4: break;
            case 2: if (first == id::renderLayersNode) ++painted; break;
            case 5:
                ++dropped;
                if (first == id::receivedFrame) ++droppedFrames;
                break;
            case 6: ++errors; break;
            case 7: ++stopRequested; break;
            default: ++malformed; break;
            }
        }
    }

    void *socket_ = nullptr;
    std::thread thread_;
    // stop_ is atomic because the destructor writes it on one thread while run() reads it on
    // another.
    std::atomic<bool> stop_{false};
};

// ---- the child ---------------------------------------------------------------

// composition-app with its standard output and error on a pipe; a thread keeps
// the line count and the last lines.
class App {
public:
    // Standard output and error share one pipe whose write end goes to the child. If pipe2 fails
    // the constructor returns early with pid_ at -1, so running() is false and the destructor has
    // nothing to kill or join.
    App(const std::vector<std::string> &args, const std::vector<std::string> &extraEnvironment)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = zel::test::spawn(args, {.out = {.fd = fds[1]},
                                       .err = {.fd = fds[1]},
                                       .environment = zel::test::environmentWith({"DISPLAY", "ZEL_HAND_TRACKING"},
                                                                                 extraEnvironment)});
        // The parent's copy of the write end is closed so that read() returns 0 once the child
        // side closes. Without this the reader thread would never end and the destructor's join
        // would block.
        close(fds[1]);
        output_ = fds[0];
        reader_ = std::thread([this] { read(); });
    }
    // A child still running is killed and reaped before the join, because the reader thread ends
    // only at end-of-file on the pipe.
    ~App()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (output_ >= 0) close(output_);
    }

    pid_t pid() const { return pid_; }
    // Polls with WNOHANG. The first time the child is reaped, its status is stored and exited_ is
    // latched, because a reaped pid cannot report its status to waitpid again.
    bool running()
    {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    // Waits up to `limit` for the exit; the wait status, or nullopt.
    std::optional<int> waitForExit(Clock::duration limit)
    {
        // Polls running() every 20 ms until `limit` has passed, e.g. about 3000 polls for 60 s.
        // The final check still returns the status if exited_ was set before or during the loop.
        for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms))
            if (!running()) return status_;
        return exited_ ? std::optional<int>(status_) : std::nullopt;
    }
    size_t lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lineCount_;
    }
    std::vector<std::string> lastLines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return {last_.begin(), last_.end()};
    }

private:
    // Splits the output into lines at '\n', keeping at most 1000 characters of each line and the
    // last 20 lines. A longer line is cut but still counted once. A trailing piece without a
    // newline is never counted, and the loop ends when read returns 0 or an error.
    void read()
    {
        char buffer[4096];
        std::string line;
        ssize_t n;
        while ((n = ::read(output_, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    if (line.size() < 1000) line.push_back(buffer[i]);
                    continue;
                }
                // The lock is taken once per completed line, so lines() and lastLines() on the
                // main thread only ever see whole lines.
                std::lock_guard<std::mutex> lock(mutex_);
                ++lineCount_;
                last_.push_back(line);
                if (last_.size() > 20) last_.pop_front();
                line.clear();
            }
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::thread reader_;
    // mutex_ guards lineCount_ and last_ between the reader thread and the main thread.
    std::mutex mutex_;
    size_t lineCount_ = 0;
    std::deque<std::string> last_;
};

// ---- the control link ----------------------------------------------------------

class Control {
public:
    // The request socket is opened here and replaced by ask() after every request that got no
    // matching reply.
    Control(void *context, std::string address) : context_(context), address_(std::move(address)) { open(); }
    ~Control() { zmq_close(socket_); }

    // Sends request `code` with `parts`; the reply's parts, or nullopt when no
    // reply of the request's type came within `limit` (the socket is then replaced).
    std::optional<Frames> ask(int code, const Frames &parts = {}, std::chrono::milliseconds limit = 15s)
    {
        const auto start = Clock::now();
        int timeout = static_cast<int>(limit.count());
        // The receive timeout is set on every call because limits differ: 15 s by default and 60 s
        // for Stop.
        zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
        Frames message = {intFrame(code)};
        message.insert(message.end(), parts.begin(), parts.end());
        // If the send fails, no receive is attempted, and the empty reply is counted as
        // unanswered.
        Frames reply = zel::test::sendAll(socket_, message) ? receiveAll(socket_) : Frames{};
        // Latency includes the send and feeds slowest whether or not an answer came. A timed-out
        // request therefore raises slowest to about its limit.
        const double took = seconds(Clock::now() - start);
        slowest = std::max(slowest, took);
        // A missing reply, or one carrying another code, counts as unanswered. The socket is
        // closed and reopened so the next request starts fresh and cannot read this request's late
        // reply as its own.
        if (reply.empty() || intOf(reply[0], -1) != code) {
            ++unanswered;
            zmq_close(socket_);
            open();
            return std::nullopt;
        }
        ++answered;
        // Answers slower than one second are tallied in slow but still count as answered.
        if (took > 1.0) ++slow;
        // The echoed code is stripped, so a HeapLiveCount answer of [1000, value] comes back as
        // [value].
        reply.erase(reply.begin());
        return reply;
    }

    uint64_t answered = 0, unanswered = 0, slow = 0;
    double slowest = 0;

private:
    void open() { socket_ = zel::test::openRequester(context_, address_); }

    void *context_;
    std::string address_;
    void *socket_ = nullptr;
};

// Reads the canvas through its interprocess form (a shared-memory surface)
// and marks it read, as a runner showing it would; false when it could not.
bool readCanvasSurface(Control &control)
{
    // Asks for the canvas output's value with the boolean frame true. The reply's first frame is
    // parsed as JSON and its "ioSurface" member is taken as the surface number.
    auto reply = control.ask(GetOutputValue, {boolFrame(true), textFrame(id::canvas)});
    if (!reply || reply->empty()) return false;
    json_object *json = json_tokener_parse(textOf((*reply)[0]).c_str());
    if (!json) return false;
    json_object *member = nullptr;
    // A missing member gives 0. The range check below rejects 0 like any other value outside
    // 1..UINT32_MAX, since the number is opened as a uint32_t.
    const int64_t surfaceId = json_object_object_get_ex(json, "ioSurface", &member) ? json_object_get_int64(member) : 0;
    // The JSON object is released here; surfaceId has already been copied out of it.
    json_object_put(json);
    if (surfaceId <= 0 || surfaceId > UINT32_MAX) return false;
    zel::shm::Surface *surface = zel::shm::open(static_cast<uint32_t>(surfaceId));
    if (!surface) return false;
    // Touch the pixels, as a reader would.
    volatile uint8_t sum = 0;
    const auto *pixels = static_cast<const uint8_t *>(surface->pixels);
    // Reads one byte in every 4096 into a volatile sum so the reads are kept. For example, 8 MB of
    // pixels gives 2048 reads.
    for (size_t i = 0; i < surface->header->pixelBytes; i += 4096) sum = static_cast<uint8_t>(sum + pixels[i]);
    zel::shm::signalRead(surface);
    zel::shm::close(surface);
    return true;
}

// The requests sent in turn, one every 10 ms: reads, sets of unconnected
// inputs (values the painting stays sensible with) and hand-fired triggers.
struct Traffic {
    // turn advances once per next() call; slot and cycle are derived from it.
    uint64_t turn = 0;
    // canvasReads counts the attempts made at slot 15, and canvasReadFailures those where
    // readCanvasSurface returned false.
    uint64_t canvasReads = 0, canvasReadFailures = 0;

    void next(Control &control)
    {
        // Twenty slots make one cycle, and cycle parity picks the value each set sends, so set
        // inputs alternate between two values. For example, turn 45 is slot 5 of cycle 2, an even
        // cycle. Rows and pause toggles take loop ticks without advancing turn.
        const uint64_t slot = turn % 20, cycle = turn / 20;
        ++turn;
        const bool odd = cycle % 2;
        switch (slot) {
        case 0: control.ask(OutputSummary, {textFrame(id::canvas)}); break;
        case 1: control.ask(InputSummary, {textFrame(id::brushOpacity)}); break;
        case 2: control.ask(FireTrigger, {textFrame(id::receivedFrame)}); break;
        case 3: control.ask(GetOutputValue, {boolFrame(false), textFrame(id::frameId)}); break;
        // Odd cycles set 60 and even cycles set 80.
        case 4: control.ask(SetInput, {textFrame(id::hueEnd), textFrame(odd ? "60" : "80")}); break;
        case 5: control.ask(GetInputValue, {boolFrame(false), textFrame(id::transforms)}); break;
        case 6: control.ask(OutputSummary, {textFrame(id::colourImage)}); break;
        case 7: control.ask(FireTrigger, {textFrame(id::requestedFrame)}); break;
        // The live count is asked here while the composition runs, and the reply is discarded.
        // Rows ask for it again while paused.
        case 8: control.ask(HeapLiveCount); break;
        case 9: control.ask(SetInput, {textFrame(id::brushWidth), textFrame(odd ? "0.25" : "0.2")}); break;
        case 10: control.ask(OutputSummary, {textFrame(id::sortedHands)}); break;
        case 11: control.ask(FireTrigger, {textFrame(id::receivedFrame)}); break;
        case 12: control.ask(InputSummary, {textFrame(id::brushUrl)}); break;
        case 13: control.ask(SetInput, {textFrame(id::pinchThreshold), textFrame(odd ? "0.95" : "0.9")}); break;
        case 14: control.ask(PublishedInputNames); break;
        case 15:
            ++canvasReads;
            if (!readCanvasSurface(control)) ++canvasReadFailures;
            break;
        case 16: control.ask(OutputSummary, {textFrame(id::heldCanvas)}); break;
        case 17: control.ask(GetInputValue, {boolFrame(true), textFrame(id::hue)}); break;
        case 18:
            // The start event again (fetches and masks the brush anew), every two seconds.
            if (cycle % 10 == 0) control.ask(FireTrigger, {textFrame(id::started)});
            else control.ask(InputSummary, {textFrame(id::hueEnd)});
            break;
        default: control.ask(OutputSummary, {textFrame(id::layers)}); break;
        }
    }
};

// ---- the run -----------------------------------------------------------------

struct Row {
    // The time passed to takeRow, read before the pause and the quiet wait.
    double at = 0;
    // These are running totals, not amounts per row; printRow divides the difference between rows
    // by the time between them.
    uint64_t painted = 0, dropped = 0, droppedFrames = 0;
    long rss = 0, anonymous = 0, threads = 0, descriptors = 0;
    // Empty when the HeapLiveCount answer was missing or was not exactly one 8-byte frame. It
    // prints as "?" and makes the live-count verdict fail.
    std::optional<uint64_t> live;
};

// Defaults are one hour, a row every minute, and pinch.jsonl in the folder named by
// ZEL_LEAP_RECORDINGS.
struct Options {
    double totalSeconds = 60 * 60;
    double rowSeconds = 60;
    std::string recording = std::string(ZEL_LEAP_RECORDINGS) + "/pinch.jsonl";
};

// Every option needs a following value; an unknown option or a missing value rejects the command
// line. atof gives 0 for text that is not a number, which the final check refuses. The last of
// --minutes and --seconds wins.
bool parse(int argc, char **argv, Options *o)
{
    bool rowGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--minutes" && hasValue) o->totalSeconds = 60 * std::atof(argv[++i]);
        else if (a == "--seconds" && hasValue) o->totalSeconds = std::atof(argv[++i]);
        else if (a == "--row-seconds" && hasValue) {
            o->rowSeconds = std::atof(argv[++i]);
            rowGiven = true;
        } else if (a == "--recording" && hasValue) o->recording = argv[++i];
        else return false;
    }
    // Short runs get several rows all the same.
    if (!rowGiven && o->totalSeconds < 180) o->rowSeconds = std::max(5.0, o->totalSeconds / 4);
    // With --seconds 60 and no --row-seconds, rows come every 15 s (60 / 4); with --seconds 10 the
    // 5 s floor applies. A total of zero, a negative total, a total above 48 hours, or a
    // non-positive row span is refused.
    return o->totalSeconds > 0 && o->rowSeconds > 0 && o->totalSeconds <= 48 * 3600;
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each row and verdict appear as soon as it is printed, even when output
    // goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: soak_bench [--minutes N | --seconds N] [--row-seconds N] [--recording FILE]\n");
        return 2;
    }
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with an error instead of
    // ending the bench.
    signal(SIGPIPE, SIG_IGN);

    // The temporary folder holds the two ipc endpoints; an empty path means it could not be made.
    const zel::test::TemporaryFolder folder("zel-soak");
    if (folder.path().empty()) {
        std::perror("soak_bench: mkdtemp");
        return 1;
    }
    const std::string controlAddress = folder.ipc("control");
    const std::string telemetryAddress = folder.ipc("telemetry");
    // One context serves every socket. It is terminated only after the block below has closed
    // them, since zmq_ctx_term waits for open sockets.
    void *context = zmq_ctx_new();
    bool ok = true;
    int exitCode = 1;
    {
        // Declaration order matters. Telemetry subscribes before the child starts, and destruction
        // runs in reverse: Control closes its socket, App kills or reaps the child, then the
        // telemetry thread stops, all before zmq_ctx_term.
        TelemetryCounter telemetry(context, telemetryAddress);
        // The child gets both addresses on its command line and the replay setting through
        // ZEL_HAND_TRACKING. DISPLAY and ZEL_HAND_TRACKING are the names handed to
        // environmentWith.
        App app({ZEL_APP_PATH, "--zel-control=" + controlAddress, "--zel-telemetry=" + telemetryAddress},
                {"ZEL_HAND_TRACKING=replay:" + options.recording + ",loop,fast"});
        Control control(context, controlAddress);
        std::printf("soak_bench: composition-app (pid %d) headless, replaying %s with loop,fast for %.0f s; a control "
                    "request every 10 ms, a one-second pause every 8 s; rows every %.0f s, figures taken paused "
                    "once the last event has finished\n",
                    app.pid(), options.recording.c_str(), options.totalSeconds, options.rowSeconds);
        std::printf("%8s %10s %9s %9s %9s %10s %10s %9s %8s %5s %10s %8s %9s %8s\n", "at_s", "painted", "painted/s",
                    "dropped", "drop_frm", "rss_kB", "anon_kB", "live", "threads", "fds", "requests", "no_reply", "slowest_s",
                    "log_ln");

        // start is read after the header is printed, so row times and the run length count from
        // here, start-up included.
        const auto start = Clock::now();
        auto elapsed = [&] { return seconds(Clock::now() - start); };

        // Pauses and waits until no canvas has been painted for half a second
        // (so the last event has left the graph), then reads the figures.
        auto takeRow = [&](double at) {
            Row row;
            row.at = at;
            // If Pause goes unanswered, the row is still taken.
            control.ask(Pause);
            uint64_t seen = telemetry.painted.load();
            // Waits until painted has stayed unchanged for 500 ms, checking every 50 ms. Each new
            // paint restarts the half second, so a paint seen at 300 ms delays the figures to at
            // least 800 ms.
            for (auto quietSince = Clock::now(); Clock::now() - quietSince < 500ms;) {
                std::this_thread::sleep_for(50ms);
                if (telemetry.painted.load() != seen) {
                    seen = telemetry.painted.load();
                    quietSince = Clock::now();
                }
            }
            row.painted = telemetry.painted.load();
            row.dropped = telemetry.dropped.load();
            row.droppedFrames = telemetry.droppedFrames.load();
            // The process figures are read only after the quiet wait, with the composition paused.
            row.rss = zel::test::residentKilobytes(app.pid());
            row.anonymous = zel::test::statusField(app.pid(), "RssAnon");
            row.threads = zel::test::statusField(app.pid(), "Threads");
            row.descriptors = zel::test::openDescriptors(app.pid());
            if (auto reply = control.ask(HeapLiveCount); reply && reply->size() == 1 && (*reply)[0].size() == 8)
                row.live = uint64Of((*reply)[0]);
            // Unpause is sent even when earlier requests failed, so takeRow does not leave the
            // composition paused.
            control.ask(Unpause);
            return row;
        };
        std::vector<Row> rows;
        auto printRow = [&](const Row &row) {
            // The first row is compared with an empty Row at 0 s, so its painted/s is its total
            // divided by its time since start.
            const Row previous = rows.empty() ? Row{} : rows.back();
            const double span = row.at - previous.at;
            // Request counts, the slowest reply and the log line count are the running values at
            // print time, not figures captured by takeRow.
            std::printf("%8.0f %10llu %9.1f %9llu %9llu %10ld %10ld %9s %8ld %5ld %10llu %8llu %9.3f %8zu\n", row.at,
                        static_cast<unsigned long long>(row.painted),
                        span > 0 ? (row.painted - previous.painted) / span : 0.0,
                        static_cast<unsigned long long>(row.dropped), static_cast<unsigned long long>(row.droppedFrames),
                        row.rss, row.anonymous, row.live ? std::to_string(*row.live).c_str() : "?", row.threads, row.descriptors,
                        static_cast<unsigned long long>(control.answered),
                        static_cast<unsigned long long>(control.unanswered), control.slowest, app.lines());
            rows.push_back(row);
        };

        // Start-up: the first canvas, then traffic.
        bool started = false;
        // Waits up to 60 s, checking every 20 ms, for the first painted canvas; the wait ends
        // early if the child exits.
        for (auto limit = Clock::now() + 60s; Clock::now() < limit && app.running(); std::this_thread::sleep_for(20ms))
            if (telemetry.painted.load() > 0) {
                started = true;
                break;
            }
        // A failed start-up clears ok, so the loop and the final row are skipped and the "at least
        // two rows" verdict fails.
        if (!started) {
            std::printf("FAIL start-up: no canvas within 60 s\n");
            ok = false;
        }

        Traffic traffic;
        // Rows are due at multiples of rowSeconds, and the first pause comes 7 s in.
        double nextRow = options.rowSeconds;
        double nextPause = 7;
        bool paused = false;
        // due is the next 10 ms tick. Each pass does one thing only: a row, a pause toggle, or one
        // traffic request.
        auto due = Clock::now();
        uint64_t unansweredInARow = 0;
        while (ok) {
            const double now = elapsed();
            if (now >= options.totalSeconds) break;
            if (!app.running()) {
                std::printf("FAIL the composition ended during the run\n");
                ok = false;
                break;
            }
            // Because nextRow grows by a fixed step, rows stay at 60, 120, 180 s. Since takeRow
            // leaves the composition running, the pause cycle restarts 7 s after the row ends.
            if (now >= nextRow) {
                printRow(takeRow(now));
                nextRow += options.rowSeconds;
                paused = false;
                nextPause = elapsed() + 7;
            } else if (now >= nextPause) {
                // For example, it pauses at 7 s, unpauses at 8 s and pauses again at 15 s; no
                // traffic goes out on a toggle's tick.
                control.ask(paused ? Unpause : Pause);
                paused = !paused;
                nextPause += paused ? 1 : 7;  // paused for a second, running for seven (the recording loops)
            } else {
                const uint64_t before = control.unanswered;
                traffic.next(control);
                // Counts consecutive unanswered traffic requests, and any answer resets the count.
                // With the 15 s limit, four in a row means roughly a minute without answers.
                unansweredInARow = control.unanswered > before ? unansweredInARow + 1 : 0;
                if (unansweredInARow >= 4) {
                    std::printf("FAIL control link: %llu requests in a row unanswered (hung?)\n",
                                static_cast<unsigned long long>(unansweredInARow));
                    ok = false;
                    break;
                }
            }
            // Ticks are scheduled from the previous due time rather than from now, so the 10 ms
            // pace holds on average.
            due += 10ms;
            const auto wake = Clock::now();
            if (due < wake) due = wake;  // a slow reply does not bring a burst after it
            std::this_thread::sleep_until(due);
        }

        // The final row, taken like the others, then the stop.
        if (ok && paused) control.ask(Unpause);
        // The final row uses the actual elapsed time, which can pass totalSeconds by the last
        // tick.
        if (ok) printRow(takeRow(elapsed()));
        std::printf("canvas read through its shared surface %llu times (%llu failed); telemetry messages %llu "
                    "(statistics %llu, errors %llu, stop requests %llu, unknown %llu); control replies slower than "
                    "1 s: %llu\n",
                    static_cast<unsigned long long>(traffic.canvasReads),
                    static_cast<unsigned long long>(traffic.canvasReadFailures),
                    static_cast<unsigned long long>(telemetry.messages.load()),
                    static_cast<unsigned long long>(telemetry.statistics.load()),
                    static_cast<unsigned long long>(telemetry.errors.load()),
                    static_cast<unsigned long long>(telemetry.stopRequested.load()),
                    static_cast<unsigned long long>(telemetry.malformed.load()),
                    static_cast<unsigned long long>(control.slow));

        // Each verdict is folded into ok, so one FAIL fails the run. Start-up, a dead child or a
        // hung link may already have cleared ok.
        auto verdict = [&](bool pass, const char *what, const std::string &detail) {
            std::printf("%s %-34s %s\n", pass ? "PASS" : "FAIL", what, detail.c_str());
            ok = ok && pass;
        };
        // Stop is sent only if the child is still running, with a 60 s limit and the int frame -1
        // as its argument.
        const bool stopAnswered = app.running() && control.ask(Stop, {intFrame(-1)}, 60s).has_value();
        verdict(stopAnswered, "stop answered", stopAnswered ? "" : "no reply within 60 s");
        // A child still running after 60 s yields nullopt; App's destructor then kills it with
        // SIGKILL when the block ends.
        const std::optional<int> status = app.waitForExit(60s);
        verdict(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0, "exit status 0",
                !status                ? "still running 60 s after the stop (killed)"
                : WIFEXITED(*status)   ? "exit status " + std::to_string(WEXITSTATUS(*status))
                : WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                       : "");
        // The live-count, growth and painting checks need a first and a last row; with fewer rows
        // the run fails.
        if (rows.size() >= 2) {
            const Row &first = rows.front(), &last = rows.back();
            const bool liveKnown = first.live && last.live;
            // Passes when the final live count is at or below the first row's; both counts must
            // have been read.
            verdict(liveKnown && *last.live <= *first.live, "heap live count back at baseline",
                    liveKnown ? "baseline (first row, at " + std::to_string(static_cast<int>(first.at)) +
                                    " s) " + std::to_string(*first.live) + ", end " + std::to_string(*last.live)
                              : "not read");
            // Resident memory swings by a few canvases between rows (textures
            // pooled and freed memory kept by the allocator), so one row is a
            // poor baseline: the median of the first rows (from the first
            // minute on) against the median of as many last rows.
            const size_t span = std::max<size_t>(1, std::min<size_t>(5, rows.size() / 4));
            // Takes the upper median: {100, 120, 130, 90} sorts to {90, 100, 120, 130} and gives
            // 120. span is at least 1, so values is never empty.
            auto medianRss = [](std::vector<Row>::const_iterator from, std::vector<Row>::const_iterator to) {
                std::vector<long> values;
                for (auto it = from; it != to; ++it) values.push_back(it->rss);
                std::sort(values.begin(), values.end());
                return values[values.size() / 2];
            };
            const long before = medianRss(rows.begin(), rows.begin() + static_cast<long>(span));
            const long after = medianRss(rows.end() - static_cast<long>(span), rows.end());
            // Growth in percent: medians of 200000 kB and 208000 kB give +4.00 % and pass. A first
            // median of 0 or less counts as 100 %.
            const double growth = before > 0 ? 100.0 * (after - before) / before : 100;
            char detail[200];
            std::snprintf(detail, sizeof detail,
                          "%+.2f %% (median of the first %zu rows %ld kB, of the last %zu %ld kB; first row %ld kB, "
                          "last %ld kB)",
                          growth, span, before, span, after, first.rss, last.rss);
            verdict(growth < 5, "resident memory grew < 5 %", detail);
            // Also requires painting to have continued between the first row and the last.
            verdict(last.painted > first.painted, "frames painted after the first row",
                    std::to_string(last.painted - first.painted));
        } else {
            verdict(false, "at least two rows", std::to_string(rows.size()));
        }
        // Covers every request in the run, including row, pause and stop requests, not only
        // traffic.
        verdict(control.unanswered == 0, "every control request answered",
                std::to_string(control.unanswered) + " unanswered of " +
                    std::to_string(control.answered + control.unanswered));
        // On failure, the total line count and the last 20 captured output lines are printed.
        if (!ok) {
            std::printf("last lines of composition-app's output (%zu lines):\n", app.lines());
            for (const auto &line : app.lastLines()) std::printf("  | %s\n", line.c_str());
        }
        exitCode = ok ? 0 : 1;
    }
    // Reached only after the block has closed every socket and stopped the telemetry thread.
    zmq_ctx_term(context);
    std::printf("%s\n", exitCode == 0 ? "soak_bench: PASS" : "soak_bench: FAIL");
    return exitCode;
}
