// render RECORDING.jsonl OUT.mov [--fps N] [--quiet]: a hand-tracking
// recording rendered through the painting, headless, into a movie, every frame
// of the recording exactly once. The two stages overlap: the lock-step driver
// (RenderDriver.h) has the composition paint the next frame while the encoder
// (RenderEncoder.h) encodes the canvas before it on a thread of its own.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Commands.h"
#include "RenderDriver.h"
#include "RenderEncoder.h"
#include "RenderProgress.h"
#include "RenderRecording.h"
#include "platform/shm/ZelShmSurface.h"
#include "window/MovieWriter.h"

namespace fs = std::filesystem;

namespace ctl {

namespace {

// The signal that asked render to stop (0: none).
volatile sig_atomic_t interruptedBy = 0;
void onInterrupt(int number) { interruptedBy = number; }

// The movie is written under a temporary name beside OUT and renamed at the
// end: OUT is never left half written. Removed unless kept.
class TemporaryMovie {
public:
    explicit TemporaryMovie(fs::path path) : path_(std::move(path)) {}
    ~TemporaryMovie()
    {
        if (!kept_) std::remove(path_.c_str());
    }
    const fs::path &path() const { return path_; }
    bool keepAs(const fs::path &final, std::string *problem)
    {
        if (std::rename(path_.c_str(), final.c_str()) != 0) {
            *problem = "cannot rename the finished movie to '" + final.string() + "': " + std::strerror(errno);
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    fs::path path_;
    bool kept_ = false;
};

void complain(const std::string &message) { std::fprintf(stderr, "composition-ctl: %s\n", message.c_str()); }

int renderFrames(void *context, const Options &o, const std::vector<render::RecordedFrame> &frames,
                 const std::vector<int64_t> &times, const fs::path &output, TemporaryMovie &movie)
{
    using Outcome = render::LockStepDriver::Outcome;
    render::DriverSettings settings;
    settings.program = o.program.value_or(defaultProgram());
    settings.programArgs = o.programArgs;
    settings.wait = o.wait;
    settings.interrupted = &interruptedBy;
    render::LockStepDriver driver(context, settings);
    render::MovieEncoder encoder(movie.path().string());
    render::ProgressBar progress(frames.size(), !o.quiet && isatty(STDERR_FILENO));

    std::string problem;
    Outcome outcome = driver.start(&problem);
    const auto startedAt = std::chrono::steady_clock::now();
    if (outcome == Outcome::Done) {
        progress.start();
        size_t painted = 0;
        for (size_t i = 0; i < frames.size() && outcome == Outcome::Done; ++i) {
            zel::shm::Surface *canvas = nullptr;
            outcome = driver.paint(frames[i], &canvas, &problem);
            if (outcome != Outcome::Done) break;
            if (!encoder.add(canvas, times[i])) break;  // the encoder failed: finish says why
            progress.update(++painted);
        }
    }
    if (outcome == Outcome::Failed) {
        progress.finish();
        complain(problem);
        std::string ignored;
        driver.stop(&ignored);  // cleanly when it still answers
        return 1;
    }
    // The movie is finished (the rate counts up to here), then the
    // composition stopped.
    std::string encodeProblem;
    const bool encoded = encoder.finish(&encodeProblem);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    progress.finish();
    std::string stopProblem;
    const int appStatus = driver.stop(&stopProblem);
    const size_t written = encoder.written();
    const bool interrupted = outcome == Outcome::Interrupted;
    // Interrupted by a signal to composition-ctl (128 + its number, as a
    // shell reports it), or by the composition's own stop request (1).
    const int interruptedStatus = interruptedBy ? 128 + interruptedBy : 1;
    if (interrupted && appStatus < 0 && !stopProblem.empty()) complain(stopProblem);
    if (!encoded) {
        if (interrupted && written == 0) {
            complain("interrupted before the first frame was painted; no movie written");
            return interruptedStatus;
        }
        complain(encodeProblem);
        return 1;
    }
    if (!movie.keepAs(output, &problem)) {
        complain(problem);
        return 1;
    }
    const size_t total = frames.size();
    std::printf("%s %zu/%zu frames to %s in %.2f s (%.1f frames/s), %zu dropped, %zu sent again after meeting a "
                "busy graph\n",
                interrupted ? "interrupted: rendered" : "rendered", written, total, output.c_str(), seconds,
                seconds > 0 ? written / seconds : 0.0, interrupted ? 0 : total - written, driver.resent());
    std::fflush(stdout);
    if (driver.telemetryGaps())
        complain("telemetry missed " + std::to_string(driver.telemetryGaps()) +
                 " signals of painted frames; render found them otherwise");
    if (interrupted) {
        if (!interruptedBy) complain("the composition asked to stop; the movie has the frames painted before");
        return interruptedStatus;
    }
    if (appStatus != 0) {
        complain("the movie is complete, but " +
                 (appStatus < 0 ? stopProblem : "the composition exited with status " + std::to_string(appStatus)));
        return 1;
    }
    return 0;
}

}  // namespace

int renderMovie(void *context, const Options &o)
{
    const std::string recordingPath = o.positional[0];
    const fs::path output = o.positional[1];

    std::string problem;
    std::optional<std::vector<render::RecordedFrame>> frames = render::readRecording(recordingPath, &problem);
    if (!frames) fail(problem);
    std::optional<std::vector<int64_t>> times =
        render::presentationTimes(*frames, o.fps, zel::window::MovieWriter::kTicksPerSecond, &problem);
    if (!times) fail(problem);

    // Can the movie be written? A temporary file beside it says so before
    // anything starts.
    std::error_code error;
    if (fs::is_directory(output, error)) fail("cannot write the movie '" + output.string() + "': it is a folder");
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    TemporaryMovie movie(folder / ("." + output.filename().string() + ".render-" + std::to_string(getpid()) + ".part"));
    const int probe = ::open(movie.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (probe < 0)
        fail("cannot write the movie '" + output.string() + "': " + std::strerror(errno) +
             " (check that its folder exists and is writable)");
    ::close(probe);

    struct sigaction action = {};
    action.sa_handler = onInterrupt;  // no SA_RESTART: waits wake up
    // The terminal closing (SIGHUP) and Ctrl-\ (SIGQUIT) end a render as
    // Ctrl-C does: the composition stopped, nothing temporary left behind.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
    // From here on every way out goes through the destructors below (the
    // composition ended, its links removed, the temporary movie removed
    // unless kept): no fail(), which would skip them.
    return renderFrames(context, o, *frames, *times, output, movie);
}

}  // namespace ctl
