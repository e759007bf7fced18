/*
 * Runs the thread that waits on the control socket. The constructor retains the queue, makes a
 * non-blocking eventfd and starts run(), which polls the socket and the eventfd together; each
 * time the socket is readable it runs the turn synchronously on the queue. requestStop sets
 * stopping_ and writes the eventfd to wake a sleeping poll. stop also joins the thread, and the
 * destructor stops before closing the eventfd and releasing the queue.
 */
#include "runtime/ControlPoller.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "log/ZelLog.h"

namespace zel::runtime {

ControlPoller::ControlPoller(void *socket, dispatch::Queue *queue, std::function<bool()> turn)
    : socket_(socket), queue_(queue), turn_(std::move(turn))
{
    dispatch::retain(queue_);
    // If eventfd fails, no thread is started, so requestStop has nothing to wake and stop finds
    // nothing to join.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        ZEL_LOG("Error: the control link cannot wait for requests (eventfd: errno %d).", errno);
        return;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        ZEL_LOG("Error: the control link cannot wait for requests (%s).", e.what());
    }
}

ControlPoller::~ControlPoller()
{
    stop();
    if (wakeFd_ >= 0)
        close(wakeFd_);
    dispatch::release(queue_);
}

void ControlPoller::requestStop()
{
    // Because of the exchange, only the first call writes. A single write is enough: the counter
    // is never read, so it stays non-zero and the eventfd stays readable.
    if (stopping_.exchange(true) || wakeFd_ < 0)
        return;
    uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ControlPoller::stop()
{
    requestStop();
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

void ControlPoller::run()
{
    pthread_setname_np(pthread_self(), "zel.control");
    while (!stopping_.load()) {
        zmq_pollitem_t items[2] = {{socket_, 0, ZMQ_POLLIN, 0}, {nullptr, wakeFd_, ZMQ_POLLIN, 0}};
        int ready = zmq_poll(items, 2, -1);
        // This is checked before the result is looked at, so a stop wins over both a readable
        // socket and a failed poll.
        if (stopping_.load())
            return;
        if (ready < 0) {
            if (zmq_errno() == EINTR)
                continue;
            ZEL_LOG("Error: the control link stopped waiting for requests (errno %d).", zmq_errno());
            return;
        }
        if (!(items[0].revents & ZMQ_POLLIN))
            continue;
        // Until the turn returns, the socket belongs to the queue.
        bool open = false;
        // stopping_ is checked again inside the task, so a stop requested while this thread waited
        // for the queue starts no turn.
        dispatch::sync(queue_, [this, &open] { open = !stopping_.load() && turn_(); });
        if (!open)
            return;
    }
}

}  // namespace zel::runtime
