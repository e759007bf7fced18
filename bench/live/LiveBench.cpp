// Live replacement, measured: composition-host paints a looped recording at
// its own timestamps, headless, and its module is replaced by the grey edit
// and back, as a build replaces it. For each replacement: the gap between the
// last canvas of the old composition and the first of the new one (from the
// telemetry of the render node), and the tracking frames that were never
// painted meanwhile (from the ids of the frames the graph took apart). Beside
// it, in the same run, a cold start of the same composition to its first
// canvas. Last, a replacement while paused: the held canvas saved before and
// after must be the same file, byte for byte (no stroke lost).
#include <signal.h>
#include <sys/wait.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/RunnerLink.h"
#include "support/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string renderNode = "zel_layer_render_image__RenderLayersToImage";
const std::string frameIdPort = "zel_leap_get_frame__GetFrameValues2__runtime__id_event";
const std::string modules = ZEL_COMPOSITION_MODULE_DIR;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// composition-host on a copy of the modules, with a subscriber that records
// when each canvas was rendered and which frame ids reached the graph.
class Session {
public:
    explicit Session(const std::string &handTracking) : folder_("zel-livebench")
    {
        for (const char *file : {"painting.so", "painting-grey.so", "painting-grey.diff.json"})
            fs::copy_file(modules + "/" + file, folder_.path() + "/" + file);
        control_ = folder_.ipc("control");
        telemetry_ = folder_.ipc("telemetry");
        context_ = zmq_ctx_new();
        subscriber_ = zel::test::openSubscriber(context_, telemetry_, 0);
        listener_ = std::thread([this] { listen(); });
        started_ = Clock::now();
        pid_ = zel::test::spawn({ZEL_HOST_PROGRAM, "--zel-control=" + control_, "--zel-telemetry=" + telemetry_,
                                 folder_.path() + "/painting.so"},
                                {.err = {.path = folder_.path() + "/host.log"},
                                 .environment = zel::test::environmentWith({"DISPLAY", "ZEL_HAND_TRACKING", "TMPDIR"},
                                                                           {"ZEL_HAND_TRACKING=" + handTracking,
                                                                            "TMPDIR=" + folder_.path()})});
    }
    ~Session()
    {
        if (pid_ > 0) {
            if (!zel::test::requestStop(context_, control_, 30000)) kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        listener_.join();
        zmq_close(subscriber_);
        zmq_ctx_term(context_);
    }

    Clock::time_point started() const { return started_; }
    std::vector<Clock::time_point> renders()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return renders_;
    }
    std::vector<std::pair<Clock::time_point, long>> frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    bool waitForRenders(size_t count, double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (renders().size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return renders().size() >= count;
    }

    // Renames `file` over the module (its difference file first); returns
    // when the host has logged the replacement, false on a time-out.
    bool replaceBy(const std::string &file, const std::string &difference)
    {
        std::ofstream(folder_.path() + "/painting.diff.json") << difference;
        const size_t before = logged();
        fs::copy_file(folder_.path() + "/" + file, folder_.path() + "/.new.so", fs::copy_options::overwrite_existing);
        fs::rename(folder_.path() + "/.new.so", folder_.path() + "/painting.so");
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (logged() == before && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return logged() > before;
    }

    bool request(int code)
    {
        void *socket = zel::test::openRequester(context_, control_, 30000);
        const bool ok = zel::test::sendAll(socket, {zel::test::intFrame(code)}) && !zel::test::receiveAll(socket).empty();
        zmq_close(socket);
        return ok;
    }
    // The held canvas as a PNG file's bytes, through composition-ctl.
    std::string savedCanvas()
    {
        const std::string file = folder_.path() + "/canvas.png";
        fs::remove(file);
        zel::test::Output quiet{.path = "/dev/null"};
        const pid_t pid = zel::test::spawn({ZEL_CTL_PROGRAM, "save-image", file, "--control", control_, "--telemetry",
                                            telemetry_},
                                           {.out = quiet, .err = quiet});
        waitpid(pid, nullptr, 0);
        return readAll(file);
    }

private:
    size_t logged()
    {
        const std::string log = readAll(folder_.path() + "/host.log");
        size_t n = 0;
        for (size_t at = 0; (at = log.find("replaced by the new", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    void listen()
    {
        while (!stop_) {
            zmq_pollitem_t item = {subscriber_, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 50) <= 0) continue;
            const zel::test::Frames parts = zel::test::receiveAll(subscriber_);
            if (parts.size() < 2) continue;
            const int type = zel::test::intOf(parts[0], -1);
            const auto now = Clock::now();
            if (type == 2 && zel::test::textOf(parts[1]) == renderNode) {
                std::lock_guard<std::mutex> lock(mutex_);
                renders_.push_back(now);
            } else if (type == 4 && parts.size() > 3 && zel::test::textOf(parts[1]) == frameIdPort) {
                std::lock_guard<std::mutex> lock(mutex_);
                frames_.emplace_back(now, std::atol(zel::test::textOf(parts[3]).c_str()));
            }
        }
    }

    zel::test::TemporaryFolder folder_;
    std::string control_, telemetry_;
    void *context_ = nullptr;
    void *subscriber_ = nullptr;
    std::thread listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> renders_;
    std::vector<std::pair<Clock::time_point, long>> frames_;
    Clock::time_point started_;
    pid_t pid_ = -1;
};

const char *const toPainting =
    R"([{"to":"Scale3","map":"HueScale","ports":[{"to":"value","map":"value"},{"to":"start","map":"start"},)"
    R"({"to":"end","map":"end"},{"to":"scaledStart","map":"scaledStart"},{"to":"scaledEnd","map":"scaledEnd"}]}])";

}  // namespace

int main(int argc, char **argv)
{
    const int replacements = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    std::printf("live_bench: %d replacements, load average %.2f\n", replacements, load);

    // Cold starts: process start to the first canvas (the start event's).
    std::vector<double> cold;
    for (int i = 0; i < 3; ++i) {
        Session session("none");
        if (!session.waitForRenders(1, 120)) {
            std::printf("cold start %d: no canvas within 120 s\n", i + 1);
            return 1;
        }
        cold.push_back(milliseconds(session.renders().front() - session.started()));
    }

    // Replacements while painting a real recording at its own timestamps.
    Session session("replay:" + std::string(ZEL_LEAP_RECORDINGS) + "/wave.jsonl,loop");
    if (!session.waitForRenders(60, 120)) {
        std::puts("the painting did not start painting");
        return 1;
    }
    const std::string greyDiff = readAll(modules + "/painting-grey.diff.json");
    std::vector<double> gaps, dropped;
    for (int i = 0; i < replacements; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const bool toGrey = i % 2 == 0;
        const auto asked = Clock::now();
        if (!session.replaceBy(toGrey ? "painting-grey.so" : "painting.so", toGrey ? greyDiff : toPainting)) {
            std::printf("replacement %d was not logged\n", i + 1);
            return 1;
        }
        const auto replaced = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The gap: the longest pause between two canvases around the replacement.
        const auto renders = session.renders();
        double gap = 0;
        Clock::time_point gapStart{}, gapEnd{};
        for (size_t r = 1; r < renders.size(); ++r)
            if (renders[r] > asked && renders[r - 1] < replaced + std::chrono::milliseconds(400) &&
                milliseconds(renders[r] - renders[r - 1]) > gap) {
                gap = milliseconds(renders[r] - renders[r - 1]);
                gapStart = renders[r - 1];
                gapEnd = renders[r];
            }
        // Frames never painted: the jump in frame ids across the gap.
        long before = -1, after = -1;
        for (const auto &[at, id] : session.frames()) {
            if (at <= gapStart) before = id;
            if (at >= gapEnd && after < 0) after = id;
        }
        gaps.push_back(gap);
        dropped.push_back(before >= 0 && after > before ? static_cast<double>(after - before - 1) : 0);
    }

    // A replacement while paused loses no stroke.
    session.request(1);
    const std::string before = session.savedCanvas();
    const bool replaced = session.replaceBy(replacements % 2 == 0 ? "painting-grey.so" : "painting.so",
                                            replacements % 2 == 0 ? greyDiff : toPainting);
    const std::string after = session.savedCanvas();
    session.request(2);

    const double coldMs = median(cold);
    const double gapMs = median(gaps);
    std::printf("cold start to first canvas:      %8.1f ms (median of %zu)\n", coldMs, cold.size());
    std::printf("replacement gap between canvases: %8.1f ms median, %.1f ms longest (%zu replacements)\n", gapMs,
                *std::max_element(gaps.begin(), gaps.end()), gaps.size());
    std::printf("frames not painted per replacement: %.0f median, %.0f most\n", median(dropped),
                *std::max_element(dropped.begin(), dropped.end()));
    std::printf("gap / cold start:                 %8.3f (goal: at most 0.25)\n", coldMs > 0 ? gapMs / coldMs : 0);
    const bool kept = replaced && !before.empty() && before == after;
    std::printf("canvas kept across a paused replacement: %s (%zu bytes of PNG)\n", kept ? "yes" : "NO", before.size());
    return kept ? 0 : 1;
}
