// composition-ctl render beside its two stages, each measured alone in the
// same run:
//   (a) the painting's ",fast" replay: composition-app headless, replaying the
//       recording as fast as each frame is painted (telemetry connected, as
//       under render), frames painted per second;
//   (b) encoding the same number of 1024x768 frames with the movie writer on
//       one thread (the render's own pictures, decoded back to RGBA
//       beforehand; only setPixels, append and finish are timed);
//   (c) render itself (its own figure: from the first frame sent to the movie
//       finished), frames per second and its ratio to the slower of (a) and
//       (b): at 1.0 the stages overlap perfectly, at 0.5 they run one after
//       the other. Also the frames dropped and the movie's size;
//   (d) what render adds to each painted frame: reading the held canvas
//       through its interprocess form (the composition draws it into a
//       shared-memory surface), alone, on an idle composition. A port read
//       holds its node, and the hold node is one every frame's event claims,
//       so the read cannot overlap the next frame's painting: one over
//       (1/(a) + 1/(d)) bounds what a lock-step render can reach.
// Each figure is the median of --runs runs (default 3). The load average is
// printed before and after: on a busy machine the figures mean little.
//   render_bench [--runs N] [RECORDING.jsonl...]
// Default recording: pinch, grab and wave one after the other (792 frames).
extern "C" {
#include <libswscale/swscale.h>
}
#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "RenderRecording.h"
#include "RenderTelemetry.h"
#include "RunnerLinks.h"
#include "platform/shm/ZelShmSurface.h"
#include "tests/support/MovieDecoder.h"
#include "window/MovieWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " (1, 5, 15 min)";
}

// (a) The fast replay alone: frames painted per second, from the first
// frame's arrival to the canvas of the last one (`lastId`) held. The replay
// paints every frame once (it sends a frame again when it met a busy graph).
double fastReplay(const std::string &recording, size_t frames, int64_t lastId, const fs::path &folder)
{
    const std::string control = "ipc://" + (folder / "control").string();
    const std::string telemetry = "ipc://" + (folder / "telemetry").string();
    void *context = zmq_ctx_new();
    // Subscribed before the program starts, nothing dropped on this side.
    void *subscriber = zmq_socket(context, ZMQ_SUB);
    int zero = 0;
    zmq_setsockopt(subscriber, ZMQ_RCVHWM, &zero, sizeof zero);
    zmq_setsockopt(subscriber, ZMQ_LINGER, &zero, sizeof zero);
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    zmq_connect(subscriber, telemetry.c_str());
    std::string problem;
    const pid_t app = ctl::startPrivateProgram(
        ZEL_APP_PATH, {"--zel-control=" + control, "--zel-telemetry=" + telemetry, "--zel-pause"}, {"DISPLAY"},
        {"ZEL_HAND_TRACKING=replay:" + recording + ",fast"}, (folder / "app.log").string(), &problem);
    if (app < 0) {
        std::fprintf(stderr, "render_bench: %s\n", problem.c_str());
        std::exit(1);
    }
    ctl::render::PaintSignals signals;
    bool linked = false, lastArrived = false, done = false;
    Clock::time_point first, last;
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!done && Clock::now() < deadline) {
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 100) <= 0) continue;
        const ctl::render::PaintSignal signal = signals.read(ctl::receiveMessage(subscriber));
        using Kind = ctl::render::PaintSignal::Kind;
        if (signal.kind == Kind::Statistics && !linked) {
            linked = true;  // the link is up: start the composition
            ctl::tryRequest(context, control, 30, 2, {}, &problem);
        } else if (signal.kind == Kind::Arrived) {
            if (first == Clock::time_point()) first = Clock::now();
            lastArrived = signal.frameId == lastId;
        } else if (signal.kind == Kind::CanvasHeld && lastArrived) {
            last = Clock::now();
            done = true;
        }
    }
    ctl::tryRequest(context, control, 30, 0, {ctl::Frame::ofInt(5)}, &problem);
    int status = 0;
    waitpid(app, &status, 0);
    zmq_close(subscriber);
    zmq_ctx_term(context);
    if (!done) {
        std::fprintf(stderr, "render_bench: the fast replay did not paint its last frame within 10 minutes\n");
        return 0;
    }
    return frames / seconds(last - first);
}

