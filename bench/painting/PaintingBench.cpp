// The painting composition end to end, headless, each figure beside the bare
// GL work of one painted frame (BareFrame.h) measured in the same run:
//   (a) frames painted per second, replaying pinch.jsonl with ",loop,fast";
//   (b) latency from the trigger accepting a frame to its new canvas
//       (Render Layers to Image finished), median and 99th percentile, and
//   (c) frames dropped, both replaying at the recording's rate (115 frames/s);
//   (d) time from process start to the first canvas of composition-app,
//       beside a process that starts EGL, compiles the same shaders and
//       paints one frame with bare GL;
//   (e) resident memory and the heap's live count after 1,000 frames and
//       after many.
// (a), (b), (c) and (e) run the engine with the painting description and the
// replay source inside a child of this program (a fresh process each) with an
// in-process telemetry sink that timestamps the reports; (d) runs
// composition-app itself and watches its telemetry.
//   painting_bench [seconds per measurement, default 5] [frames for (e), default 20000]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <epoxy/egl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "bench/painting/BareFrame.h"
#include "composition/PaintingDescription.h"
#include "engine/Engine.h"
#include "engine/Telemetry.h"
#include "gl/ZelGl.h"
#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "runtime/ZelRuntime.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/RunnerLink.h"
#include "tests/support/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

// The engine runs the painting description in the --run children.
const zel::engine::RegisterDescription registration{zel::composition::paintingDescription()};

const std::string kRecording = std::string(ZEL_LEAP_RECORDINGS) + "/pinch.jsonl";
const char *kReceivedFrame = "zel_leap_receive__ReceiveLeapFrame__runtime__receivedFrame";
const char *kRenderLayers = "zel_layer_render_image__RenderLayersToImage";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// ---- in a child: the engine with the painting description ------------------

// Counts frames and canvases, and times each accepted frame to its canvas.
// The receivedFrame trigger drops a frame while the previous one is under way,
// so at most one frame is between acceptance and canvas at any time.
class Sink : public zel::engine::Telemetry {
public:
    void nodeExecutionStarted(const char *) override {}
    void nodeExecutionFinished(const char *node) override
    {
        if (std::strcmp(node, kRenderLayers) != 0) return;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        ++renders;
        if (pending) latencies.push_back(seconds(now - acceptedAt));
        pending = false;
    }
    void inputPortUpdated(const char *, bool, bool, const char *) override {}
    void outputPortUpdated(const char *port, bool, const char *) override
    {
        if (std::strcmp(port, kReceivedFrame) != 0) return;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        ++accepted;
        pending = true;
        acceptedAt = now;
    }
    void eventDropped(const char *port) override
    {
        if (std::strcmp(port, kReceivedFrame) != 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        ++dropped;
    }

    std::mutex mutex;
    size_t renders = 0, accepted = 0, dropped = 0;
    bool pending = false;
    Clock::time_point acceptedAt;
    std::vector<double> latencies;
};

// Turns the main run loop until `done` says so (it is asked between slices).
template <typename Done>
void turnUntil(Done done)
{
    while (!done()) zel::platform::runLoopRunFor(0.01);
}

// mode "fast": painted per second over `amount` seconds after a warm-up.
// mode "timed": latency and drops over `amount` seconds at the recording's rate.
// mode "memory": resident memory and live heap count after 1,000 and `amount` frames.
int runComposition(const std::string &mode, double amount)
{
    unsetenv("DISPLAY");
    const std::string source = "replay:" + kRecording + (mode == "timed" ? ",loop" : ",loop,fast");
    setenv("ZEL_HAND_TRACKING", source.c_str(), 1);
    static Sink sink;
    zel::engine::setTelemetry(&sink);
    ZelHeap_init();
    zelInitInProcess(nullptr, nullptr, nullptr, false, 0);

    auto snapshot = [&] {
        std::lock_guard<std::mutex> lock(sink.mutex);
        return std::make_tuple(sink.renders, sink.accepted, sink.dropped, sink.latencies.size());
    };
    auto rendersNow = [&] { return std::get<0>(snapshot()); };

    if (mode == "memory") {
        const size_t many = static_cast<size_t>(amount);
        turnUntil([&] { return rendersNow() >= 1001; });
        long rss1000 = zel::test::residentKilobytes();
        size_t live1000 = zel::heap::liveCount();
        turnUntil([&] { return rendersNow() >= many + 1; });
        long rssMany = zel::test::residentKilobytes();
        size_t liveMany = zel::heap::liveCount();
        std::printf("rss_1000 %ld\nlive_1000 %zu\nrss_many %ld\nlive_many %zu\nmany %zu\n", rss1000, live1000, rssMany,
                    liveMany, many);
    } else {
        // Warm-up: the start event and two seconds of frames.
        turnUntil([&] { return rendersNow() >= 2; });
        const auto warm = Clock::now();
        turnUntil([&] { return Clock::now() - warm > std::chrono::seconds(2); });
        const auto [renders0, accepted0, dropped0, latencies0] = snapshot();
        const auto start = Clock::now();
        turnUntil([&] { return seconds(Clock::now() - start) >= amount; });
        const auto [renders1, accepted1, dropped1, latencies1] = snapshot();
        const double elapsed = seconds(Clock::now() - start);
        std::vector<double> latencies;
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            latencies.assign(sink.latencies.begin() + static_cast<long>(latencies0),
                             sink.latencies.begin() + static_cast<long>(latencies1));
        }
        std::printf("painted_per_second %f\n", (renders1 - renders0) / elapsed);
        std::printf("arrived_per_second %f\n", (accepted1 - accepted0 + dropped1 - dropped0) / elapsed);
        std::printf("accepted %zu\ndropped %zu\n", accepted1 - accepted0, dropped1 - dropped0);
        std::printf("latency_median %f\nlatency_p99 %f\nlatency_samples %zu\n", percentile(latencies, 0.5),
                    percentile(latencies, 0.99), latencies.size());
    }
    std::fflush(stdout);
    zelStopComposition();
    turnUntil([] { return zel::runtime::load(isStopped); });
    zelFini();
    zel::engine::setTelemetry(nullptr);
    return 0;
}

