// composition-ctl top: the graph from request 1001, telemetry received on a
// thread of its own (TopReceiver), and either the live terminal view
// (TopTerminal) or, without a terminal, the plain table (TopTable).
#include "Commands.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "TopGraph.h"
#include "TopReceiver.h"
#include "TopTable.h"
#include "TopTerminal.h"

namespace ctl {

namespace {

volatile sig_atomic_t ending = 0;
void onEnd(int) { ending = 1; }

// SIGINT, SIGTERM and SIGHUP end the command's loop (with status 0). A wait
// in poll() returns at once (poll is never restarted); a write under way is
// restarted rather than cut short.
void catchEndingSignals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onEnd;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Waits `seconds` (or until a signal, or a key when `keys` >= 0); true when a
// key is waiting.
bool waitFor(double seconds, int keys)
{
    pollfd item = {keys, POLLIN, 0};
    const int milliseconds = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000));
    const int ready = ::poll(keys >= 0 ? &item : nullptr, keys >= 0 ? 1 : 0, milliseconds);
    return ready > 0 && (item.revents & (POLLIN | POLLHUP));
}

TopGraph readGraph(const std::string &dotText)
{
    std::string problem;
    std::optional<TopGraph> graph = readTopGraph(dotText, &problem);
    if (!graph) fail(problem);
    return *graph;
}

// Telemetry that names identifiers the graph does not have, or a link that
// was closed and carries statistics again, is another composition (a live
// replacement, a restart): its graph is asked for again, at most every few
// seconds, and the figures start over when it differs. The request does not
// hold up the output: its answer is looked for at each check and waited for
// up to --wait (a composition busy publishing to top may take seconds to
// answer, longer than top would hold a screen), then asked for again.
class GraphWatch {
public:
    GraphWatch(void *context, const Options &o, std::string dotText) : context_(context), o_(o), dot_(std::move(dotText)) {}

    void check(TopReceiver &receiver, const TopSnapshot &snapshot)
    {
        if (pending_) {
            std::optional<std::vector<Frame>> reply = pending_->answer();
            if (!reply && snapshot.at - askedAt_ < o_.wait) return;
            pending_.reset();
            if (reply) take(receiver, *reply);
            return;
        }
        const bool unknown = snapshot.unknownMessages > unknownSeen_;
        const bool reopened = snapshot.linkClosedAt && snapshot.lastStatisticsAt &&
                              *snapshot.lastStatisticsAt > *snapshot.linkClosedAt &&
                              (!reopenedSeen_ || *snapshot.linkClosedAt > *reopenedSeen_);
        if (!unknown && !reopened) return;
        if (snapshot.at - askedAt_ < 3) return;
        askedAt_ = snapshot.at;
        unknownSeen_ = snapshot.unknownMessages;
        if (reopened) reopenedSeen_ = snapshot.linkClosedAt;
        pending_ = std::make_unique<PendingRequest>(context_, *o_.control, 1001);
    }

private:
    void take(TopReceiver &receiver, const std::vector<Frame> &reply)
    {
        std::optional<std::string> text = !reply.empty() ? reply[0].text() : std::nullopt;
        if (!text || text->empty() || *text == dot_) return;
        std::string problem;
        std::optional<TopGraph> graph = readTopGraph(*text, &problem);
        if (!graph) return;
        dot_ = *text;
        receiver.replaceGraph(std::move(*graph));
        unknownSeen_ = 0;
    }

    void *context_;
    const Options &o_;
    std::string dot_;
    uint64_t unknownSeen_ = 0;
    std::optional<double> reopenedSeen_;
    double askedAt_ = -1e9;
    std::unique_ptr<PendingRequest> pending_;  // the graph request under way
};

int plainTable(void *context, const Options &o, TopReceiver &receiver, GraphWatch &watch)
{
    long written = 0;
    double next = receiver.now() + 1;
    while (!ending && (o.count < 0 || written < o.count)) {
        const double left = next - receiver.now();
        if (left > 0) {
            waitFor(left, -1);
            continue;
        }
        next += 1;
        if (next < receiver.now()) next = receiver.now() + 1;  // fell behind: no burst of blocks
        const TopSnapshot snapshot = receiver.snapshot();
        const std::string block = plainBlock(snapshot, std::chrono::system_clock::now());
        if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size() || std::fflush(stdout) != 0)
            return 1;
        ++written;
        watch.check(receiver, snapshot);
    }
    (void)context;
    return 0;
}