// (b) Encoding alone: the movie's pictures as RGBA rows bottom first (as the
// composition shares its canvas), encoded on this thread.
double encodeAlone(const zel::test::DecodedMovie &movie, const fs::path &output)
{
    const int width = movie.width, height = movie.height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    SwsContext *toRgba = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGBA,
                                        SWS_POINT, nullptr, nullptr, nullptr);
    zel::window::MovieWriter::OpenFailure failure;
    std::string error;
    auto writer = zel::window::MovieWriter::open(output, width, height, failure, error,
                                                 zel::window::MovieWriter::PixelOrder::RGBA);
    if (!writer || !toRgba) {
        std::fprintf(stderr, "render_bench: cannot encode: %s\n", error.c_str());
        return 0;
    }
    std::vector<uint8_t> rgba(rowBytes * height);
    double timed = 0;
    for (size_t i = 0; i < movie.frames.size(); ++i) {
        const auto *planes = reinterpret_cast<const uint8_t *>(movie.frames[i].planes.data());
        const uint8_t *source[3] = {planes, planes + width * height, planes + width * height * 5 / 4};
        const int sourceStrides[3] = {width, width / 2, width / 2};
        // Bottom row first: write the top row last.
        uint8_t *target[1] = {rgba.data() + rowBytes * (height - 1)};
        const int targetStride[1] = {-static_cast<int>(rowBytes)};
        sws_scale(toRgba, source, sourceStrides, 0, height, target, targetStride);
        const auto start = Clock::now();
        int code = 0;
        writer->setPixels(rgba.data() + rowBytes * (height - 1), -static_cast<ptrdiff_t>(rowBytes), code);
        writer->append(movie.frames[i].pts, error);
        timed += seconds(Clock::now() - start);
    }
    const auto start = Clock::now();
    writer->finish(error);
    timed += seconds(Clock::now() - start);
    sws_freeContext(toRgba);
    return movie.frames.size() / timed;
}

// (d) Reading the held canvas through its interprocess form, `count` times,
// from a composition that paints nothing meanwhile; reads per second.
double canvasReads(size_t count, const fs::path &folder)
{
    const std::string control = "ipc://" + (folder / "control").string();
    const std::string telemetry = "ipc://" + (folder / "telemetry").string();
    void *context = zmq_ctx_new();
    std::string problem;
    const pid_t app =
        ctl::startPrivateProgram(ZEL_APP_PATH, {"--zel-control=" + control, "--zel-telemetry=" + telemetry},
                                 {"DISPLAY"}, {"ZEL_HAND_TRACKING=none"}, (folder / "app.log").string(), &problem);
    if (app < 0) {
        std::fprintf(stderr, "render_bench: %s\n", problem.c_str());
        std::exit(1);
    }
    double rate = 0;
    {
        ctl::Requester requester(context, control);
        const std::vector<ctl::Frame> read = {ctl::Frame::ofBool(true),
                                              ctl::Frame::ofText(ctl::render::kHeldCanvasPort)};
        // The first read waits for the start event's canvas.
        auto first = requester.request(4, read, 60, &problem);
        auto take = [&](const std::optional<std::vector<ctl::Frame>> &reply) {
            if (!reply || reply->empty() || !reply->front().text()) return false;
            json_object *json = json_tokener_parse(reply->front().text()->c_str());
            json_object *id = nullptr;
            const bool has = json_object_object_get_ex(json, "ioSurface", &id);
            zel::shm::Surface *surface =
                has ? zel::shm::open(static_cast<uint32_t>(json_object_get_int64(id))) : nullptr;
            json_object_put(json);
            if (!surface) return false;
            zel::shm::signalRead(surface);
            zel::shm::close(surface);
            return true;
        };
        if (take(first)) {
            const auto start = Clock::now();
            size_t done = 0;
            while (done < count && take(requester.request(4, read, 30, &problem))) ++done;
            rate = done == count ? count / seconds(Clock::now() - start) : 0;
        }
        requester.request(0, {ctl::Frame::ofInt(5)}, 30, &problem);
    }
    int status = 0;
    waitpid(app, &status, 0);
    zmq_ctx_term(context);
    if (rate == 0) std::fprintf(stderr, "render_bench: the canvas could not be read: %s\n", problem.c_str());
    return rate;
}

struct RenderRun {
    double rate = 0;
    size_t written = 0;
    std::string line;
};