// ---- in a child: the bare start --------------------------------------------

// EGL surfaceless, a desktop GL context, the same programs compiled, one
// painted frame; then "ready" on standard output.
int bareStart()
{
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "bare start: no EGL display\n");
        return 1;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        std::fprintf(stderr, "bare start: no EGL config\n");
        return 1;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        std::fprintf(stderr, "bare start: no context\n");
        return 1;
    }
    {
        paintbench::BareFrame frame;
        frame.paint(0);
    }
    std::puts("ready");
    std::fflush(stdout);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    return 0;
}

// ---- the parent --------------------------------------------------------------

std::string self;

// Runs this program in `mode` and reads its "name value" lines.
std::map<std::string, double> child(const std::vector<std::string> &arguments)
{
    std::string command = self;
    for (const auto &a : arguments) command += " '" + a + "'";
    std::map<std::string, double> figures;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return figures;
    char name[128];
    double value;
    while (std::fscanf(pipe, "%127s %lf", name, &value) == 2) figures[name] = value;
    pclose(pipe);
    return figures;
}

// Spawns `args` with DISPLAY and ZEL_HAND_TRACKING removed, the given extra
// environment and standard error discarded; -1 on failure.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnvironment, int outFd = -1)
{
    return zel::test::spawn(args, {.out = {.fd = outFd},
                                   .err = {.path = "/dev/null"},
                                   .environment = zel::test::environmentWith({"DISPLAY", "ZEL_HAND_TRACKING"},
                                                                             extraEnvironment)});
}

// Seconds from spawning composition-app (headless, no frames) to the first
// canvas reported on its telemetry; 0 on failure.
double appStart(void *zmq)
{
    const zel::test::TemporaryFolder folder("zel-paintbench");
    if (folder.path().empty()) return 0;
    const std::string control = folder.ipc("control");
    const std::string telemetry = folder.ipc("telemetry");
    void *subscriber = zel::test::openSubscriber(zmq, telemetry);
    const auto start = Clock::now();
    pid_t pid = spawn({ZEL_APP_PATH, "--zel-control=" + control, "--zel-telemetry=" + telemetry},
                      {"ZEL_HAND_TRACKING=none"});
    double result = 0;
    while (pid > 0 && seconds(Clock::now() - start) < 60) {
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 100) <= 0) continue;
        const zel::test::Frames parts = zel::test::receiveAll(subscriber);
        const int type = parts.empty() ? -1 : zel::test::intOf(parts[0], -1);
        if (type == 2 && parts.size() > 1 && zel::test::textOf(parts[1]) == kRenderLayers) {
            result = seconds(Clock::now() - start);
            break;
        }
    }
    if (pid > 0) {
        // With a runner connected, a quit only asks the runner: stop it
        // through the control link (stop, no time-out), killing it if that fails.
        if (!zel::test::requestStop(zmq, control, 30000)) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    zmq_close(subscriber);
    return result;
}

// Seconds from spawning the bare start to its "ready"; 0 on failure.
double bareStartTime()
{
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const auto start = Clock::now();
    pid_t pid = spawn({self, "--bare-start"}, {}, fds[1]);
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    const double result = n > 0 && std::strncmp(buffer, "ready", 5) == 0 ? seconds(Clock::now() - start) : 0;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return result;
}

