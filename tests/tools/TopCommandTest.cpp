// composition-ctl top end to end, against composition-app painting a fast
// looped replay headless (its links on ipc:// sockets in a temporary folder):
// piped, it prints a block every second with a line per node and per
// trigger, flushed as it goes, until SIGTERM or SIGINT (status 0), and a
// paused composition's rates fall to 0; on a pseudo-terminal, q quits, p
// pauses and unpauses (as the control link tells), and the terminal is given
// back on q and on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "composition/PaintingDescription.h"
#include "engine/Identifiers.h"
#include "support/ChildProcess.h"
#include "support/RunnerLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using zel::test::ChildProcess;
using zel::test::Frames;

const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;
const std::string recordings = ZEL_LEAP_RECORDINGS;
const std::string renderNode = "zel_layer_render_image__RenderLayersToImage";

// The painting's node identifiers in its order, and its trigger ports.
std::vector<std::string> paintingNodes()
{
    std::vector<std::string> nodes;
    for (const zel::engine::NodeSpec &node : zel::composition::paintingDescription().nodes)
        nodes.push_back(zel::engine::nodeIdentifier(node.nodeClass->key, node.name));
    return nodes;
}

std::vector<std::string> paintingTriggers()
{
    std::vector<std::string> ports;
    for (const zel::engine::NodeSpec &node : zel::composition::paintingDescription().nodes)
        for (const zel::engine::PortSpec &port : node.nodeClass->outputs)
            if (port.trigger)
                ports.push_back(zel::engine::portIdentifier(
                    zel::engine::nodeIdentifier(node.nodeClass->key, node.name), port.name, true));
    return ports;
}

bool waitUntil(const std::function<bool()> &done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// composition-app painting the looped wave recording as fast as it can,
// headless, with links of its own.
class Painting {
public:
    Painting()
    {
        control_ = folder_.ipc("control");
        telemetry_ = folder_.ipc("telemetry");
        context_ = zmq_ctx_new();
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{app, "--zel-control=" + control_, "--zel-telemetry=" + telemetry_}, false,
            zel::test::environmentWith(
                {"DISPLAY", "ZEL_HAND_TRACKING"},
                {"DISPLAY=", "ZEL_HAND_TRACKING=replay:" + recordings + "/wave.jsonl,loop,fast"}));
    }
    ~Painting()
    {
        if (!stopped_) zel::test::requestStop(context_, control_, 10000);
        process_->waitForExit(20);
        process_.reset();
        zmq_ctx_term(context_);
    }

    // Sends request `code`; the reply's parts, or nullopt when none came in time.
    std::optional<Frames> ask(int code, double seconds = 10)
    {
        void *socket = zel::test::openRequester(context_, control_, static_cast<int>(seconds * 1000));
        std::optional<Frames> reply;
        if (zel::test::sendAll(socket, {zel::test::intFrame(code)})) {
            Frames frames = zel::test::receiveAll(socket);
            if (!frames.empty()) reply = Frames(frames.begin() + 1, frames.end());
        }
        zmq_close(socket);
        return reply;
    }
    // Asks the composition to stop; true when it answered.
    bool stop()
    {
        stopped_ = true;
        return zel::test::requestStop(context_, control_, 10000);
    }
    // Whether the composition says it is paused (request 1002).
    std::string runState()
    {
        std::optional<Frames> reply = ask(1002, 5);
        return reply && reply->size() == 1 ? zel::test::textOf((*reply)[0]) : "(no answer)";
    }
    // Until the composition answers its graph request: set up and running.
    bool waitUntilAnswering(double seconds)
    {
        return waitUntil(
            [&] {
                std::optional<Frames> reply = ask(1001, 1);
                return reply && reply->size() == 1 && !zel::test::textOf((*reply)[0]).empty();
            },
            seconds);
    }

    std::vector<std::string> links() const { return {"--control", control_, "--telemetry", telemetry_}; }
    ChildProcess &process() { return *process_; }
    const std::string &control() const { return control_; }

private:
    zel::test::TemporaryFolder folder_{"zel-top"};
    std::string control_, telemetry_;
    void *context_ = nullptr;
    std::unique_ptr<ChildProcess> process_;
    bool stopped_ = false;
};