int liveView(void *context, const Options &o, TopReceiver &receiver, GraphWatch &watch)
{
    const bool keys = isatty(STDIN_FILENO);
    if (!terminal::enter(keys ? STDIN_FILENO : STDOUT_FILENO, STDOUT_FILENO))
        fail("cannot take over the terminal");
    TopSort sort = TopSort::Time;
    std::optional<bool> paused;  // as the composition last said, or as set here
    double askedStateAt = -1e9;
    std::string notice;
    double noticeUntil = 0;
    double next = receiver.now();
    bool quit = false;

    // The composition's own word on whether it is paused (request 1002),
    // asked while its statistics arrive (a composition that does not answer
    // would hold up the screen).
    const auto askState = [&](const TopSnapshot &snapshot) {
        if (snapshot.at - askedStateAt < 0.45) return;
        if (topState(snapshot, snapshot.at, receiver.since(), paused) != TopState::Running &&
            topState(snapshot, snapshot.at, receiver.since(), paused) != TopState::Paused)
            return;
        askedStateAt = snapshot.at;
        std::string problem;
        std::optional<std::vector<Frame>> reply = tryRequest(context, *o.control, 0.3, 1002, {}, &problem);
        std::optional<std::string> text = reply && !reply->empty() ? (*reply)[0].text() : std::nullopt;
        if (text && (*text == "paused" || *text == "running")) paused = *text == "paused";
    };
    const auto draw = [&] {
        TopSnapshot snapshot = receiver.snapshot();
        askState(snapshot);
        watch.check(receiver, snapshot);
        TopScreenInfo info;
        info.address = *o.telemetry;
        info.state = topState(snapshot, snapshot.at, receiver.since(), paused);
        info.sort = sort;
        info.notice = snapshot.at < noticeUntil ? notice : "";
        info.wallTime = std::chrono::system_clock::now();
        sortRows(snapshot, sort);
        int columns = 0, rows = 0;
        terminal::size(&columns, &rows);
        const std::string text = screenText(topScreen(snapshot, receiver.graph().name, info, columns, rows));
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    };
    const auto togglePause = [&] {
        const bool pausing = !paused.value_or(false);
        std::string problem;
        const double wait = std::min(o.wait, 2.0);
        if (tryRequest(context, *o.control, wait, pausing ? 1 : 2, {}, &problem)) {
            paused = pausing;
            askedStateAt = receiver.now();
            notice = pausing ? "paused the composition" : "unpaused the composition";
        } else {
            notice = std::string("could not ") + (pausing ? "pause" : "unpause") + ": " + problem;
        }
        noticeUntil = receiver.now() + 4;
    };

    while (!ending && !quit) {
        if (terminal::takeRedraw() || receiver.now() >= next) {
            draw();
            next = receiver.now() + 0.5;
        }
        if (!waitFor(next - receiver.now(), keys ? STDIN_FILENO : -1)) continue;
        char typed[64];
        const ssize_t count = ::read(STDIN_FILENO, typed, sizeof typed);
        if (count == 0) break;  // the terminal went away
        for (ssize_t i = 0; i < count; ++i) {
            switch (typed[i]) {
            case 'q': case 'Q': quit = true; break;
            case 's': case 'S': sort = nextSort(sort); next = 0; break;
            case 'p': case 'P': togglePause(); next = 0; break;
            default: break;
            }
        }
    }
    terminal::leave();
    return 0;
}

}  // namespace

int top(void *context, const Options &o)
{
    const std::string dotText = fetchGraph(context, o);
    TopReceiver receiver(context, readGraph(dotText), o.window.value_or(3));
    catchEndingSignals();
    std::string problem = receiver.start(*o.telemetry);
    if (!problem.empty()) fail(problem);
    GraphWatch watch(context, o, dotText);
    const bool live = !o.plain && isatty(STDOUT_FILENO);
    const int status = live ? liveView(context, o, receiver, watch) : plainTable(context, o, receiver, watch);
    receiver.stop();
    return status;
}

}  // namespace ctl
