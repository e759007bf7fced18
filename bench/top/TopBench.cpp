// composition-ctl top against the painting at full rate (composition-app,
// headless, painting the looped wave recording as fast as it can):
//  1. messages received by top's receiver (TopReceiver, the class the
//     command uses, here in process) against a plain subscriber counting
//     every message the composition sent (no receive limit), both subscribed
//     while the program waits paused and counted from its unpause until it
//     has stopped: the ratio of top's count to the plain count of the types
//     top subscribes to should be 1 (a second plain subscriber shows how far
//     two plain ones agree);
//  2. the painting's frame rate (render node finished messages, counted by
//     the plain subscriber) with and without `composition-ctl top` attached
//     as a process (its plain table going to a file), in rounds that
//     alternate the order so that load from elsewhere and a drift fall on
//     both alike, with each round's ratio, and the CPU top used meanwhile.
// Usage: top_bench [seconds per measurement (default 10)] [rounds (default 3)]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TopGraph.h"
#include "TopReceiver.h"
#include "composition/PaintingDescription.h"
#include "engine/GraphPicture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunnerLink.h"
#include "tests/support/Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;
const char renderNode[] = "zel_layer_render_image__RenderLayersToImage";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double loadAverage()
{
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// A subscriber on its own thread counting every message by type, and the
// render node's finished messages: what the composition sent.
class PlainCounter {
public:
    PlainCounter(void *context, const std::string &address)
    {
        socket_ = zel::test::openSubscriber(context, address, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~PlainCounter()
    {
        stop_ = true;
        thread_.join();
        zmq_close(socket_);
    }
    long total() const
    {
        long sum = 0;
        for (const auto &count : byType_) sum += count.load();
        return sum;
    }
    long ofType(int type) const { return type >= 0 && type < 8 ? byType_[type].load() : 0; }
    long frames() const { return frames_.load(); }
    // Waits until nothing arrived for `quiet` seconds.
    void settle(double quiet = 0.5) const
    {
        long seen = -1;
        auto last = Clock::now();
        while (secondsSince(last) < quiet) {
            if (total() != seen) {
                seen = total();
                last = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    void run()
    {
        while (!stop_) {
            zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 20) <= 0) continue;
            for (;;) {
                zel::test::Frames frames;
                int more = 1;
                while (more) {
                    zmq_msg_t frame;
                    zmq_msg_init(&frame);
                    if (zmq_msg_recv(&frame, socket_, frames.empty() ? ZMQ_DONTWAIT : 0) < 0) {
                        zmq_msg_close(&frame);
                        break;
                    }
                    frames.emplace_back(static_cast<char *>(zmq_msg_data(&frame)), zmq_msg_size(&frame));
                    more = zmq_msg_more(&frame);
                    zmq_msg_close(&frame);
                }
                if (frames.empty()) break;
                const int type = zel::test::intOf(frames[0], -1);
                if (type >= 0 && type < 8) byType_[type].fetch_add(1);
                if (type == 2 && frames.size() > 1 && zel::test::textOf(frames[1]) == renderNode) frames_.fetch_add(1);
            }
        }
    }
    void *socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> byType_[8] = {};
    std::atomic<long> frames_{0};
};

struct Painting {
    zel::test::TemporaryFolder folder{"zel-top-bench"};
    std::string control = folder.ipc("control"), telemetry = folder.ipc("telemetry");
    std::unique_ptr<zel::test::ChildProcess> process;

    void start(bool paused = false)
    {
        std::vector<std::string> args = {ZEL_APP_PATH, "--zel-control=" + control, "--zel-telemetry=" + telemetry};
        if (paused) args.push_back("--zel-pause");
        process = std::make_unique<zel::test::ChildProcess>(
            args, false,
            zel::test::environmentWith({"DISPLAY", "ZEL_HAND_TRACKING"},
                                       {"DISPLAY=", std::string("ZEL_HAND_TRACKING=replay:") + ZEL_LEAP_RECORDINGS +
                                                        "/wave.jsonl,loop,fast"}));
    }
    bool stop(void *context)
    {
        const bool answered = zel::test::requestStop(context, control, 20000);
        process->waitForExit(30);
        return answered;
    }
};

// CPU seconds (user + system) process `pid` used so far.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::atof(field.c_str());
        if (i == 15) {
            system = std::atof(field.c_str());
            break;
        }
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void receiverAgainstPlainCount(void *context, double seconds)
{
    std::printf("1. Messages received by top's receiver against a plain subscriber (%.0f s of painting)\n", seconds);
    std::string problem;
    std::optional<ctl::TopGraph> graph =
        ctl::readTopGraph(zel::engine::graphPicture(zel::composition::paintingDescription()), &problem);
    if (!graph) {
        std::printf("   %s\n", problem.c_str());
        return;
    }
    Painting painting;
    PlainCounter plain(context, painting.telemetry);
    PlainCounter second(context, painting.telemetry);  // how far two plain subscribers agree
    ctl::TopReceiver top(context, *graph, 3);
    problem = top.start(painting.telemetry);
    if (!problem.empty()) {
        std::printf("   %s\n", problem.c_str());
        return;
    }
    // The painting starts paused: it sends its statistics only, twice a
    // second. Once both have one, both are connected and subscribed; the
    // counts then hold still between two statistics messages, and from the
    // unpause on both are to receive every message of top's types.
    painting.start(true);
    const auto ofTopsTypes = [&] {
        long sum = 0;
        for (size_t i = 0; i < ctl::TopReceiver::subscribedTypeCount; ++i)
            sum += plain.ofType(ctl::TopReceiver::subscribedTypes[i]);
        return sum;
    };
    const auto waited = Clock::now();
    while ((plain.total() == 0 || top.received() == 0) && secondsSince(waited) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long typesBefore = -1, topBefore = -1, secondBefore = -1, plainAllBefore = 0;
    while (typesBefore != ofTopsTypes() || topBefore != static_cast<long>(top.received()) ||
           secondBefore != second.total()) {
        typesBefore = ofTopsTypes();
        plainAllBefore = plain.total();
        topBefore = static_cast<long>(top.received());
        secondBefore = second.total();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void *requester = zel::test::openRequester(context, painting.control, 10000);
    if (!zel::test::sendAll(requester, {zel::test::intFrame(2)}) || zel::test::receiveAll(requester).empty())
        std::printf("   the painting did not answer its unpause\n");
    zmq_close(requester);
    // The rates from the first frame painted on.
    while (plain.frames() == 0 && secondsSince(waited) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long plainStart = plain.total(), typesStart = ofTopsTypes(), topStart = static_cast<long>(top.received());
    const long framesStart = plain.frames();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long plainMiddle = plain.total(), typesMiddle = ofTopsTypes(), topMiddle = static_cast<long>(top.received());
    const long framesMiddle = plain.frames();
    const double elapsed = secondsSince(start);
    const ctl::TopSnapshot shown = top.snapshot();
    if (!painting.stop(context)) std::printf("   the painting did not answer its stop request\n");
    // Both have everything once neither count moves for a while.
    plain.settle();
    second.settle();
    for (uint64_t seen = ~0ull; seen != top.received();) {
        seen = top.received();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    const long subscribed = ofTopsTypes() - typesBefore;
    const long received = static_cast<long>(top.received()) - topBefore;
    std::printf("   %-44s %10.0f msg/s  (%ld in all, %ld of them input port updates)\n",
                "the composition sent (plain subscriber)", (plainMiddle - plainStart) / elapsed, plain.total(),
                plain.ofType(3));
    std::printf("   %-44s %10.0f msg/s  (%ld from the unpause on)\n", "of the types top subscribes to",
                (typesMiddle - typesStart) / elapsed, subscribed);
    std::printf("   %-44s %10.0f msg/s  (%ld from the unpause on)\n", "received by top's receiver", (topMiddle - topStart) / elapsed,
                received);
    std::printf("   %-44s %10.4f  (%ld missing)\n", "top's receiver / sent of its types",
                subscribed ? double(received) / double(subscribed) : 0.0, subscribed - received);
    const long plainAll = plain.total() - plainAllBefore, secondAll = second.total() - secondBefore;
    std::printf("   %-44s %10.4f  (%ld against %ld: how far two plain subscribers agree)\n",
                "a second plain subscriber / the first", plainAll ? double(secondAll) / double(plainAll) : 0.0,
                secondAll, plainAll);
    std::printf("   %-44s %10.1f  (render node, as top showed it at the end)\n", "frames painted per second",
                shown.framesPerSecond.value_or(0));
    std::printf("   %-44s %10.1f  (plain subscriber, same span)\n", "frames painted per second",
                (framesMiddle - framesStart) / elapsed);
}

void frameRateWithAndWithoutTop(void *context, double seconds, int rounds)
{
    std::printf("\n2. The painting's frame rate without and with composition-ctl top attached (%d rounds of %.0f s;\n"
                "   the plain subscriber that counts the frames is attached throughout)\n",
                rounds, seconds);
    Painting painting;
    PlainCounter plain(context, painting.telemetry);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    painting.start();
    const auto waited = Clock::now();
    while (plain.frames() == 0 && secondsSince(waited) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start

    // The composition's own CPU time per frame painted: what serving one
    // more subscriber costs it, less at the mercy of other processes' load
    // than the frame rate.
    std::vector<double> without, with, ratios, topCpu, messages, cpuWithout, cpuWith;
    for (int round = 0; round < rounds; ++round) {
        // Without then with, then with then without: a drift of the frame
        // rate over the run falls on both alike.
        const bool order[2] = {round % 2 == 1, round % 2 == 0};
        for (bool attached : order) {
            std::unique_ptr<zel::test::ChildProcess> top;
            if (attached) {
                top = std::make_unique<zel::test::ChildProcess>(std::vector<std::string>{
                    ZEL_CTL_PATH, "top", "--control", painting.control, "--telemetry", painting.telemetry});
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // it asked for the graph, subscribed
            }
            const double cpuBefore = top ? cpuSeconds(top->id()) : 0;
            const double paintingCpuBefore = cpuSeconds(painting.process->id());
            const long framesBefore = plain.frames(), messagesBefore = plain.total();
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const double elapsed = secondsSince(start);
            const long frames = plain.frames() - framesBefore;
            const double fps = frames / elapsed;
            const double cpuPerFrame =
                frames ? 1000 * (cpuSeconds(painting.process->id()) - paintingCpuBefore) / frames : 0;
            (attached ? with : without).push_back(fps);
            (attached ? cpuWith : cpuWithout).push_back(cpuPerFrame);
            if (attached) {
                topCpu.push_back(100 * (cpuSeconds(top->id()) - cpuBefore) / elapsed);
                messages.push_back((plain.total() - messagesBefore) / elapsed);
                top->signal(SIGTERM);
                top->waitForExit(10);
                if (top->exitStatus() != 0) std::printf("   top ended with status %d\n", top->exitStatus());
            }
            std::printf("   round %d %-8s %8.1f frames/s  %6.3f ms of the painting's CPU per frame", round + 1,
                        attached ? "with" : "without", fps, cpuPerFrame);
            if (attached) std::printf("   top used %5.1f%% of a core, %6.0f msg/s sent", topCpu.back(), messages.back());
            std::printf("\n");
        }
        ratios.push_back(without.back() > 0 ? with.back() / without.back() : 0);
        std::printf("   round %d with / without  x%.3f frames/s, x%.3f CPU per frame\n", round + 1, ratios.back(),
                    cpuWithout.back() > 0 ? cpuWith.back() / cpuWithout.back() : 0.0);
    }
    painting.stop(context);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("   %-36s %8.1f frames/s\n", "median without top", median(without));
    std::printf("   %-36s %8.1f frames/s\n", "median with top", median(with));
    if (!ratios.empty())
        std::printf("   %-36s    x%.3f  (min x%.3f, max x%.3f)\n", "median of the rounds' ratios", median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("   %-36s %8.3f ms without top, %.3f ms with (x%.3f)\n", "median painting CPU per frame",
                median(cpuWithout), median(cpuWith), median(cpuWithout) > 0 ? median(cpuWith) / median(cpuWithout) : 0.0);
    std::printf("   %-36s %8.1f%% of a core\n", "median CPU of top", median(topCpu));
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("load average (1 min) %.2f at the start, %ld cores\n\n", loadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
    void *context = zmq_ctx_new();
    receiverAgainstPlainCount(context, seconds);
    frameRateWithAndWithoutTop(context, seconds, rounds);
    zmq_ctx_term(context);
    std::printf("\nload average (1 min) %.2f at the end\n", loadAverage());
    return 0;
}