// Bare painted frames per second and the median frame time (seconds).
std::pair<double, double> bareFrames(double duration)
{
    ZelGlContext context = ZelGlContext_use();
    std::pair<double, double> result;
    {
        zel::gl::Current current(context);
        paintbench::BareFrame frame;
        frame.paint(0);  // warm-up
        std::vector<double> times;
        float x = -0.8f;
        const auto start = Clock::now();
        while (seconds(Clock::now() - start) < duration) {
            const auto t = Clock::now();
            frame.paint(x);
            times.push_back(seconds(Clock::now() - t));
            x = x > 0.8f ? -0.8f : x + 0.01f;
        }
        result = {times.size() / seconds(Clock::now() - start), percentile(times, 0.5)};
    }
    ZelGlContext_disuse(context);
    return result;
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace

int main(int argc, char **argv)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv[0];
    if (argc > 1 && std::strcmp(argv[1], "--bare-start") == 0) return bareStart();
    if (argc > 3 && std::strcmp(argv[1], "--run") == 0) return runComposition(argv[2], std::atof(argv[3]));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double duration = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int many = argc > 2 ? std::atoi(argv[2]) : 20000;
    unsetenv("DISPLAY");
    std::printf("painting_bench: %.0f s per measurement, headless (llvmpipe); absolute figures are noise on a "
                "shared machine, read the ratios\n",
                duration);

    // (d) first, before this process has a GL context of its own.
    void *zmq = zmq_ctx_new();
    std::vector<double> app, bare;
    for (int i = 0; i < 3; ++i) {
        app.push_back(appStart(zmq));
        bare.push_back(bareStartTime());
    }
    zmq_ctx_term(zmq);

    const auto [bareRate, bareFrame] = bareFrames(duration);
    std::printf("%-52s %10.1f frames/s (%.2f ms each)\n", "bare GL painted frame (colour, mask, two layers)", bareRate,
                bareFrame * 1e3);

    auto fast = child({"--run", "fast", std::to_string(duration)});
    std::printf("%-52s ours %8.1f frames/s   bare GL %8.1f frames/s   ours/bare %.2f\n",
                "(a) frames painted per second (replay, fast)", fast["painted_per_second"], bareRate,
                fast["painted_per_second"] / bareRate);

    auto timed = child({"--run", "timed", std::to_string(duration)});
    std::printf("%-52s median %7.2f ms   p99 %7.2f ms   bare GL frame %6.2f ms   median/bare %.2f  p99/bare %.2f  "
                "(%.0f samples)\n",
                "(b) frame accepted -> new canvas (115 frames/s)", timed["latency_median"] * 1e3,
                timed["latency_p99"] * 1e3, bareFrame * 1e3, timed["latency_median"] / bareFrame,
                timed["latency_p99"] / bareFrame, timed["latency_samples"]);
    const double arrived = timed["accepted"] + timed["dropped"];
    std::printf("%-52s %6.0f of %6.0f (%.1f%%) at %.1f frames/s arriving   bare GL frame / frame interval %.2f\n",
                "(c) frames dropped (115 frames/s)", timed["dropped"], arrived,
                arrived > 0 ? 100 * timed["dropped"] / arrived : 0, timed["arrived_per_second"],
                bareFrame * timed["arrived_per_second"]);

    std::printf("%-52s ours %7.0f ms   bare EGL start %7.0f ms   ours/bare %.2f  (median of 3; ours %s, bare %s)\n",
                "(d) process start -> first canvas", median(app) * 1e3, median(bare) * 1e3, median(app) / median(bare),
                [&] {
                    static std::string s;
                    for (double v : app) s += std::to_string(static_cast<int>(v * 1e3)) + " ";
                    return s.c_str();
                }(),
                [&] {
                    static std::string s;
                    for (double v : bare) s += std::to_string(static_cast<int>(v * 1e3)) + " ";
                    return s.c_str();
                }());

    auto memory = child({"--run", "memory", std::to_string(many)});
    std::printf("%-52s after 1000: %8.0f kB %7.0f live   after %.0f: %8.0f kB %7.0f live   ratio %.3f / %.3f\n",
                "(e) resident memory and heap live count (fast)", memory["rss_1000"], memory["live_1000"],
                memory["many"], memory["rss_many"], memory["live_many"],
                memory["rss_1000"] > 0 ? memory["rss_many"] / memory["rss_1000"] : 0,
                memory["live_1000"] > 0 ? memory["live_many"] / memory["live_1000"] : 0);
    return 0;
}