// (c) composition-ctl render itself, its own figure from its summary line.
RenderRun renderOnce(const std::string &recording, const fs::path &output)
{
    const std::string command = std::string("'") + ZEL_CTL_PATH + "' render '" + recording + "' '" +
                                output.string() + "' --quiet --program '" + ZEL_APP_PATH + "' 2>&1";
    RenderRun run;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[1024];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) run.line += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    size_t total = 0;
    double secs = 0;
    const size_t at = run.line.find("rendered ");
    if (status != 0 || at == std::string::npos ||
        std::sscanf(run.line.c_str() + at, "rendered %zu/%zu frames to %*s in %lf s (%lf frames/s)", &run.written,
                    &total, &secs, &run.rate) != 4) {
        std::fprintf(stderr, "render_bench: render failed: %s\n", run.line.c_str());
        std::exit(1);
    }
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else parts.push_back(argv[i]);
    }
    if (parts.empty())
        for (const char *name : {"pinch", "grab", "wave"})
            parts.push_back(std::string(ZEL_LEAP_RECORDINGS) + "/" + name + ".jsonl");

    char pattern[] = "/tmp/zel-render-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    // One recording of the parts one after the other (recorded in that order:
    // their timestamps ascend).
    const std::string recording = (folder / "recording.jsonl").string();
    size_t frames = 0;
    {
        std::ofstream out(recording);
        for (const auto &part : parts) {
            std::ifstream in(part);
            for (std::string line; std::getline(in, line);)
                if (line.find_first_not_of(" \t\r") != std::string::npos) {
                    out << line << "\n";
                    ++frames;
                }
        }
    }
    std::string problem;
    const auto read = ctl::render::readRecording(recording, &problem);
    if (!read || read->size() != frames) {
        std::fprintf(stderr, "render_bench: %s\n",
                     problem.empty() ? "not a recording of frames only" : problem.c_str());
        return 1;
    }
    const int64_t lastId = read->back().id;
    std::printf("render_bench: %zu frames (%zu recordings), median of %d runs; load average %s\n", frames,
                parts.size(), runs, loadAverage().c_str());
    std::fflush(stdout);

    std::vector<double> renderRates, replayRates, encodeRates, readRates;
    RenderRun last;
    for (int run = 0; run < runs; ++run) {
        last = renderOnce(recording, folder / "render.mov");
        renderRates.push_back(last.rate);
        const fs::path replayFolder = folder / ("replay-" + std::to_string(run));
        fs::create_directories(replayFolder);
        replayRates.push_back(fastReplay(recording, frames, lastId, replayFolder));
        const fs::path readFolder = folder / ("reads-" + std::to_string(run));
        fs::create_directories(readFolder);
        readRates.push_back(canvasReads(frames, readFolder));
    }
    const zel::test::DecodedMovie movie = zel::test::decodeMovie((folder / "render.mov").string());
    if (!movie.error.empty() || movie.frames.empty()) {
        std::fprintf(stderr, "render_bench: cannot read the rendered movie: %s\n", movie.error.c_str());
        return 1;
    }
    for (int run = 0; run < runs; ++run) encodeRates.push_back(encodeAlone(movie, folder / "encoded.mov"));

    const double render = median(renderRates), replay = median(replayRates), encode = median(encodeRates),
                 reads = median(readRates);
    const double bound = replay > 0 && reads > 0 ? 1 / (1 / replay + 1 / reads) : 0;
    const double slower = std::min(replay, encode);
    const auto bytes = fs::file_size(folder / "render.mov");
    std::printf("(a) the painting's fast replay alone            %8.1f frames/s\n", replay);
    std::printf("(b) encoding %dx%d frames alone (one thread) %8.1f frames/s\n", movie.width, movie.height, encode);
    std::printf("(c) render, both stages overlapped              %8.1f frames/s  = %.2f of the slower stage (goal: "
                ">= 0.80)\n",
                render, slower > 0 ? render / slower : 0);
    std::printf("(d) reading the held canvas alone (interprocess) %8.1f reads/s; lock-step bound 1/(1/a + 1/d) = "
                "%.1f frames/s, render = %.2f of it\n",
                reads, bound, bound > 0 ? render / bound : 0);
    std::printf("    frames dropped: %zu (movie frames %zu of %zu)\n", frames - movie.frames.size(),
                movie.frames.size(), frames);
    std::printf("    movie: %.1f KiB, %.0f bytes a frame, %.2f s long\n", bytes / 1024.0,
                static_cast<double>(bytes) / movie.frames.size(),
                movie.frames.back().seconds(movie.timeBase));
    std::printf("    runs (render, replay, encode, reads per second):");
    for (int run = 0; run < runs; ++run)
        std::printf(" [%.1f %.1f %.1f %.1f]", renderRates[run], replayRates[run], encodeRates[run], readRates[run]);
    std::printf("\nrender_bench: load average %s\n", loadAverage().c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
