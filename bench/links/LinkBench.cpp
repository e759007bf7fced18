// The runner links, measured:
//  1. telemetry messages per second through the runtime's senders (the
//     telemetry queue hop and the non-blocking publish), with one subscriber
//     attached over ipc://, and how many of them the subscriber received;
//  2. the cost per node execution of an in-process composition (a trigger
//     and a chain of 8 nodes, enqueue-throttled) without a connection, with
//     a connection but nobody listening, and with a subscriber attached;
//  3. control round trips (get-summary requests) against composition-fixture
//     run as a child process, beside a bare ZeroMQ REQ/REP round trip over
//     ipc:// measured in the same run (an echo server on its own thread and
//     context, answering the same frames), and their ratio. The two are
//     measured in alternating rounds so that load from other processes falls
//     on both alike; the median and the best round of each are printed.
// Usage: link_bench [scale] [part], where scale (default 1) multiplies every
// count and part (1, 2 or 3; default all) runs one measurement only.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "composition/CompositionInterface.h"
#include "engine/Engine.h"
#include "platform/dispatch/Dispatch.h"
#include "runtime/Telemetry.h"
#include "runtime/ZelRuntime.h"
#include "tests/support/RunnerLink.h"
#include "tests/support/Spawn.h"
#include "type/ZelReal.h"

#ifndef ZEL_FIXTURE_PATH
#define ZEL_FIXTURE_PATH ""  // composition-fixture is not part of this build
#endif

