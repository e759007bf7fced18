// composition-host run headless as a child process, painting from a replayed
// hand, with a runner and a telemetry subscriber attached: a new build of its
// module, renamed over the old file as a build does, replaces the running
// painting live; the canvas, the runner's values, the hand source and the
// links survive it (composition-ctl top follows it to the new build's nodes),
// and a build that cannot run leaves the painting alone.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "composition/HandFrames.h"
#include "composition/PaintingCanvas.h"
#include "support/ProcessFigures.h"

using namespace links;
namespace fs = std::filesystem;

namespace {

const std::string host = ZEL_HOST_PROGRAM;
const std::string modules = ZEL_COMPOSITION_MODULE_DIR;
const std::string testModules = ZEL_TEST_MODULE_DIR;

namespace id {
using namespace painting::id;
const std::string scale3End = "zel_math_scale_ZelReal__Scale3__runtime__end_event";
const std::string hueScaleEnd = "zel_math_scale_ZelReal__HueScale__runtime__end_event";
}  // namespace id

// The difference files of the two edits, each way.
const char *const toPainting =
    R"([{"to":"Scale3","map":"HueScale","ports":[{"to":"value","map":"value"},{"to":"start","map":"start"},)"
    R"({"to":"end","map":"end"},{"to":"scaledStart","map":"scaledStart"},{"to":"scaledEnd","map":"scaledEnd"}]}])";

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// A hand moving slowly to and fro across the upper half of the canvas, not
// turned (a red brush), for `seconds` at 100 frames a second.
std::vector<std::string> sweepingHand(double seconds)
{
    std::vector<std::string> lines;
    const int frames = static_cast<int>(seconds * 100);
    for (int i = 0; i < frames; ++i) {
        const double phase = static_cast<double>(i) / frames;
        lines.push_back(painting::frameLine(1000 + i, i * 0.01, true, -80 + 160 * std::fabs(2 * phase - 1), 250, 0));
    }
    return lines;
}

bool isGrey(const painting::Canvas::Pixel &p)
{
    return p.a > 200 && std::abs(p.r - p.g) <= 3 && std::abs(p.g - p.b) <= 3;
}

class Host : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        for (const char *file : {"painting.so", "painting-grey.so", "painting-grey.diff.json"})
            fs::copy_file(modules + "/" + file, folder.path() + "/" + file);
        fs::create_directory(privateCopies());
    }

    std::string module() const { return folder.path() + "/painting.so"; }
    std::string privateCopies() const { return folder.path() + "/copies"; }

    void start(const std::string &handTracking, bool paused = false)
    {
        FixtureOptions options;
        options.program = host;
        options.paused = paused;
        options.arguments = {module()};
        options.environment = {{"ZEL_HAND_TRACKING", handTracking}, {"DISPLAY", ""}, {"TMPDIR", privateCopies()}};
        run.emplace(options);
    }

    size_t replacementLines() { return occurrences(run->process().err(), "Live replacement: "); }

    // Puts `file` (a build) in place of the module as a build does: written
    // beside it, then renamed over it; `difference` becomes painting.diff.json
    // (removed when empty). Waits for the host's log line about it.
    std::string install(const std::string &file, const std::string &difference)
    {
        const std::string diffPath = folder.path() + "/painting.diff.json";
        if (difference.empty())
            fs::remove(diffPath);
        else
            std::ofstream(diffPath) << difference;
        const size_t before = replacementLines();
        const std::string staged = folder.path() + "/.painting.so.new";
        fs::copy_file(file, staged, fs::copy_options::overwrite_existing);
        fs::rename(staged, module());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (replacementLines() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string err = run->process().err();
        const size_t last = err.rfind("Live replacement: ");
        return last == std::string::npos ? "" : err.substr(last, err.find('\n', last) - last);
    }

    size_t renders() { return painting::countOf(run->telemetry(), painting::nodeExecutionFinished, id::renderLayersNode); }

    bool paintsOn(size_t renderings = 5)
    {
        const size_t before = renders();
        return run->waitForTelemetry(
            [&](const auto &m) {
                return painting::countOf(m, painting::nodeExecutionFinished, id::renderLayersNode) >= before + renderings;
            },
            120);
    }

    uint64_t heapLiveCount()
    {
        Frames reply = run->ask(1000);
        return reply.empty() ? 0 : uint64Of(reply[0]);
    }

    zel::test::TemporaryFolder folder{"zel-host"};
    std::optional<painting::RecordingFile> recording;
    std::optional<RunningFixture> run;
};