// One block of the plain table: its time line and its lines' fields.
struct Block {
    std::string time;
    std::vector<std::vector<std::string>> lines;
};

std::vector<std::string> fieldsOf(const std::string &line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

// The blocks of `out`; the last one only when `ended` (it may still be
// being written otherwise).
std::vector<Block> blocksOf(const std::string &out, bool ended)
{
    std::vector<Block> blocks;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) blocks.push_back({line.substr(2), {}});
        else if (!blocks.empty()) blocks.back().lines.push_back(fieldsOf(line));
    }
    if (!ended && !blocks.empty()) blocks.pop_back();
    return blocks;
}

bool isNumber(const std::string &text)
{
    if (text.empty()) return false;
    char *end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// Checks a block's shape: one line per painting node, in its order, with
// five fields (numbers but the summary), then one per trigger port with
// three; gives the render node's rate and the largest rate in the block.
void checkBlock(const Block &block, double *renderRate, double *largestRate)
{
    static const std::vector<std::string> nodes = paintingNodes(), triggers = paintingTriggers();
    ASSERT_EQ(block.lines.size(), nodes.size() + triggers.size()) << "block of " << block.time;
    EXPECT_EQ(block.time.rfind("20", 0), 0u) << block.time;
    *largestRate = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const std::vector<std::string> &fields = block.lines[i];
        const bool node = i < nodes.size();
        ASSERT_EQ(fields.size(), node ? 5u : 3u) << "line " << i << " of the block of " << block.time;
        EXPECT_EQ(fields[0], node ? nodes[i] : triggers[i - nodes.size()]);
        for (size_t f = 1; f < (node ? 4u : 3u); ++f) {
            EXPECT_TRUE(isNumber(fields[f])) << fields[0] << " field " << f << ": '" << fields[f] << "'";
            EXPECT_GE(std::strtod(fields[f].c_str(), nullptr), 0.0) << fields[0];
        }
        const double rate = std::strtod(fields[1].c_str(), nullptr);
        *largestRate = std::max(*largestRate, rate);
        if (fields[0] == renderNode) *renderRate = rate;
    }
}

