// What recording costs a 1024 x 768 OpenGL window: the draw thread's time per
// frame (draw callback, read-back and swap) while recording beside the same
// without recording, in the same run, and the frames the recorder drops while
// the window redraws at 30 and at 60 frames per second.
//
// Needs an X display (for instance: Xvfb :72 -screen 0 1920x1200x24 & and
// DISPLAY=:72). The window is drawn at the display's refresh rate (60 Hz when
// unknown); the 30 frames/s case asks for a redraw every 1/30 s.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gl/ZelGl.h"
#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowOpenGl.h"

namespace {

constexpr double kSeconds = 5.0;
std::atomic<ZelWindowOpenGl> gWindow{nullptr};
std::atomic<unsigned> gDraws{0};
std::atomic<bool> gRedrawEachFrame{true};
int gWidth = 1024, gHeight = 768;

void onResize(ZelGlContext, void *, unsigned w, unsigned h)
{
    gWidth = static_cast<int>(w);
    gHeight = static_cast<int>(h);
}

// A changing picture: a background hue and a block moving across it.
void onDraw(ZelGlContext, void *)
{
    unsigned n = gDraws++;
    float phase = static_cast<float>(n % 120) / 120.0f;
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.5f + 0.5f * std::sin(6.2832f * phase), 0.3f, 0.5f - 0.5f * std::sin(6.2832f * phase), 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<int>(phase * (gWidth - 200)), gHeight / 3, 200, 200);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (gRedrawEachFrame.load())
        ZelWindowOpenGl_redraw(gWindow.load());
}

struct Phase {
    unsigned draws = 0;
    double drawSecondsPerFrame = 0;
    ZelWindowRecorder::Stats stats;
};

// Runs the window for kSeconds at `fps` (60: every refresh), recording to
// `path` when it is not empty.
Phase runPhase(ZelWindowOpenGl window, int fps, const std::string &path)
{
    gRedrawEachFrame = fps >= 60;
    std::atomic<bool> pacing{fps < 60};
    std::thread pacer;
    if (pacing)
        pacer = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            while (pacing.load()) {
                ZelWindowOpenGl_redraw(window);
                next += std::chrono::microseconds(1000000 / fps);
                std::this_thread::sleep_until(next);
            }
        });
    ZelWindowOpenGl_redraw(window);
    zel::platform::runLoopRunFor(0.5);  // settle
    if (!path.empty() && !zel::window::windowStartRecording(window, path))
        std::fprintf(stderr, "recording could not start\n");
    unsigned draws = gDraws.load();
    double drawSeconds = zel::window::windowDrawSeconds(window);
    zel::platform::runLoopRunFor(kSeconds);
    Phase phase;
    phase.draws = gDraws.load() - draws;
    phase.drawSecondsPerFrame =
        phase.draws ? (zel::window::windowDrawSeconds(window) - drawSeconds) / phase.draws : 0;
    if (!path.empty())
        phase.stats = zel::window::windowStopRecording(window);
    pacing = false;
    if (pacer.joinable())
        pacer.join();
    return phase;
}

void printRecording(const char *name, const Phase &p)
{
    unsigned offered = p.stats.handedOff + p.stats.dropped;
    std::printf("%s: drawn %u (%.1f/s), in movie %u, dropped %u = %.2f %%\n", name, p.draws, p.draws / kSeconds,
                p.stats.appended, p.stats.dropped, offered ? 100.0 * p.stats.dropped / offered : 0.0);
    if (p.stats.appended)
        std::printf("    per frame: read-back on the draw thread %.3f ms, on the recorder's queue %.3f ms\n",
                    1000 * p.stats.totalSyncTime / p.stats.appended, 1000 * p.stats.totalAsyncTime / p.stats.appended);
}

}  // namespace

int main()
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "recorder_bench needs an X display (e.g. Xvfb :72 & DISPLAY=:72 recorder_bench)\n");
        return 1;
    }
    zel::platform::markMainThread();
    ZelHeap_init();
    ZelWindowApplication_init();
    ZelWindowOpenGl window = ZelWindowOpenGl_make(false, nullptr, onResize, onDraw, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    ZelRetain(window);
    gWindow = window;
    ZelWindowOpenGl_enableTriggers(window, nullptr);
    std::string path = "/tmp/recorder-bench-" + std::to_string(getpid()) + ".mov";

    Phase bare60 = runPhase(window, 60, "");
    Phase recorded60 = runPhase(window, 60, path);
    Phase bare30 = runPhase(window, 30, "");
    Phase recorded30 = runPhase(window, 30, path);
    std::remove(path.c_str());

    std::printf("%dx%d window, %.0f s per phase, display refresh %.0f Hz\n", gWidth, gHeight, kSeconds,
                zel::window::displayRefreshRate());
    std::printf("draw thread per frame at 60/s: recording %.3f ms, not recording %.3f ms, ratio %.2f\n",
                1000 * recorded60.drawSecondsPerFrame, 1000 * bare60.drawSecondsPerFrame,
                bare60.drawSecondsPerFrame > 0 ? recorded60.drawSecondsPerFrame / bare60.drawSecondsPerFrame : 0.0);
    std::printf("draw thread per frame at 30/s: recording %.3f ms, not recording %.3f ms, ratio %.2f\n",
                1000 * recorded30.drawSecondsPerFrame, 1000 * bare30.drawSecondsPerFrame,
                bare30.drawSecondsPerFrame > 0 ? recorded30.drawSecondsPerFrame / bare30.drawSecondsPerFrame : 0.0);
    std::printf("frames drawn without recording: %u at 60/s, %u at 30/s\n", bare60.draws, bare30.draws);
    printRecording("recording at 30/s", recorded30);
    printRecording("recording at 60/s", recorded60);
    gWindow = nullptr;
    ZelWindowOpenGl_disableTriggers(window);
    ZelRelease(window);
    return 0;
}
