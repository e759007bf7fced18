#include "TopReceiver.h"

#include <pthread.h>
#include <signal.h>
#include <zmq.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "RunnerLinks.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

// One origin for every receiver's clock: the figures' times are seconds since it.
const Clock::time_point origin = Clock::now();

// A text frame's text: up to its terminating NUL.
std::string_view textOf(zmq_msg_t &frame)
{
    const char *data = static_cast<const char *>(zmq_msg_data(&frame));
    const size_t size = zmq_msg_size(&frame);
    return {data, strnlen(data, size)};
}

uint64_t uint64Of(zmq_msg_t &frame)
{
    uint64_t value = 0;
    if (zmq_msg_size(&frame) == sizeof value) std::memcpy(&value, zmq_msg_data(&frame), sizeof value);
    return value;
}

}  // namespace

const int TopReceiver::subscribedTypes[] = {Statistics,   NodeExecutionStarted, NodeExecutionFinished, OutputPortUpdated,
                                            EventDropped, Error,                StopRequested};
const size_t TopReceiver::subscribedTypeCount = sizeof subscribedTypes / sizeof subscribedTypes[0];

TopReceiver::TopReceiver(void *context, TopGraph graph, double windowSeconds)
    : context_(context), windowSeconds_(windowSeconds), since_(now()), figures_(std::move(graph), since_, windowSeconds)
{
}

TopReceiver::~TopReceiver() { stop(); }

double TopReceiver::now() const { return std::chrono::duration<double>(Clock::now() - origin).count(); }

std::string TopReceiver::start(const std::string &address)
{
    subscriber_ = zmq_socket(context_, ZMQ_SUB);
    const int linger = 0;
    zmq_setsockopt(subscriber_, ZMQ_LINGER, &linger, sizeof linger);
    keepUpWithBusyTelemetry(subscriber_);
    // The first frame of every message is its 4-byte type: subscribing to
    // the types top shows leaves the rest at the publisher.
    for (size_t i = 0; i < subscribedTypeCount; ++i)
        zmq_setsockopt(subscriber_, ZMQ_SUBSCRIBE, &subscribedTypes[i], sizeof subscribedTypes[i]);
    // Connections and disconnections of the link, to tell a composition that
    // closed its link (stopped) from one that went silent.
    const std::string monitorAddress = "inproc://composition-ctl-top-" + std::to_string(reinterpret_cast<uintptr_t>(this));
    if (zmq_socket_monitor(subscriber_, monitorAddress.c_str(), ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED) == 0) {
        monitor_ = zmq_socket(context_, ZMQ_PAIR);
        zmq_setsockopt(monitor_, ZMQ_LINGER, &linger, sizeof linger);
        if (zmq_connect(monitor_, monitorAddress.c_str()) != 0) {
            zmq_close(monitor_);
            monitor_ = nullptr;
        }
    }
    if (zmq_connect(subscriber_, address.c_str()) != 0) {
        const std::string problem = "cannot use telemetry address '" + address + "': " + zmq_strerror(errno);
        stop();
        return problem;
    }
    // The thread starts with the signals the drawing thread waits for blocked.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return {};
}

void TopReceiver::stop()
{
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (subscriber_) {
        zmq_socket_monitor(subscriber_, nullptr, 0);
        zmq_close(subscriber_);
        subscriber_ = nullptr;
    }
    if (monitor_) {
        zmq_close(monitor_);
        monitor_ = nullptr;
    }
}

TopSnapshot TopReceiver::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_.snapshot(now());
}

void TopReceiver::replaceGraph(TopGraph graph)
{
    std::lock_guard<std::mutex> lock(mutex_);
    figures_ = TopFigures(std::move(graph), now(), windowSeconds_);
}

TopGraph TopReceiver::graph()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_.graph();
}

void TopReceiver::run()
{
    zmq_pollitem_t items[2] = {{subscriber_, 0, ZMQ_POLLIN, 0}, {monitor_, 0, ZMQ_POLLIN, 0}};
    const int itemCount = monitor_ ? 2 : 1;
    while (!stopping_.load(std::memory_order_relaxed)) {
        if (zmq_poll(items, itemCount, 100) <= 0) continue;
        if (itemCount == 2 && (items[1].revents & ZMQ_POLLIN)) readMonitor();
        // Whatever is waiting, then back to the poll (and the stop flag).
        for (int i = 0; i < 4096 && receiveOne(); ++i) {
        }
    }
}

bool TopReceiver::receiveOne()
{
    // Every message top reads has at most 4 frames (an output update); any
    // further frames are read and dropped.
    constexpr int kept = 4;
    zmq_msg_t frames[kept];
    for (zmq_msg_t &frame : frames) zmq_msg_init(&frame);
    if (zmq_msg_recv(&frames[0], subscriber_, ZMQ_DONTWAIT) < 0) {
        for (zmq_msg_t &frame : frames) zmq_msg_close(&frame);
        return false;
    }
    // The rest of a message is there with its first frame.
    int count = 1;
    bool whole = true;
    for (bool more = zmq_msg_more(&frames[0]); more; ++count) {
        zmq_msg_t spare;
        zmq_msg_init(&spare);
        zmq_msg_t &into = count < kept ? frames[count] : spare;
        if (zmq_msg_recv(&into, subscriber_, 0) < 0) {
            zmq_msg_close(&spare);
            whole = false;
            break;
        }
        more = zmq_msg_more(&into);
        zmq_msg_close(&spare);
    }
    if (whole && zmq_msg_size(&frames[0]) == sizeof(int)) {
        received_.fetch_add(1, std::memory_order_relaxed);
        int type = 0;
        std::memcpy(&type, zmq_msg_data(&frames[0]), sizeof type);
        const double at = now();
        const int parts = count < kept ? count : kept;
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == Statistics) {
            figures_.statistics(parts > 1 ? uint64Of(frames[1]) : 0, parts > 2 ? uint64Of(frames[2]) : 0, at);
        } else {
            const std::string_view identifier = parts > 1 ? textOf(frames[1]) : std::string_view();
            // An output update's summary is its fourth frame; an error's message its second.
            const std::string_view text = type == OutputPortUpdated && parts > 3 ? textOf(frames[3])
                                          : type == Error                    ? identifier
                                                                             : std::string_view();
            figures_.receive(type, identifier, text, at);
        }
    }
    for (zmq_msg_t &frame : frames) zmq_msg_close(&frame);
    return true;
}

void TopReceiver::readMonitor()
{
    for (;;) {
        zmq_msg_t event;
        zmq_msg_init(&event);
        if (zmq_msg_recv(&event, monitor_, ZMQ_DONTWAIT) < 0) {
            zmq_msg_close(&event);
            return;
        }
        uint16_t number = 0;
        if (zmq_msg_size(&event) >= sizeof number) std::memcpy(&number, zmq_msg_data(&event), sizeof number);
        const bool more = zmq_msg_more(&event);
        zmq_msg_close(&event);
        // The event's second frame: the address.
        if (more) {
            zmq_msg_t address;
            zmq_msg_init(&address);
            zmq_msg_recv(&address, monitor_, 0);
            zmq_msg_close(&address);
        }
        if (number == ZMQ_EVENT_DISCONNECTED) {
            std::lock_guard<std::mutex> lock(mutex_);
            figures_.linkClosed(now());
        }
    }
}

}  // namespace ctl