std::vector<std::string> topArgs(const Painting &painting, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {ctl, "top"};
    for (const std::string &a : painting.links()) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

TEST(TopCommand, PipedItPrintsFlushedBlocksWithEveryNodeAndTriggerUntilSigterm)
{
    Painting painting;
    ASSERT_TRUE(painting.waitUntilAnswering(60)) << painting.process().err();
    ChildProcess top(topArgs(painting));
    // Blocks show up while top runs: each is flushed as it is written.
    ASSERT_TRUE(waitUntil([&] { return blocksOf(top.out(), false).size() >= 6; }, 60))
        << top.out() << top.err();

    top.signal(SIGTERM);
    ASSERT_TRUE(top.waitForExit(10));
    EXPECT_EQ(top.exitStatus(), 0) << top.err();
    EXPECT_EQ(top.err(), "");
    const std::vector<Block> blocks = blocksOf(top.out(), true);
    ASSERT_GE(blocks.size(), 6u);
    for (size_t b = 0; b < blocks.size(); ++b) {
        double render = -1, largest = 0;
        checkBlock(blocks[b], &render, &largest);
        // From the second block on the window has seen frames painted.
        if (b >= 1) {
            EXPECT_GT(render, 0) << "block of " << blocks[b].time;
        }
    }
    EXPECT_NE(blocks.back().time, blocks[blocks.size() - 2].time);
}

TEST(TopCommand, APausedCompositionShowsRatesOfZeroAndSigintEndsIt)
{
    Painting painting;
    ASSERT_TRUE(painting.waitUntilAnswering(60)) << painting.process().err();
    ChildProcess top(topArgs(painting, {"--window", "1"}));
    const auto lastBlock = [&](double *render, double *largest) {
        const std::vector<Block> blocks = blocksOf(top.out(), false);
        if (blocks.empty()) return false;
        checkBlock(blocks.back(), render, largest);
        return true;
    };
    double render = 0, largest = 0;
    ASSERT_TRUE(waitUntil([&] { return lastBlock(&render, &largest) && render > 0; }, 30)) << top.out() << top.err();

    ASSERT_TRUE(painting.ask(1));
    EXPECT_EQ(painting.runState(), "paused");
    ASSERT_TRUE(waitUntil([&] { return lastBlock(&render, &largest) && largest == 0; }, 15))
        << "the rates did not fall to 0:\n" << top.out().substr(top.out().size() > 4000 ? top.out().size() - 4000 : 0);
    // And stay there.
    const size_t seen = blocksOf(top.out(), false).size();
    ASSERT_TRUE(waitUntil([&] { return blocksOf(top.out(), false).size() >= seen + 2; }, 10));
    ASSERT_TRUE(lastBlock(&render, &largest));
    EXPECT_EQ(largest, 0);

    ASSERT_TRUE(painting.ask(2));
    EXPECT_TRUE(waitUntil([&] { return lastBlock(&render, &largest) && render > 0; }, 15)) << "unpaused, it paints again";

    top.signal(SIGINT);
    ASSERT_TRUE(top.waitForExit(10));
    EXPECT_EQ(top.exitStatus(), 0) << top.err();
}

TEST(TopCommand, WithoutACompositionItSaysSoWithStatus1)
{
    zel::test::TemporaryFolder folder("zel-top");
    const std::string nowhere = folder.ipc("nobody");
    ChildProcess top({ctl, "top", "--control", nowhere, "--telemetry", nowhere, "--wait", "0.3"});
    ASSERT_TRUE(top.waitForExit(20));
    EXPECT_EQ(top.exitStatus(), 1);
    EXPECT_NE(top.err().find("did not answer within 0.3 s"), std::string::npos) << top.err();
    EXPECT_EQ(top.out(), "");
    ChildProcess wrong({ctl, "top", "--control", nowhere, "--telemetry", nowhere, "--window", "0"});
    ASSERT_TRUE(wrong.waitForExit(20));
    EXPECT_EQ(wrong.exitStatus(), 1);
    EXPECT_NE(wrong.err().find("--window"), std::string::npos) << wrong.err();
}

namespace {

// composition-ctl top on a pseudo-terminal of 160x60: what it writes is
// gathered by a thread; keys are typed into it; the terminal's own settings
// can be read once it ended.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string> &args)
    {
        struct winsize size = {};
        size.ws_col = 160;
        size.ws_row = 60;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        tcgetattr(slave_, &before_);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            close(slave_);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGQUIT, SIG_DFL);
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);  // a signal that dumps core leaves none behind
            execv(argv[0], argv.data());
            _exit(127);
        }
        reader_ = std::thread([this] { read(); });
    }
    ~OnTerminal()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        close(master_);
        close(slave_);
    }

    void type(const std::string &keys) { EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    void signal(int number) { kill(pid_, number); }
    std::string screen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    // Waits until what was written since `from` contains `text`.
    bool waitForText(const std::string &text, double seconds, size_t from = 0)
    {
        return waitUntil(
            [&] {
                const std::string all = screen();
                return all.size() > from && all.find(text, from) != std::string::npos;
            },
            seconds);
    }
    bool waitForExit(double seconds)
    {
        return waitUntil(
            [&] {
                if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
                return exited_;
            },
            seconds);
    }
    int exitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    bool killedBy(int number) const { return WIFSIGNALED(status_) && WTERMSIG(status_) == number; }
    // The terminal's settings now match those it had before top started.
    bool givenBack()
    {
        struct termios now = {};
        tcgetattr(slave_, &now);
        return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag;
    }

private:
    void read()
    {
        char buffer[65536];
        while (!stop_) {
            pollfd item = {master_, POLLIN, 0};
            if (poll(&item, 1, 50) <= 0) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            written_.append(buffer, static_cast<size_t>(n));
        }
    }

    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
    struct termios before_ = {};
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string written_;
};