namespace {

using namespace zel::engine;
using Clock = std::chrono::steady_clock;
namespace dispatch = zel::dispatch;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ---------------------------------------------------------------------------
// A subscriber on its own thread, counting what it receives.

class Subscriber {
public:
    Subscriber(void *context, const std::string &address)
    {
        // No receive limit: count everything that leaves the publisher.
        socket_ = zel::test::openSubscriber(context, address, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~Subscriber()
    {
        stop_ = true;
        thread_.join();
        zmq_close(socket_);
    }
    long messages() const { return messages_.load(); }
    // Waits until `count` messages arrived or nothing arrived for `quiet` seconds.
    void settle(long count, double quiet = 0.3)
    {
        long seen = -1;
        auto last = Clock::now();
        while (messages_.load() < count) {
            if (messages_.load() != seen) {
                seen = messages_.load();
                last = Clock::now();
            } else if (secondsSince(last) > quiet) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    void run()
    {
        while (!stop_) {
            zmq_pollitem_t item = {socket_, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 20) <= 0) continue;
            int more = 1;
            while (more) {
                zmq_msg_t frame;
                zmq_msg_init(&frame);
                if (zmq_msg_recv(&frame, socket_, ZMQ_DONTWAIT) < 0) {
                    zmq_msg_close(&frame);
                    break;
                }
                zmq_msg_close(&frame);
                size_t size = sizeof more;
                zmq_getsockopt(socket_, ZMQ_RCVMORE, &more, &size);
                if (!more) messages_.fetch_add(1);
            }
        }
    }
    void *socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> messages_{0};
};

// The runtime's telemetry link, as zelInitInProcess opens it.
void openTelemetryLink(const std::string &address)
{
    ZMQContext = zmq_ctx_new();
    ZMQTelemetry = zmq_socket(ZMQContext, ZMQ_PUB);
    if (zmq_bind(ZMQTelemetry, address.c_str()) != 0) std::fprintf(stderr, "bind %s failed\n", address.c_str());
    ZelTelemetryQueue = dispatch::queueCreate("org.compositionapp.bench.telemetry");
    zel::runtime::store(hasZMQConnection, true);
}

void closeTelemetryLink()
{
    zel::runtime::connectEngineTelemetry(false);
    zel::runtime::store(hasZMQConnection, false);
    dispatch::sync(ZelTelemetryQueue, [] {
        zmq_close(ZMQTelemetry);
        ZMQTelemetry = nullptr;
    });
    dispatch::release(ZelTelemetryQueue);
    ZelTelemetryQueue = nullptr;
    zmq_ctx_term(ZMQContext);
    ZMQContext = nullptr;
}

// Sends until the subscriber has seen one message, so the subscription is in place.
void waitForSubscription(Subscriber &subscriber)
{
    for (int i = 0; i < 500 && subscriber.messages() == 0; ++i) {
        zel::runtime::sendStatistics();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---------------------------------------------------------------------------
// 1. Telemetry messages per second.

void telemetryThroughput(const zel::test::TemporaryFolder &folder, long count)
{
    std::string address = folder.ipc("telemetry-1");
    openTelemetryLink(address);
    {
        Subscriber subscriber(ZMQContext, address);
        waitForSubscription(subscriber);

        struct Kind {
            const char *name;
            void (*send)();
        };
        const Kind kinds[] = {
            {"node execution started (1 text part)",
             [] { zel::runtime::sendNodeExecutionStarted("zel_math_scale_ZelReal__Scale3"); }},
            {"input port updated (4 parts)",
             [] {
                 zel::runtime::sendInputPortsUpdated("zel_math_scale_ZelReal__Scale3__runtime__value_event", true,
                                                     true, "80");
             }},
        };
        std::printf("1. Telemetry messages per second, one subscriber attached (%ld messages per run)\n", count);
        for (const Kind &kind : kinds) {
            long before = subscriber.messages();
            auto start = Clock::now();
            for (long i = 0; i < count; ++i) kind.send();
            double sending = secondsSince(start);
            subscriber.settle(before + count);
            long received = subscriber.messages() - before;
            std::printf("   %-38s %10.0f sent/s  %6.2f us each; subscriber received %ld (%.1f%%)\n", kind.name,
                        count / sending, sending / count * 1e6, received, 100.0 * received / count);
        }
        // Several producing threads, as chains on the global queue are (fewer
        // messages: each waits its turn on the telemetry queue).
        long before = subscriber.messages();
        const int threads = 4;
        count /= 10;
        auto start = Clock::now();
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([count] {
                for (long i = 0; i < count / threads; ++i)
                    zel::runtime::sendNodeExecutionStarted("zel_math_scale_ZelReal__Scale3");
            });
        for (std::thread &producer : producers) producer.join();
        double sending = secondsSince(start);
        long sent = count / threads * threads;
        subscriber.settle(before + sent);
        std::printf("   %-38s %10.0f sent/s  %6.2f us each; subscriber received %ld (%.1f%%)\n",
                    "node execution started, 4 threads", sent / sending, sending / sent * 1e6,
                    subscriber.messages() - before, 100.0 * (subscriber.messages() - before) / sent);
    }
    closeTelemetryLink();
}

// ---------------------------------------------------------------------------
// 2. Cost per node execution: a trigger and a chain of 8 nodes.

constexpr int chainLength = 8;
std::atomic<long> finished{0};

const NodeClass triggerClass{.key = "bench.trigger", .title = "Trigger", .version = "1.0.0", .inputs = {},
                             .outputs = {{.name = "fired", .type = "ZelReal", .trigger = true}}};
const NodeClass passClass{.key = "bench.pass", .title = "Pass", .version = "1.0.0", .inputs = {{"in", "ZelReal"}},
                          .outputs = {{"out", "ZelReal"}},
                          .event = [](const NodeCall &c) { *c.out<ZelReal>(0) = c.in<ZelReal>(0) + 1; }};
const NodeClass lastClass{.key = "bench.last", .title = "Last", .version = "1.0.0", .inputs = {{"in", "ZelReal"}},
                          .outputs = {{"out", "ZelReal"}},
                          .event = [](const NodeCall &c) {
                              *c.out<ZelReal>(0) = c.in<ZelReal>(0);
                              finished.fetch_add(1, std::memory_order_release);
                          }};

const char *nodeName(int index)
{
    static const char *names[] = {"Trigger", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"};
    return names[index];
}

Description chainDescription()
{
    Description d{.name = "chain", .nodes = {}, .cables = {}, .triggers = {}};
    d.nodes.push_back({nodeName(0), &triggerClass, 0});
    for (int i = 1; i <= chainLength; ++i) d.nodes.push_back({nodeName(i), i == chainLength ? &lastClass : &passClass, i});
    d.cables.push_back({{nodeName(0), "fired"}, {nodeName(1), "in"}});
    for (int i = 1; i < chainLength; ++i) d.cables.push_back({{nodeName(i), "out"}, {nodeName(i + 1), "in"}});
    TriggerSpec trigger{{nodeName(0), "fired"}, Throttling::Enqueue, {}, {}};
    ChainSpec chain{"C1", {}, {}};
    for (int i = 0; i <= chainLength; ++i) trigger.claims.push_back(i);
    for (int i = 1; i <= chainLength; ++i)
        chain.steps.push_back({nodeName(i), i < chainLength ? std::vector<int>{i + 1} : std::vector<int>{}});
    trigger.chains.push_back(chain);
    d.triggers.push_back(trigger);
    return d;
}

// Seconds per node execution for `events` events.
double runEvents(long events)
{
    long target = finished.load() + events;
    auto start = Clock::now();
    for (long i = 0; i < events; ++i) {
        ZelReal value = static_cast<ZelReal>(i);
        fireTrigger(0, &value);
    }
    while (finished.load(std::memory_order_acquire) < target) std::this_thread::yield();
    return secondsSince(start) / (static_cast<double>(events) * chainLength);
}

void nodeExecutionCost(const zel::test::TemporaryFolder &folder, long events)
{
    static const Description description = chainDescription();
    setActiveDescription(&description);
    setup();
    nodeInstanceInit();
    nodeInstanceTriggerStart();
    runEvents(events / 10);  // warm up

    std::printf("\n2. Cost per node execution (trigger + chain of %d nodes, %ld events per run)\n", chainLength,
                events);
    const double without = runEvents(events);
    std::printf("   %-38s %8.2f us per node execution\n", "no connection", without * 1e6);

    std::string address = folder.ipc("telemetry-2");
    openTelemetryLink(address);
    zel::runtime::connectEngineTelemetry(true);
    const double unheard = runEvents(events);
    std::printf("   %-38s %8.2f us per node execution (+%.2f us, x%.1f)\n", "connected, no subscriber", unheard * 1e6,
                (unheard - without) * 1e6, unheard / without);
    {
        Subscriber subscriber(ZMQContext, address);
        waitForSubscription(subscriber);
        long before = subscriber.messages();
        const double heard = runEvents(events);
        subscriber.settle(before + events * (4 * chainLength + 2));
        long received = subscriber.messages() - before;
        std::printf("   %-38s %8.2f us per node execution (+%.2f us, x%.1f)\n", "one subscriber attached",
                    heard * 1e6, (heard - without) * 1e6, heard / without);
        std::printf("   %-38s %8.1f messages per node execution received\n", "", double(received) / (events * chainLength));
    }
    closeTelemetryLink();

    nodeInstanceTriggerStop();
    nodeInstanceFini();
    cleanup();
}

// ---------------------------------------------------------------------------
// 3. Control round trips per second.

// A bare reply socket on its own thread and context: answers every request
// with its type frame and one short text, as the control link answers a
// get-summary request, with nothing else in between.
class EchoServer {
public:
    explicit EchoServer(const std::string &address)
    {
        context_ = zmq_ctx_new();
        socket_ = zmq_socket(context_, ZMQ_REP);
        int linger = 0;
        zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
        bound_ = zmq_bind(socket_, address.c_str()) == 0;
        if (bound_) thread_ = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        // Terminating the context ends the blocked receive with ETERM.
        zmq_ctx_shutdown(context_);
        if (thread_.joinable()) thread_.join();
        zmq_close(socket_);
        zmq_ctx_term(context_);
    }
    bool bound() const { return bound_; }

private:
    void run()
    {
        const char text[] = "80";
        for (;;) {
            int code = -1, more = 1;
            while (more) {
                zmq_msg_t frame;
                zmq_msg_init(&frame);
                if (zmq_msg_recv(&frame, socket_, 0) < 0) {
                    zmq_msg_close(&frame);
                    return;
                }
                if (code < 0 && zmq_msg_size(&frame) == sizeof code) std::memcpy(&code, zmq_msg_data(&frame), sizeof code);
                zmq_msg_close(&frame);
                size_t size = sizeof more;
                zmq_getsockopt(socket_, ZMQ_RCVMORE, &more, &size);
            }
            if (zmq_send(socket_, &code, sizeof code, ZMQ_SNDMORE) < 0 || zmq_send(socket_, text, sizeof text, 0) < 0)
                return;
        }
    }
    void *context_;
    void *socket_;
    bool bound_ = false;
    std::thread thread_;
};

// A request socket that sends one request (type frame and an optional text
// part) and waits for the whole reply.
class Requester {
public:
    Requester(void *context, const std::string &address)
    {
        socket_ = zel::test::openRequester(context, address, 10000);
    }
    ~Requester() { zmq_close(socket_); }

    bool request(int code, const std::string &text)
    {
        std::string part = text + '\0';
        zmq_send(socket_, &code, sizeof code, text.empty() ? 0 : ZMQ_SNDMORE);
        if (!text.empty()) zmq_send(socket_, part.data(), part.size(), 0);
        int more = 1;
        bool ok = false;
        while (more) {
            zmq_msg_t frame;
            zmq_msg_init(&frame);
            ok = zmq_msg_recv(&frame, socket_, 0) >= 0;
            zmq_msg_close(&frame);
            size_t size = sizeof more;
            if (!ok || zmq_getsockopt(socket_, ZMQ_RCVMORE, &more, &size) != 0) break;
        }
        return ok;
    }

    // Seconds per round trip over `count` requests, or -1 when one went unanswered.
    double roundTrip(int code, const std::string &text, long count)
    {
        auto start = Clock::now();
        for (long i = 0; i < count; ++i)
            if (!request(code, text)) return -1;
        return secondsSince(start) / static_cast<double>(count);
    }

private:
    void *socket_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double best(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The load average over the last minute (the machine is shared).
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void controlRoundTrips(const zel::test::TemporaryFolder &folder, long requests)
{
    std::string control = folder.ipc("control"), telemetry = folder.ipc("telemetry-3");
    const pid_t child = zel::test::spawn({ZEL_FIXTURE_PATH, "--zel-control=" + control, "--zel-telemetry=" + telemetry},
                                         {.err = {.path = "/dev/null"}});
    if (child < 0) {
        std::printf("\n3. cannot start %s\n", ZEL_FIXTURE_PATH);
        return;
    }

    const std::string port = "zel_math_scale_ZelReal__Scale__runtime__end_event";
    const std::string rawAddress = folder.ipc("raw");
    void *context = zmq_ctx_new();
    {
        EchoServer echo(rawAddress);
        Requester composition(context, control), raw(context, rawAddress);
        bool ok = composition.request(6, port) && echo.bound() && raw.request(6, port);  // the first answer comes once the composition runs

        const double loadBefore = loadAverage();
        const int rounds = 9;
        const long perRound = std::max(1L, requests / rounds);
        std::vector<double> rawTimes, controlTimes;
        for (int round = 0; ok && round < rounds; ++round) {
            double bare = raw.roundTrip(6, port, perRound);
            double link = composition.roundTrip(6, port, perRound);
            ok = bare > 0 && link > 0;
            rawTimes.push_back(bare);
            controlTimes.push_back(link);
        }
        const double loadAfter = loadAverage();

        std::printf("\n3. Control round trips (get input port summary, composition-fixture over ipc://; "
                    "%d alternating rounds of %ld)\n",
                    rounds, perRound);
        if (!ok) {
            std::printf("   a request went unanswered\n");
        } else {
            for (bool useMedian : {true, false}) {
                const double bare = useMedian ? median(rawTimes) : best(rawTimes);
                const double link = useMedian ? median(controlTimes) : best(controlTimes);
                const char *which = useMedian ? "median" : "best";
                std::printf("   %-38s %8.0f round trips/s  %7.1f us each\n",
                            (std::string("bare REQ/REP (baseline), ") + which).c_str(), 1 / bare, bare * 1e6);
                std::printf("   %-38s %8.0f round trips/s  %7.1f us each  x%.2f of the baseline\n",
                            (std::string("get-summary, ") + which).c_str(), 1 / link, link * 1e6, link / bare);
            }
            std::printf("   %-38s %.2f before, %.2f after\n", "load average (1 min)", loadBefore, loadAfter);
        }

        zel::test::requestStop(context, control, 10000);
    }
    zmq_ctx_term(context);
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (scale <= 0) scale = 1.0;
    const zel::test::TemporaryFolder folder("zel-link-bench");
    if (folder.path().empty()) return 1;

    const int part = argc > 2 ? std::atoi(argv[2]) : 0;
    if (part == 0 || part == 1) telemetryThroughput(folder, static_cast<long>(200000 * scale));
    if (part == 0 || part == 2) nodeExecutionCost(folder, static_cast<long>(20000 * scale));
    if (part == 0 || part == 3) controlRoundTrips(folder, static_cast<long>(3000 * scale));
    return 0;
}
