// Display refresh pacing and the Render Image to Window node without any
// display: the composition must run (and pace its frames) headless.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "heap/ZelHeap.h"
#include "node/WindowNodes.h"
#include "platform/RunLoop.h"
#include "window/ZelDisplayRefresh.h"
#include "window/Licenses.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowOpenGl.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<double> times;
    void add(double t)
    {
        std::lock_guard lock(mutex);
        times.push_back(t);
    }
    std::vector<double> copy()
    {
        std::lock_guard lock(mutex);
        return times;
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
};
Recorder gTimes;
void recordTime(ZelReal t) { gTimes.add(t); }

std::atomic<int> gContextCalls{0};
std::atomic<void *> gContextSeen{nullptr};
void recordContext(void *context, ZelReal)
{
    gContextSeen = context;
    ++gContextCalls;
}

void waitForCalls(size_t count)
{
    // Generous limit: only keeps a broken build from hanging.
    for (int i = 0; i < 1000 && gTimes.size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A new block, retained and enabled, recording its times in gTimes (cleared
// first), once it has fired `calls` times (or the wait has given up).
ZelDisplayRefresh startRecordingRefresh(size_t calls)
{
    gTimes.times.clear();
    ZelDisplayRefresh refresh = ZelDisplayRefresh_make(nullptr);
    ZelRetain(refresh);
    ZelDisplayRefresh_enableTriggers(refresh, recordTime, nullptr);
    waitForCalls(calls);
    return refresh;
}

// Every time falls on a refresh of the pacing rate, after the previous one.
void expectOnRefreshes(const std::vector<double> &times, size_t from = 1)
{
    double period = 1.0 / zel::window::displayRefreshRate();
    for (size_t i = from; i < times.size(); ++i) {
        double steps = (times[i] - times[i - 1]) / period;
        EXPECT_GE(steps, 0.999) << "at " << i;
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << "at " << i;
    }
}

class DisplayRefreshTest : public testing::Test {
protected:
    void SetUp() override
    {
        gTimes.times.clear();
        gContextCalls = 0;
        refresh = ZelDisplayRefresh_make(this);
        ZelRetain(refresh);
    }
    void TearDown() override { ZelRelease(refresh); }
    ZelDisplayRefresh refresh = nullptr;
};

TEST_F(DisplayRefreshTest, TimesStartAtZeroAndStepByTheRefreshPeriod)
{
    EXPECT_EQ(zel::window::displayRefreshRate(), 60.0) << "60 Hz without a display";
    ZelDisplayRefresh_enableTriggers(refresh, recordTime, recordContext);
    waitForCalls(6);
    ZelDisplayRefresh_disableTriggers(refresh);
    std::vector<double> times = gTimes.copy();
    ASSERT_GE(times.size(), 6u);
    EXPECT_EQ(times.front(), 0.0);
    expectOnRefreshes(times);
    EXPECT_EQ(gContextCalls.load(), static_cast<int>(times.size())) << "the untimed callback follows each refresh";
    EXPECT_EQ(gContextSeen.load(), this);
}

TEST_F(DisplayRefreshTest, ReenablingContinuesFromTheFirstRefresh)
{
    ZelDisplayRefresh_enableTriggers(refresh, recordTime, nullptr);
    waitForCalls(2);
    ZelDisplayRefresh_disableTriggers(refresh);
    double last = gTimes.copy().back();
    auto pausedAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t before = gTimes.size();
    ZelDisplayRefresh_enableTriggers(refresh, recordTime, nullptr);
    waitForCalls(before + 1);
    ZelDisplayRefresh_disableTriggers(refresh);
    double paused = std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
    double next = gTimes.copy()[before];
    EXPECT_GE(next, last + 0.29) << "not restarted at 0";
    EXPECT_LE(next, last + paused + 0.05);
}

std::atomic<bool> gInside{false};
void slowCallback(ZelReal)
{
    gInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gInside = false;
    gTimes.add(0);
}

TEST_F(DisplayRefreshTest, DisableWaitsForARunningCallbackAndStopsThem)
{
    ZelDisplayRefresh_enableTriggers(refresh, slowCallback, nullptr);
    for (int i = 0; i < 1000 && !gInside; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(gInside.load());
    ZelDisplayRefresh_disableTriggers(refresh);
    EXPECT_FALSE(gInside.load()) << "disable returned while a callback was running";
    size_t count = gTimes.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gTimes.size(), count);
}

TEST_F(DisplayRefreshTest, DisableBeforeEnableAndEnableWithoutCallbacksAreHarmless)
{
    ZelDisplayRefresh_disableTriggers(refresh);
    ZelDisplayRefresh_enableTriggers(refresh, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZelDisplayRefresh_disableTriggers(refresh);
    ZelDisplayRefresh_disableTriggers(refresh);
    ZelDisplayRefresh_disableTriggers(nullptr);
    ZelDisplayRefresh_enableTriggers(nullptr, recordTime, nullptr);
    EXPECT_EQ(gTimes.size(), 0u);
}

std::thread failToStart(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
}

// When the pacing thread cannot be made (the process's thread limit, say),
// enabling a block neither throws nor ends the process: the block stays
// silent, the failure is logged once, and a later enable starts the thread.
TEST_F(DisplayRefreshTest, AThreadThatCannotStartLeavesTheBlockSilentAndLogsOnce)
{
    ZelDisplayRefresh other = ZelDisplayRefresh_make(nullptr);
    ZelRetain(other);
    zel::window::RefreshThreadStarter ordinary = zel::window::setRefreshThreadStarter(failToStart);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(ZelDisplayRefresh_enableTriggers(refresh, recordTime, recordContext));
    EXPECT_NO_THROW(ZelDisplayRefresh_enableTriggers(other, recordTime, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gTimes.size(), 0u) << "no refresh without a thread";
    size_t told = 0;
    for (size_t at = log.find("display refresh thread"); at != std::string::npos;
         at = log.find("display refresh thread", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << log;
    ZelDisplayRefresh_disableTriggers(other);
    ZelDisplayRefresh_disableTriggers(refresh);

    zel::window::setRefreshThreadStarter(ordinary);
    ZelDisplayRefresh_enableTriggers(refresh, recordTime, nullptr);
    waitForCalls(2);
    ZelDisplayRefresh_disableTriggers(refresh);
    EXPECT_GE(gTimes.size(), 2u) << "enabled again, the block is paced";
    ZelRelease(other);
}

TEST(DisplayRefreshRelease, ReleasingAnEnabledBlockStopsIt)
{
    ZelDisplayRefresh refresh = startRecordingRefresh(1);
    ZelRelease(refresh);
    size_t count = gTimes.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gTimes.size(), count);
}

// A process that exits with a block still enabled: from the pacer's exit
// handler on, no callback runs (the code it calls may be half destroyed by
// then) and the pacing thread is ended and joined, so the exit neither hangs
// nor leaves a thread behind.
std::atomic<int> gExitCalls{0};
void countExitCall(ZelReal) { ++gExitCalls; }
void failOnCallsAfterThePacerStopped()
{
    // Registered before the pacer's first thread started, so it runs after
    // the pacer's own exit handler.
    const int calls = gExitCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 6 refreshes at 60 Hz
    if (gExitCalls.load() != calls)
        std::_Exit(3);
}

TEST(DisplayRefreshExit, ExitingWithAnEnabledBlockStopsItsCallbacksAndEndsThePacingThread)
{
    // A child process started afresh, so that the pacer starts in it after
    // the check above is registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(failOnCallsAfterThePacerStopped);
            ZelDisplayRefresh refresh = ZelDisplayRefresh_make(nullptr);
            ZelRetain(refresh);
            ZelDisplayRefresh_enableTriggers(refresh, countExitCall, nullptr);
            for (int i = 0; i < 5000 && gExitCalls.load() < 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(gExitCalls.load() >= 3 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// Blocks enabled and disabled from many threads at once, so that the pacing
// thread keeps stopping (every block disabled) and being started again by
// enables that race each other; some callbacks disable their own block.
struct StressBlock {
    ZelDisplayRefresh refresh = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> wrongContext{false};
};
constexpr int kStressBlocks = 6;
StressBlock gStress[kStressBlocks];

void stressCallback(void *context, ZelReal)
{
    auto *block = static_cast<StressBlock *>(context);
    if (block < gStress || block >= gStress + kStressBlocks) {
        gStress[0].wrongContext = true;
        return;
    }
    if (block->calls.fetch_add(1) % 3 == 2)
        ZelDisplayRefresh_disableTriggers(block->refresh);  // from inside its own callback
}

TEST(DisplayRefreshStress, ConcurrentEnablesAndDisablesFromManyThreads)
{
    double rate = zel::window::displayRefreshRate();
    zel::window::setDisplayRefreshRate(900);  // many refreshes during the churn
    for (StressBlock &block : gStress) {
        block.refresh = ZelDisplayRefresh_make(&block);
        ZelRetain(block.refresh);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) {
                StressBlock &block = gStress[(t + i) % kStressBlocks];
                ZelDisplayRefresh_enableTriggers(block.refresh, nullptr, stressCallback);
                if (i % 64 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(1500));  // let refreshes come
                ZelDisplayRefresh_disableTriggers(block.refresh);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(gStress[0].wrongContext.load()) << "a callback got another block's context";
    int total = 0;
    for (StressBlock &block : gStress)
        total += block.calls.load();
    EXPECT_GT(total, 0) << "the blocks were called while enabled";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (StressBlock &block : gStress) {
        int calls = block.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(block.calls.load(), calls) << "called after every thread disabled it";
    }

    // Every block disabled, so the pacing thread stops; then several threads
    // enable at the same moment, racing to start it again.
    for (int round = 0; round < 200; ++round) {
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        std::vector<std::thread> starters;
        for (int t = 0; t < kStressBlocks; ++t)
            starters.emplace_back([t, started] {
                started.wait();
                ZelDisplayRefresh_enableTriggers(gStress[t].refresh, nullptr, stressCallback);
            });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        go.set_value();
        for (std::thread &thread : starters)
            thread.join();
        for (int t = 0; t < kStressBlocks; ++t)
            ZelDisplayRefresh_disableTriggers(gStress[t].refresh);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_FALSE(gStress[0].wrongContext.load());

    // The pacer still starts after the churn.
    ZelDisplayRefresh refresh = startRecordingRefresh(3);
    ZelDisplayRefresh_disableTriggers(refresh);
    EXPECT_GE(gTimes.size(), 3u);
    ZelRelease(refresh);
    for (StressBlock &block : gStress)
        ZelRelease(block.refresh);
    zel::window::setDisplayRefreshRate(rate);
}

void showed(ZelWindowReference) {}

TEST(RenderImageToWindowHeadless, RunsLogsOnceAndPacesFrames)
{
    unsetenv("DISPLAY");
    zel::platform::markMainThread();
    gTimes.times.clear();
    testing::internal::CaptureStderr();
    ZelRenderImageToWindowInstance *first = zel_image_render_window__nodeInstanceInit();
    ZelRenderImageToWindowInstance *second = zel_image_render_window__nodeInstanceInit();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(zel::window::applicationHasDisplay());
    size_t mention = log.find("No display is available: images");
    EXPECT_NE(mention, std::string::npos) << log;
    EXPECT_EQ(log.find("No display is available: images", mention + 1), std::string::npos) << "logged once";
    ZelRetain(first);
    ZelRetain(second);

    zel_image_render_window__nodeInstanceTriggerStart(&first, showed, recordTime);
    zel_image_render_window__nodeInstanceEvent(&first, nullptr, nullptr, false);
    waitForCalls(5);
    zel_image_render_window__nodeInstanceTriggerStop(&first);
    std::vector<double> times = gTimes.copy();
    ASSERT_GE(times.size(), 5u);
    EXPECT_EQ(times.front(), 0.0);
    expectOnRefreshes(times);

    // Null windows everywhere are fine.
    ZelWindowOpenGl_redraw(nullptr);
    ZelWindowOpenGl_setAspectRatio(nullptr, 1, 1);
    ZelWindowOpenGl_setProperties(nullptr, nullptr);
    ZelWindowOpenGl_enableTriggers(nullptr, nullptr);
    ZelWindowOpenGl_destroy(nullptr);
    zel_image_render_window__nodeInstanceFini(&first);
    zel_image_render_window__nodeInstanceFini(&second);
    ZelRelease(first);
    ZelRelease(second);
}

TEST(WindowGeometry, ViewportLetterboxesPillarboxesAndCentres)
{
    struct Case {
        int W, H;
        bool fullScreen;
        unsigned aw, ah;
        bool resizable;
        int ww, wh;
        zel::window::Viewport expected;
    } cases[] = {
        {2880, 1800, false, 1, 1, true, 0, 0, {0, 0, 2880, 1800}},     // windowed: the whole area
        {2880, 1800, true, 0, 0, true, 0, 0, {0, 0, 2880, 1800}},      // full screen, no ratio
        {2880, 1800, true, 1, 1, true, 0, 0, {540, 0, 1800, 1800}},    // pillarbox
        {2880, 1800, true, 2, 1, true, 0, 0, {0, 180, 2880, 1440}},    // letterbox
        {2880, 1800, true, 0, 0, false, 1600, 1200, {640, 300, 1600, 1200}},  // not resizable: centred
    };
    for (const Case &c : cases) {
        zel::window::Viewport v =
            zel::window::computeViewport(c.W, c.H, c.fullScreen, c.aw, c.ah, c.resizable, c.ww, c.wh);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
    }
}

TEST(WindowGeometry, AspectContentSizeFitsTheScreen)
{
    struct Case {
        unsigned w, h;
        bool userResized;
        int current, mw, mh;
        int cw, ch;
    } cases[] = {
        {640, 480, false, 1024, 1440, 877, 640, 480},
        {1920, 1080, false, 1024, 1440, 877, 1440, 810},
        {2, 1, true, 800, 1440, 877, 800, 400},
        {1000, 2000, false, 1024, 1440, 877, 438, 877},  // taller than the screen: fit the height
        {1, 100000, false, 1024, 1440, 877, 16, 877},    // a sliver: never narrower than 16
        {100000, 1, false, 1024, 1440, 877, 1440, 16},   // never lower than 16
        {1, 100000, false, 1024, 0, 0, 16, 16384},       // no screen known: within 16384
    };
    for (const Case &c : cases) {
        int cw = 0, ch = 0;
        zel::window::aspectContentSize(c.w, c.h, c.userResized, c.current, c.mw, c.mh, cw, ch);
        EXPECT_EQ(cw, c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(ch, c.ch) << c.w << "x" << c.h;
    }
}

TEST(WindowGeometry, AspectRatioPropertyKeepsBothSidesBetween16And16384)
{
    struct Case {
        int currentWidth;
        double ratio;
        bool accepted;
        unsigned w, h;
    } cases[] = {
        {1024, 4.0 / 3.0, true, 1024, 768},
        {1024, 2.0, true, 1024, 512},
        {5, 1.0, true, 16, 16},           // a tiny window still asks for 16 x 16
        {0, 2.0, true, 32, 16},           // the width gives way so the ratio holds
        {1024, 1e9, true, 16384, 16},     // a huge ratio: as wide as allowed, never 0 high
        {1024, 1e-9, true, 16, 16384},    // a tiny ratio: never absurdly high
        {100000, 1.0, true, 16384, 16384},
        {1024, 0.0, false, 0, 0},
        {1024, -1.5, false, 0, 0},
        {1024, std::nan(""), false, 0, 0},
        {1024, INFINITY, false, 0, 0},
    };
    for (const Case &c : cases) {
        unsigned w = 1, h = 1;
        EXPECT_EQ(zel::window::aspectRatioPropertySize(c.currentWidth, c.ratio, w, h), c.accepted) << c.ratio;
        EXPECT_EQ(w, c.w) << c.currentWidth << " / " << c.ratio;
        EXPECT_EQ(h, c.h) << c.currentWidth << " / " << c.ratio;
    }
}

TEST(WindowLicenses, AboutTextHeadingsDropTheExtension)
{
    char folder[] = "/tmp/zel-licenses-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string base = folder;
    FILE *file = std::fopen((base + "/zlib.txt").c_str(), "w");
    std::fputs("zlib terms", file);
    std::fclose(file);
    std::fclose(std::fopen((base + "/.DS_Store").c_str(), "w"));
    std::string text = zel::window::licenseText(base);
    EXPECT_EQ(text, "This composition may include software licensed under the following terms:\n\nzlib\n\nzlib terms\n\n");
    std::remove((base + "/zlib.txt").c_str());
    std::remove((base + "/.DS_Store").c_str());
    rmdir(folder);
    EXPECT_NE(zel::window::licenseText(base).find("(No license information found.)"), std::string::npos);
}

}  // namespace