const char leaveScreen[] = "\x1b[?1049l";

}  // namespace

TEST(TopCommand, OnATerminalPPausesAndUnpausesSSortsAndQQuitsGivingTheTerminalBack)
{
    Painting painting;
    ASSERT_TRUE(painting.waitUntilAnswering(60)) << painting.process().err();
    OnTerminal top(topArgs(painting));
    ASSERT_TRUE(top.waitForText("state: running", 30)) << top.screen();
    EXPECT_TRUE(top.waitForText("Render Layers to Image", 5));
    EXPECT_NE(top.screen().find("\x1b[?1049h"), std::string::npos) << "the alternate screen";

    size_t from = top.screen().size();
    top.type("p");
    EXPECT_TRUE(waitUntil([&] { return painting.runState() == "paused"; }, 10));
    EXPECT_TRUE(top.waitForText("state: paused", 10, from));
    from = top.screen().size();
    top.type("p");
    EXPECT_TRUE(waitUntil([&] { return painting.runState() == "running"; }, 10));
    EXPECT_TRUE(top.waitForText("state: running", 10, from));

    from = top.screen().size();
    top.type("s");
    EXPECT_TRUE(top.waitForText("sort: rate", 10, from));

    top.type("q");
    ASSERT_TRUE(top.waitForExit(10)) << top.screen().substr(top.screen().size() > 2000 ? top.screen().size() - 2000 : 0);
    EXPECT_EQ(top.exitStatus(), 0);
    EXPECT_TRUE(top.givenBack()) << "the terminal's settings were not restored";
    ASSERT_TRUE(top.waitForText(leaveScreen, 5));
    EXPECT_EQ(top.screen().rfind("\x1b[?25h"), top.screen().rfind(leaveScreen) - 6) << "the cursor is shown again";
}

TEST(TopCommand, OnATerminalSigtermOrTheCompositionStoppingGiveTheTerminalBack)
{
    Painting painting;
    ASSERT_TRUE(painting.waitUntilAnswering(60)) << painting.process().err();
    {
        OnTerminal top(topArgs(painting));
        ASSERT_TRUE(top.waitForText("state: running", 30)) << top.screen();
        top.signal(SIGTERM);
        ASSERT_TRUE(top.waitForExit(10));
        EXPECT_EQ(top.exitStatus(), 0);
        EXPECT_TRUE(top.givenBack());
        EXPECT_TRUE(top.waitForText(leaveScreen, 5));
    }
    {
        // Ctrl-\ ends it by its default action, after the terminal is given back.
        OnTerminal top(topArgs(painting));
        ASSERT_TRUE(top.waitForText("state: running", 30)) << top.screen();
        top.signal(SIGQUIT);
        ASSERT_TRUE(top.waitForExit(10));
        EXPECT_TRUE(top.killedBy(SIGQUIT));
        EXPECT_TRUE(top.givenBack()) << "the terminal's settings were not restored";
        EXPECT_TRUE(top.waitForText(leaveScreen, 5));
    }
    {
        // The composition stops under it: top says so and q still quits cleanly.
        OnTerminal top(topArgs(painting));
        ASSERT_TRUE(top.waitForText("state: running", 30)) << top.screen();
        const size_t from = top.screen().size();
        ASSERT_TRUE(painting.stop());
        EXPECT_TRUE(top.waitForText("state: stopped", 10, from)) << top.screen().substr(from);
        top.type("q");
        ASSERT_TRUE(top.waitForExit(10));
        EXPECT_EQ(top.exitStatus(), 0);
        EXPECT_TRUE(top.givenBack());
    }
}
