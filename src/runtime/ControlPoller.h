#pragma once
// The thread that waits on the control socket. It sleeps in zmq_poll on the
// socket and on a wake-up eventfd; whenever the socket becomes readable it
// runs one turn synchronously on a serial queue (the turn reads and answers
// the request there, serialised with everything else on that queue) and polls
// again only once the turn has finished, so the socket is used by one thread
// at a time. Running the turn with a synchronous hand-off adds no thread
// switch to a request's round trip: the queue is taken like a lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/Dispatch.h"

namespace zel::runtime {

class ControlPoller {
public:
    // `turn` runs on `queue` for each readable moment of `socket`; it returns
    // false once no further request is to be read, which ends the thread.
    ControlPoller(void *socket, dispatch::Queue *queue, std::function<bool()> turn);
    ~ControlPoller();  // stops and joins
    ControlPoller(const ControlPoller &) = delete;
    ControlPoller &operator=(const ControlPoller &) = delete;

    // Asks the thread to end without waiting for it: it polls no more and
    // starts no further turn. Never blocks; from any thread.
    void requestStop();

    // Asks the thread to end and joins it: once this returns, the thread no
    // longer touches the socket. Not from the thread itself, nor from a task
    // on the queue (the thread may be waiting for the queue). Several calls,
    // also concurrent ones, are fine.
    void stop();

private:
    void run();

    void *const socket_;
    dispatch::Queue *const queue_;
    const std::function<bool()> turn_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex joinMutex_;
    std::thread thread_;
};

}  // namespace zel::runtime
