/*
 * Builds, sends and receives the runner protocol's frames over ZeroMQ. The init helpers fill a
 * frame with a text, an int, a bool or a 64-bit value in native order. zelSend puts the type frame
 * before the parts and closes every frame in every case. The receive helpers check each frame's
 * size and zero the result when it fails. A failure text goes to the caller's error pointer when
 * one is given, otherwise to the log. Telemetry sends run on the telemetry queue under a shared
 * mutex, so they never overlap the link being opened or closed.
 */
#include "runtime/Messages.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "log/ZelLog.h"
#include "runtime/ZelRuntime.h"

namespace {

// The attribute lets the compiler check each call's arguments against its pattern.
char *format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
char *format(const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    char *text = nullptr;
    // On failure vasprintf leaves the pointer's value unspecified, so it is reset here and the
    // caller receives null.
    if (vasprintf(&text, pattern, args) < 0)
        text = nullptr;
    va_end(args);
    return text;
}

// Hands a failure text to the caller when asked, else logs and frees it.
void report(char *text, char **error, const char *function)
{
    // Ownership of the text passes to the caller, who must free it. A null text, from a failed
    // format, is passed on as null.
    if (error) {
        *error = text;
        return;
    }
    if (text)
        ZelLog(__FILE__, __LINE__, function, "%s", text);
    std::free(text);
}

char *receiveFailure(int number)
{
    // Receives here block, so EAGAIN means the socket's receive time-out passed.
    if (number == EAGAIN)
        return format("The connection between the composition and runner timed out when trying to receive a message");
    return format("The connection between the composition and runner failed when trying to receive a message (errno %d)",
                  number);
}

}  // namespace

void zelInitMessageWithString(zmq_msg_t *message, const char *text)
{
    // The terminating zero is sent too, so "ab" gives a 3-byte frame. A null text gives a 0-byte
    // frame, which zelCopyStringFromMessage turns back into null.
    size_t size = text ? std::strlen(text) + 1 : 0;
    zmq_msg_init_size(message, size);
    if (size)
        std::memcpy(zmq_msg_data(message), text, size);
}

void zelInitMessageWithInt(zmq_msg_t *message, int value)
{
    // The value is written in native byte order, so both ends must agree on byte order and on the
    // size of int.
    zmq_msg_init_size(message, sizeof value);
    std::memcpy(zmq_msg_data(message), &value, sizeof value);
}

void zelInitMessageWithBool(zmq_msg_t *message, bool value)
{
    zmq_msg_init_size(message, 1);
    *static_cast<unsigned char *>(zmq_msg_data(message)) = value ? 1 : 0;
}

void zel::runtime::initMessageWithUnsignedInt64(zmq_msg_t *message, uint64_t value)
{
    zmq_msg_init_size(message, sizeof value);
    std::memcpy(zmq_msg_data(message), &value, sizeof value);
}

char *zelCopyStringFromMessage(zmq_msg_t *message)
{
    size_t size = zmq_msg_size(message);
    // A 0-byte frame stands for an absent text, so it gives null rather than an empty string.
    if (size == 0)
        return nullptr;
    // The frame should end with its zero byte; a peer may omit it, so always terminate.
    char *text = static_cast<char *>(std::malloc(size + 1));
    std::memcpy(text, zmq_msg_data(message), size);
    text[size] = 0;
    return text;
}

void zelSend(const char *name, void *socket, int type, zmq_msg_t *messages, unsigned int count, bool nonBlocking,
             char **error)
{
    int dontWait = nonBlocking ? ZMQ_DONTWAIT : 0;
    zmq_msg_t typeMessage;
    zelInitMessageWithInt(&typeMessage, type);
    int failure = 0;
    // Every frame but the last carries ZMQ_SNDMORE, which keeps the type and the parts in one
    // multipart message. With no parts, the type frame ends the message.
    if (zmq_msg_send(&typeMessage, socket, (count > 0 ? ZMQ_SNDMORE : 0) | dontWait) < 0)
        failure = errno;
    // Once a frame fails, no later frame is sent.
    for (unsigned int i = 0; !failure && i < count; ++i)
        if (zmq_msg_send(&messages[i], socket, (i + 1 < count ? ZMQ_SNDMORE : 0) | dontWait) < 0)
            failure = errno;
    // Sent frames are already empty; closing every frame releases the unsent ones.
    zmq_msg_close(&typeMessage);
    for (unsigned int i = 0; i < count; ++i)
        zmq_msg_close(&messages[i]);
    if (!failure)
        return;
    // With nonBlocking set, EAGAIN means the message could not be queued at once, and it is
    // dropped.
    char *text = failure == EAGAIN
                     ? format("The connection between the composition and runner timed out when trying to send a "
                              "message on '%s'",
                              name)
                     : format("The connection between the composition and runner failed when trying to send a "
                              "message on '%s' (errno %d)",
                              name, failure);
    report(text, error, __func__);
}