TEST_F(Host, TheGreyBuildReplacesThePaintingLiveAndKeepsItsState)
{
    recording.emplace(sweepingHand(8));
    start("replay:" + recording->path() + ",loop");
    ASSERT_TRUE(paintsOn(40)) << run->process().err();
    run->ask(3, {textFrame(id::scale3End), textFrame("40")});
    run->ask(1);  // pause
    painting::Canvas before;
    ASSERT_TRUE(painting::readCanvas(*run, &before, true));
    ASSERT_GT(before.paintedPixels(), 1000u) << "the sweep painted";

    const std::string line = install(folder.path() + "/painting-grey.so", readAll(folder.path() + "/painting-grey.diff.json"));
    EXPECT_NE(line.find("painting.so replaced by the new painting.so"), std::string::npos) << run->process().err();
    EXPECT_NE(line.find("33 nodes carried over (renamed: Scale3 -> HueScale), added: none, removed: none"),
              std::string::npos) << line;
    EXPECT_NE(line.find("paused as before"), std::string::npos) << line;

    // Still paused: the same canvas, pixel for pixel, and the runner's value
    // under the node's new name.
    painting::Canvas kept;
    ASSERT_TRUE(painting::readCanvas(*run, &kept, true));
    EXPECT_EQ(kept.rgba, before.rgba);
    Frames end = run->ask(6, {textFrame(id::hueScaleEnd)});
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(textOf(end[0]), "40");
    const size_t rendersWhilePaused = renders();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(renders(), rendersWhilePaused) << "the new composition stays paused";

    // The runner's unpause: grey strokes join the earlier ones.
    run->ask(2);
    ASSERT_TRUE(paintsOn(20)) << "the telemetry subscriber hears the new composition";
    painting::Canvas after;
    size_t grey = 0, keptPainted = 0, paintedBefore = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        ASSERT_TRUE(painting::readCanvas(*run, &after, true));
        grey = keptPainted = paintedBefore = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                const bool was = before.at(x, y).a > 8;
                paintedBefore += was;
                keptPainted += was && after.at(x, y).a > 8;
                grey += !isGrey(before.at(x, y)) && isGrey(after.at(x, y));
            }
    } while (grey < 500 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(grey, 500u) << "new grey strokes";
    EXPECT_GE(keptPainted * 100, paintedBefore * 99) << "the earlier strokes are still on the canvas";

    // The hand source was opened once, by the first composition.
    EXPECT_EQ(occurrences(run->process().err(), "Hand tracking: using"), 1u) << run->process().err();
    // The runner stops it as it stops composition-app.
    run->ask(0, {intFrame(-1)});
    ASSERT_TRUE(run->process().waitForExit(60));
    EXPECT_EQ(run->process().exitStatus(), 0);
    EXPECT_TRUE(fs::is_empty(privateCopies())) << "the private copies are gone";
}

// composition-ctl top, piped, follows a replacement: telemetry naming nodes
// its graph lacks makes it ask for the graph again, and its blocks list the
// new build's nodes (Scale3 is HueScale in the grey build).
TEST_F(Host, TopFollowsTheReplacementToTheNewBuildsNodes)
{
    recording.emplace(sweepingHand(8));
    start("replay:" + recording->path() + ",loop");
    ASSERT_TRUE(paintsOn(20)) << run->process().err();
    // A composition publishing to top answers requests late when its ZeroMQ
    // thread falls behind (under ThreadSanitizer: 3-15 s, against
    // milliseconds when paused or without top): top waits up to --wait for
    // the new graph.
    zel::test::ChildProcess top({ZEL_CTL_PROGRAM, "top", "--wait", "60", "--control", run->controlAddress(),
                                 "--telemetry", run->telemetryAddress()});
    // The node's line in the last whole block of top's output ("" when none).
    const auto lastLineOf = [&](const std::string &node) {
        const std::string out = top.out();
        const size_t lastBlock = out.rfind("\n# ");
        const size_t block = lastBlock == std::string::npos ? std::string::npos : out.rfind("\n# ", lastBlock - 1);
        if (block == std::string::npos) return std::string();
        const std::string text = out.substr(block, lastBlock - block);
        const size_t at = text.find("\nzel_math_scale_ZelReal__" + node + "\t");
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    const auto waitForLine = [&](const std::string &node) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (lastLineOf(node).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return !lastLineOf(node).empty();
    };
    ASSERT_TRUE(waitForLine("Scale3")) << top.out() << top.err();

    const std::string line = install(folder.path() + "/painting-grey.so", readAll(folder.path() + "/painting-grey.diff.json"));
    EXPECT_NE(line.find("renamed: Scale3 -> HueScale"), std::string::npos) << line;
    ASSERT_TRUE(waitForLine("HueScale")) << top.out().substr(top.out().size() > 3000 ? top.out().size() - 3000 : 0);
    EXPECT_EQ(lastLineOf("Scale3"), "");
    // The new build's node runs, and top counts its runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::strtod(lastLineOf("HueScale").substr(lastLineOf("HueScale").find('\t') + 1).c_str(), nullptr) <= 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(std::strtod(lastLineOf("HueScale").substr(lastLineOf("HueScale").find('\t') + 1).c_str(), nullptr), 0)
        << lastLineOf("HueScale");

    top.signal(SIGTERM);
    ASSERT_TRUE(top.waitForExit(10));
    EXPECT_EQ(top.exitStatus(), 0) << top.err();
    run->ask(0, {intFrame(-1)});
    ASSERT_TRUE(run->process().waitForExit(60));
}

TEST_F(Host, ABuildThatCannotRunIsReportedAndThePaintingGoesOn)
{
    const std::string painting = readAll(modules + "/painting.so");
    const std::string truncated = folder.path() + "/truncated.so";
    std::ofstream(truncated, std::ios::binary) << painting.substr(0, painting.size() / 2);
    const struct {
        std::string file;
        std::string difference;
        const char *says;
    } cases[] = {
        {truncated, "", "cannot be loaded"},
        {ZEL_STUB_LIBRARY, "", "holds no composition"},
        {testModules + "/broken-cable.so", "", "holds a composition that cannot run here"},
        {folder.path() + "/painting-grey.so", "[{\"to\":\"HueScale\",", "painting.diff.json is not valid JSON"},
    };
    recording.emplace(sweepingHand(4));
    start("replay:" + recording->path() + ",loop");
    ASSERT_TRUE(paintsOn(10)) << run->process().err();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string line = install(c.file, c.difference);
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_NE(line.find("the running composition goes on"), std::string::npos) << line;
        EXPECT_TRUE(paintsOn()) << "the old composition keeps painting";
        Frames end = run->ask(6, {textFrame(id::scale3End)});
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(textOf(end[0]), "80") << "still the painting";
    }
    EXPECT_EQ(occurrences(run->process().err(), "replaced by the new"), 0u);
}

TEST_F(Host, BackAndForthAHundredTimesLeavesNothingBehind)
{
    recording.emplace(sweepingHand(4));
    start("replay:" + recording->path() + ",loop");
    ASSERT_TRUE(paintsOn(10)) << run->process().err();
    const pid_t pid = run->process().id();
    const std::string grey = folder.path() + "/painting-grey.so";
    const std::string original = modules + "/painting.so";
    const std::string greyDiff = readAll(folder.path() + "/painting-grey.diff.json");

    struct Figures {
        uint64_t live;
        long resident, descriptors, threads;
    };
    auto figures = [&] {
        run->ask(1);  // paused: no event holds a value meanwhile
        Figures f{heapLiveCount(), zel::test::residentKilobytes(pid), zel::test::openDescriptors(pid),
                  zel::test::statusField(pid, "Threads")};
        run->ask(2);
        return f;
    };
    std::optional<Figures> first;
    const int replacements = 100;
    for (int i = 1; i <= replacements; ++i) {
        const bool toGrey = i % 2 == 1;
        const std::string line = install(toGrey ? grey : original, toGrey ? greyDiff : toPainting);
        ASSERT_NE(line.find("replaced by the new"), std::string::npos) << "replacement " << i << ": " << line;
        if (i == 1) first = figures();
        if (i % 25 == 0) {
            ASSERT_TRUE(paintsOn(3)) << "replacement " << i;
        }
    }
    install(grey, greyDiff);  // the 101st ends on the grey build, as the first
    const Figures last = figures();
    std::printf("after the first replacement: %llu live, %ld kB, %ld descriptors, %ld threads; after %d: %llu live, "
                "%ld kB, %ld descriptors, %ld threads\n",
                (unsigned long long)first->live, first->resident, first->descriptors, first->threads,
                replacements + 1, (unsigned long long)last.live, last.resident, last.descriptors, last.threads);
    EXPECT_LE(last.live, first->live + 8) << "heap values left behind";
    EXPECT_LE(last.descriptors, first->descriptors + 2) << "descriptors left open";
    EXPECT_LE(last.threads, first->threads + 4) << "threads left running";
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed memory in quarantine, up to 256 MB.)
    EXPECT_LT(last.resident, first->resident * 5 / 4) << "resident memory grew";