char *zelReceiveAndCopyString(void *socket, char **error)
{
    zmq_msg_t message;
    zmq_msg_init(&message);
    // On failure the frame is still closed and null is returned, the same result as for a 0-byte
    // frame. A caller that passes no error pointer cannot tell the two apart.
    if (zmq_msg_recv(&message, socket, 0) < 0) {
        report(receiveFailure(errno), error, __func__);
        zmq_msg_close(&message);
        return nullptr;
    }
    char *text = zelCopyStringFromMessage(&message);
    zmq_msg_close(&message);
    return text;
}

void zelReceiveBlocking(void *socket, void *buffer, size_t size, char **error)
{
    zmq_msg_t message;
    zmq_msg_init(&message);
    char *failure = nullptr;
    if (zmq_msg_recv(&message, socket, 0) < 0)
        failure = receiveFailure(errno);
    else if (zmq_msg_size(&message) != size)
        failure = format("A wrong-sized message was received in the connection between the composition and runner "
                         "(expected %lu bytes, received %lu bytes)",
                         static_cast<unsigned long>(size), static_cast<unsigned long>(zmq_msg_size(&message)));
    if (failure) {
        std::memset(buffer, 0, size);
        report(failure, error, __func__);
    } else {
        std::memcpy(buffer, zmq_msg_data(&message), size);
    }
    zmq_msg_close(&message);
}

int zelReceiveInt(void *socket, char **error)
{
    int value = 0;
    zelReceiveBlocking(socket, &value, sizeof value, error);
    return value;
}

uint64_t zelReceiveUnsignedInt64(void *socket, char **error)
{
    uint64_t value = 0;
    zelReceiveBlocking(socket, &value, sizeof value, error);
    return value;
}

bool zelReceiveBool(void *socket, char **error)
{
    unsigned char value = 0;
    zelReceiveBlocking(socket, &value, sizeof value, error);
    // Any non-zero byte reads as true.
    return value != 0;
}

// This is a full sequentially consistent fence.
void zelMemoryBarrier(void) { std::atomic_thread_fence(std::memory_order_seq_cst); }

void zelControlReplySend(int type, zmq_msg_t *messages, unsigned int count)
{
    // The reply is sent blocking and without an error pointer, so a failure is only logged.
    zelSend("ZelControl", ZMQControl, type, messages, count, false, nullptr);
}

namespace {
// Guards the pair (ZMQTelemetry, ZelTelemetryQueue): held shared by every send
// for as long as it uses them, and exclusively while the link is opened or
// closed. A send from any thread at any time (node code reporting an error
// after the stop, say) either reaches an open link or finds none.
std::shared_mutex telemetryLink;
}  // namespace

void zelTelemetrySend(int type, zmq_msg_t *messages, unsigned int count)
{
    std::shared_lock<std::shared_mutex> lock(telemetryLink);
    // With no link, the caller's frames are closed here, just as zelSend would close them, so they
    // are released either way.
    if (!ZMQTelemetry || !ZelTelemetryQueue) {
        for (unsigned int i = 0; i < count; ++i)
            zmq_msg_close(&messages[i]);
        return;
    }
    // The lambda copies only the pointer to the caller's frames. sync returns after the lambda has
    // run, so the frames are still alive when it uses them. The shared lock is held throughout, so
    // the socket cannot be closed in the middle of a send.
    zel::dispatch::sync(ZelTelemetryQueue, [=] {
        zelMemoryBarrier();
        // The send is non-blocking, so a subscriber that falls behind loses messages instead of
        // stalling the thread that reports.
        zelSend("ZelTelemetry", ZMQTelemetry, type, messages, count, true, nullptr);
    });
}

void zel::runtime::openTelemetryLink(void *socket, zel::dispatch::Queue *queue)
{
    // The exclusive lock waits until every send in progress has finished.
    std::unique_lock<std::shared_mutex> lock(telemetryLink);
    ZMQTelemetry = socket;
    ZelTelemetryQueue = queue;
}

void zel::runtime::closeTelemetryLink()
{
    std::unique_lock<std::shared_mutex> lock(telemetryLink);
    if (ZelTelemetryQueue) {
        // The socket is closed by a task on its own queue, so no send queued there can be running
        // at the same time. The queue is released only after that.
        zel::dispatch::sync(ZelTelemetryQueue, [] {
            if (ZMQTelemetry)
                zmq_close(ZMQTelemetry);
        });
        zel::dispatch::release(ZelTelemetryQueue);
    } else if (ZMQTelemetry) {
        // Without a queue, the socket is closed directly.
        zmq_close(ZMQTelemetry);
    }
    ZMQTelemetry = nullptr;
    ZelTelemetryQueue = nullptr;
}