#endif
    // One module mapped, the running build's; no copy left as a file. The
    // host copies modules into a folder of its own in $TMPDIR (privateCopies()
    // here), composition-host.XXXXXX: only that folder's files are modules.
    // (ThreadSanitizer's runtime maps a file of its own from $TMPDIR too,
    // tsan.rodata.PID, deleted at once: the shadow of read-only memory.)
    std::set<std::string> mapped;
    std::istringstream maps(readAll("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string row; std::getline(maps, row);)
        if (row.find(privateCopies() + "/composition-host.") != std::string::npos)
            mapped.insert(row.substr(row.find('/')));
    EXPECT_EQ(mapped.size(), 1u) << [&] {
        std::string names;
        for (const std::string &name : mapped) names += name + "\n";
        return names;
    }();
    size_t copies = 0;
    for (const auto &entry : fs::recursive_directory_iterator(privateCopies())) copies += entry.is_regular_file();
    EXPECT_EQ(copies, 0u);
    EXPECT_TRUE(paintsOn());
}

TEST_F(Host, HangupReplacesWithTheFileAsItStands)
{
    start("none");
    ASSERT_TRUE(run->process().waitForErr("Hand tracking: using", 60)) << run->process().err();
    const size_t before = replacementLines();
    run->process().signal(SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (replacementLines() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(run->process().err().find("painting.so replaced by the new painting.so"), std::string::npos)
        << run->process().err();
    run->ask(0, {intFrame(-1)});
    ASSERT_TRUE(run->process().waitForExit(60));
    EXPECT_EQ(run->process().exitStatus(), 0);
}

// A stop asked for just before, during or just after a replacement is
// neither lost nor given to the composition on its way out: SIGTERM (as Quit)
// reaches the runner as a stop request, and the runner's own stop ends the host.
TEST_F(Host, AStopAskedForAroundAReplacementIsCarriedOut)
{
    for (int delay : {0, 5, 20, 60, 150}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms after SIGHUP");
        start("none");
        ASSERT_TRUE(run->process().waitUntilCatching(SIGHUP, 60));
        ASSERT_TRUE(run->process().waitUntilCatching(SIGTERM, 60));
        // The runner hears what the host publishes from now on.
        ASSERT_TRUE(run->waitUntilSubscribed());
        run->process().signal(SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        run->process().signal(SIGTERM);
        EXPECT_TRUE(run->waitFor(7, "", 0, 30)) << "no stop request reached the runner\n" << run->process().err();
        run->ask(0, {intFrame(-1)}, 30);
        ASSERT_TRUE(run->process().waitForExit(60));
        EXPECT_EQ(run->process().exitStatus(), 0);
        run.reset();
    }
    for (int delay : {0, 5, 20, 60}) {
        SCOPED_TRACE("the runner's stop " + std::to_string(delay) + " ms after SIGHUP");
        start("none");
        ASSERT_TRUE(run->process().waitUntilCatching(SIGHUP, 60));
        ASSERT_TRUE(run->process().waitForErr("Hand tracking: using", 60));
        run->process().signal(SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        run->ask(0, {intFrame(-1)}, 30);
        ASSERT_TRUE(run->process().waitForExit(60)) << run->process().err();
        EXPECT_EQ(run->process().exitStatus(), 0);
        run.reset();
    }
}

}  // namespace
