#include "runtime/ControlLink.h"

#include <signal.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "composition/CompositionInterface.h"
#include "engine/GraphPicture.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "runtime/ControlPoller.h"
#include "runtime/Messages.h"
#include "runtime/ZelRuntime.h"

namespace dispatch = zel::dispatch;

namespace zel::runtime {

namespace {

// A runner's stop request was read; its stop runs next on the control queue.
std::atomic<bool> runnerStopQueued{false};

enum Request {
    StopComposition = 0,
    Pause = 1,
    Unpause = 2,
    SetInputPortValue = 3,
    GetInputPortValue = 4,
    GetOutputPortValue = 5,
    GetInputPortSummary = 6,
    GetOutputPortSummary = 7,
    FireTriggerPortEvent = 8,
    PublishedInputPortNames = 9,
    PublishedOutputPortNames = 10,
    PublishedInputPortTypes = 11,
    PublishedInputPortDetails = 12,
    PublishedOutputPortTypes = 13,
    PublishedOutputPortDetails = 14,
    PublishedInputPortConnectedIdentifiers = 15,
    PublishedOutputPortConnectedIdentifiers = 16,
    FirePublishedInputPortEvent = 17,
    SetPublishedInputPortValue = 18,
    GetPublishedInputPortValue = 19,
    GetPublishedOutputPortValue = 20,
    LastRequest = 20,
    // Our own requests, far above the runner's codes; each only reads.
    HeapLiveCount = 1000,  // the heap's live value count, for soak runs
    GraphPicture = 1001,   // the composition's graph as DOT text, for drawing it
    RunState = 1002,       // "paused" or "running", for a runner that did not pause it itself
};

// Whether the request has another frame to read. A part the runner left out
// reads as none or zero instead of waiting for (and swallowing) the next request.
bool hasMorePart()
{
    int more = 0;
    size_t size = sizeof more;
    return zmq_getsockopt(ZMQControl, ZMQ_RCVMORE, &more, &size) == 0 && more;
}

char *receiveText() { return hasMorePart() ? zelReceiveAndCopyString(ZMQControl, nullptr) : nullptr; }
int receiveInt() { return hasMorePart() ? zelReceiveInt(ZMQControl, nullptr) : 0; }
bool receiveBool() { return hasMorePart() && zelReceiveBool(ZMQControl, nullptr); }

// Reads and drops the parts nobody asked for, so the reply answers this request only.
void drainExtraParts()
{
    while (hasMorePart()) {
        zmq_msg_t frame;
        zmq_msg_init(&frame);
        int received = zmq_msg_recv(&frame, ZMQControl, 0);
        zmq_msg_close(&frame);
        if (received < 0)
            break;
    }
}

// Reads the type frame of the next request on the control socket: false when
// none could be read. `code` is set only from a frame of an int's size
// (wellFormed); it is left as it was otherwise.
bool receiveTypeFrame(int &code, bool &wellFormed)
{
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    if (zmq_msg_recv(&frame, ZMQControl, 0) < 0) {
        zmq_msg_close(&frame);
        return false;
    }
    wellFormed = zmq_msg_size(&frame) == sizeof code;
    if (wellFormed)
        std::memcpy(&code, zmq_msg_data(&frame), sizeof code);
    zmq_msg_close(&frame);
    return true;
}

void reply(int code) { zelControlReplySend(code, nullptr, 0); }

// Replies with one text part (0 bytes when absent) and frees the text.
void replyText(int code, char *text)
{
    zmq_msg_t part;
    zelInitMessageWithString(&part, text);
    std::free(text);
    zelControlReplySend(code, &part, 1);
}

// Replies with one text part per entry and frees the array and its texts.
void replyTexts(int code, char **texts, unsigned int count)
{
    if (!texts)
        count = 0;
    std::vector<zmq_msg_t> parts(count);
    for (unsigned int i = 0; i < count; ++i) {
        zelInitMessageWithString(&parts[i], texts[i]);
        std::free(texts[i]);
    }
    std::free(texts);
    zelControlReplySend(code, parts.data(), count);
}

// The deadline of a stop with a time-out. Whichever of the stop and the
// deadline answers first (one atomic exchange of `answered`) replies on the
// control socket; the other one leaves the socket alone. The deadline that
// answers also closes the socket and ends the process; a stop that answers
// first cancels the deadline, so a host that keeps running after a stop that
// succeeded is not killed later.
struct StopDeadline {
    std::atomic<bool> answered{false};
    dispatch::TimerSource *timer = nullptr;
    dispatch::Semaphore *cancelled = nullptr;
};
StopDeadline stopDeadline;

void armStopDeadline(int timeoutSeconds)
{
    stopDeadline.answered.store(false);
    stopDeadline.cancelled = dispatch::semaphoreCreate(0);
    stopDeadline.timer = dispatch::timerCreate(dispatch::globalQueue());
    dispatch::timerSet(stopDeadline.timer,
                       dispatch::time(dispatch::TIME_NOW, static_cast<int64_t>(timeoutSeconds) * dispatch::NSEC_PER_SEC),
                       0, 0);
    dispatch::timerSetEventHandler(stopDeadline.timer, [] {
        if (stopDeadline.answered.exchange(true))
            return;  // the stop has answered in time
        // The stop still runs on the control queue; the socket is taken over
        // here, so nothing may poll it any more.
        stopWaitingForRequests();
        zelControlReplySend(StopComposition, nullptr, 0);
        zmq_close(ZMQControl);
        // Sending only hands the reply to ZeroMQ's I/O thread; give it a
        // moment to leave, or the runner may never hear of the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(getpid(), SIGKILL);
    });
    dispatch::timerSetCancelHandler(stopDeadline.timer, [] { dispatch::semaphoreSignal(stopDeadline.cancelled); });
    dispatch::timerResume(stopDeadline.timer);
}

// Stops the composition and answers the runner. With a time-out of 0 or
// more, the process ends at the deadline if the stop has not answered by then.
void stopAndReply(int timeoutSeconds)
{
    if (timeoutSeconds < 0) {
        stopComposition();
        reply(StopComposition);
        return;
    }
    armStopDeadline(timeoutSeconds);
    stopComposition();
    ZelHeap_fini();
    if (stopDeadline.answered.exchange(true))
        return;  // the deadline has answered and is ending the process
    reply(StopComposition);
    dispatch::timerCancel(stopDeadline.timer);
}

void pause()
{
    if (load(hasBeenUnpaused) && !load(isPaused)) {
        store(isPaused, true);
        nodeInstanceTriggerStop();
    } else {
        store(isPaused, true);
    }
}

// Only a paused composition has its triggers stopped: unpausing a running
// one must not start them again (a source started twice would orphan the
// first one).
void unpause()
{
    if (!load(isPaused))
        return;
    store(isPaused, false);
    if (!load(hasBeenUnpaused)) {
        store(hasBeenUnpaused, true);
        nodeInstanceInit();
    }
    nodeInstanceTriggerStart();
}

// Requests 9-14, in code order: which array of texts answers them, and its count.
struct PublishedList {
    char **(*texts)();
    unsigned int (*count)();
};
const PublishedList publishedLists[] = {
    {getPublishedInputPortNames, getPublishedInputPortCount},
    {getPublishedOutputPortNames, getPublishedOutputPortCount},
    {getPublishedInputPortTypes, getPublishedInputPortCount},
    {getPublishedInputPortDetails, getPublishedInputPortCount},
    {getPublishedOutputPortTypes, getPublishedOutputPortCount},
    {getPublishedOutputPortDetails, getPublishedOutputPortCount},
};

void serve(int code)
{
    switch (code) {
    case StopComposition: {
        int timeout = receiveInt();
        drainExtraParts();
        // A stop is final: no further request is read. The stop itself runs
        // as the next task on this queue, after the waiting thread has let go
        // of the socket, so that the deadline of a stop that takes too long
        // can take the socket over (and end that thread first).
        stopTakingRequests();
        runnerStopQueued.store(true);
        dispatch::async(ZelControlQueue, [timeout] { stopAndReply(timeout); });
        break;
    }
    case Pause:
        drainExtraParts();
        pause();
        reply(code);
        break;
    case Unpause:
        drainExtraParts();
        unpause();
        reply(code);
        break;
    case SetInputPortValue: {
        char *identifier = receiveText();
        char *value = receiveText();
        drainExtraParts();
        if (identifier && value)
            setInputPortValue(identifier, value, true);
        std::free(identifier);
        std::free(value);
        reply(code);
        break;
    }
    case GetInputPortValue:
    case GetOutputPortValue: {
        bool interprocess = receiveBool();
        char *identifier = receiveText();
        drainExtraParts();
        char *text = nullptr;
        if (identifier)
            text = code == GetInputPortValue ? getInputPortString(identifier, interprocess)
                                             : getOutputPortString(identifier, interprocess);
        std::free(identifier);
        replyText(code, text);
        break;
    }
    case GetInputPortSummary:
    case GetOutputPortSummary: {
        char *identifier = receiveText();
        drainExtraParts();
        char *text = identifier ? getPortValue(identifier, code == GetInputPortSummary, true, 0) : nullptr;
        std::free(identifier);
        replyText(code, text);
        break;
    }
    case FireTriggerPortEvent: {
        char *identifier = receiveText();
        drainExtraParts();
        if (identifier)
            fireTriggerPortEvent(identifier);
        std::free(identifier);
        reply(code);
        break;
    }
    case PublishedInputPortNames:
    case PublishedOutputPortNames:
    case PublishedInputPortTypes:
    case PublishedInputPortDetails:
    case PublishedOutputPortTypes:
    case PublishedOutputPortDetails: {
        drainExtraParts();
        const PublishedList &list = publishedLists[code - PublishedInputPortNames];
        replyTexts(code, list.texts(), list.count());
        break;
    }
    case PublishedInputPortConnectedIdentifiers:
    case PublishedOutputPortConnectedIdentifiers: {
        char *name = receiveText();
        drainExtraParts();
        bool input = code == PublishedInputPortConnectedIdentifiers;
        const char *n = name ? name : "";
        unsigned int count = input ? getPublishedInputPortConnectedIdentifierCount(n)
                                   : getPublishedOutputPortConnectedIdentifierCount(n);
        char **texts = input ? getPublishedInputPortConnectedIdentifiers(n)
                             : getPublishedOutputPortConnectedIdentifiers(n);
        std::free(name);
        replyTexts(code, texts, count);
        break;
    }
    case FirePublishedInputPortEvent: {
        char *name = receiveText();
        drainExtraParts();
        if (name)
            firePublishedInputPortEvent(name);
        std::free(name);
        reply(code);
        break;
    }
    case SetPublishedInputPortValue: {
        char *name = receiveText();
        char *value = receiveText();
        drainExtraParts();
        if (name && value)
            setPublishedInputPortValue(name, value);
        std::free(name);
        std::free(value);
        reply(code);
        break;
    }
    case GetPublishedInputPortValue:
    case GetPublishedOutputPortValue: {
        bool interprocess = receiveBool();
        char *name = receiveText();
        drainExtraParts();
        char *text = nullptr;
        if (name)
            text = code == GetPublishedInputPortValue ? getPublishedInputPortValue(name, interprocess)
                                                      : getPublishedOutputPortValue(name, interprocess);
        std::free(name);
        replyText(code, text);
        break;
    }
    }
}

}  // namespace

void cancelStopDeadline()
{
    if (!stopDeadline.timer)
        return;
    // A deadline that has answered is ending the process: this waits for that.
    dispatch::timerCancel(stopDeadline.timer);
    dispatch::semaphoreWait(stopDeadline.cancelled, dispatch::TIME_FOREVER);
    dispatch::release(stopDeadline.timer);
    dispatch::release(stopDeadline.cancelled);
    stopDeadline.timer = nullptr;
    stopDeadline.cancelled = nullptr;
}

namespace {

// The thread waiting on the control socket while the link is open.
std::mutex pollerMutex;
std::shared_ptr<ControlPoller> poller;
std::atomic<bool> takingRequests{false};

std::shared_ptr<ControlPoller> currentPoller()
{
    std::lock_guard<std::mutex> lock(pollerMutex);
    return poller;
}

bool linkIsOpen() { return takingRequests.load() && controlTimer && !dispatch::timerIsCancelled(controlTimer); }

// On the control queue, just before the socket closes for a live
// replacement: every request waiting there gets an empty reply of its type
// (one empty text for the requests that answer with one). The stops, pauses,
// unpauses and input port values set among them are returned, to be carried
// out.
WaitingRequests answerWaitingRequests()
{
    WaitingRequests waiting;
    for (int answered = 0; answered < maxWaitingRequests; ++answered) {
        zmq_pollitem_t item = {ZMQControl, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 0) <= 0 || !(item.revents & ZMQ_POLLIN))
            return waiting;
        int code = -1;
        bool wellFormed = false;
        if (!receiveTypeFrame(code, wellFormed))
            return waiting;
        if (wellFormed && code == SetInputPortValue) {
            char *port = receiveText();
            char *value = receiveText();
            if (port && value)
                waiting.values.push_back({port, value});
            std::free(port);
            std::free(value);
        }
        drainExtraParts();
        if (code == StopComposition)
            waiting.stop = true;
        else if (code == Pause || code == Unpause)
            waiting.paused = code == Pause;
        const bool oneText = code == GetInputPortValue || code == GetOutputPortValue ||
                             code == GetInputPortSummary || code == GetOutputPortSummary ||
                             code == GetPublishedInputPortValue || code == GetPublishedOutputPortValue ||
                             code == GraphPicture || code == RunState;
        if (oneText)
            replyText(code, nullptr);
        else
            reply(code);
    }
    return waiting;
}

}  // namespace

bool runnerStopIsQueued() { return runnerStopQueued.load(); }

void openControlLink()
{
    runnerStopQueued.store(false);
    if (!ZMQControl || !ZelControlQueue)
        return;
    takingRequests.store(true);
    auto started = std::make_shared<ControlPoller>(ZMQControl, ZelControlQueue, controlLoopTurn);
    std::lock_guard<std::mutex> lock(pollerMutex);
    poller = std::move(started);
}

void stopTakingRequests()
{
    takingRequests.store(false);
    if (std::shared_ptr<ControlPoller> current = currentPoller())
        current->requestStop();
}

void stopWaitingForRequests()
{
    takingRequests.store(false);
    if (std::shared_ptr<ControlPoller> current = currentPoller())
        current->stop();
}

WaitingRequests closeControlLink(bool answerWaiting)
{
    stopWaitingForRequests();
    WaitingRequests waiting;
    // After every task already queued there.
    dispatch::sync(ZelControlQueue, [answerWaiting, &waiting] {
        if (answerWaiting && ZMQControl)
            waiting = answerWaitingRequests();
        zmq_close(ZMQControl);
        ZMQControl = nullptr;
    });
    std::lock_guard<std::mutex> lock(pollerMutex);
    poller.reset();
    return waiting;
}

bool controlLoopTurn()
{
    zelMemoryBarrier();
    // A request that arrives after the stop is left unread: the composition is
    // gone (a live replacement answers it as the link closes).
    if (!ZMQControl || !linkIsOpen())
        return false;
    zmq_pollitem_t item = {ZMQControl, 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, 0) <= 0 || !(item.revents & ZMQ_POLLIN))
        return true;
    return handleRequestParts();
}

bool handleRequestParts()
{
    // The type frame. One of the wrong size is not a request at all: it must
    // never be read as code 0 (stop), so it is answered like an unknown code.
    int code = -1;
    bool wellFormed = false;
    if (!receiveTypeFrame(code, wellFormed))
        return true;

    if (wellFormed && code == HeapLiveCount) {
        // The heap's live value count, one 8-byte part, so a supervising
        // process can watch a long run for leaked values from outside.
        drainExtraParts();
        zmq_msg_t part;
        initMessageWithUnsignedInt64(&part, heap::liveCount());
        zelControlReplySend(code, &part, 1);
        return true;
    }
    if (wellFormed && code == GraphPicture) {
        // One text part: the graph of the composition that is set up, or a
        // 0-byte part when there is none. Requests run on the control queue,
        // as every stop and replacement does, so the description read here
        // stays set up until the reply has been built.
        drainExtraParts();
        const std::string picture = engine::setUpGraphPicture();
        replyText(code, picture.empty() ? nullptr : strdup(picture.c_str()));
        return true;
    }
    if (wellFormed && code == RunState) {
        // One text part: whether the composition is paused, whoever paused
        // it (a runner, or --zel-pause at the start).
        drainExtraParts();
        replyText(code, strdup(load(isPaused) ? "paused" : "running"));
        return true;
    }
    if (!wellFormed || static_cast<unsigned int>(code) > LastRequest) {
        // An unknown request still gets one empty reply of its type, or the
        // reply socket would refuse every later request.
        drainExtraParts();
        if (!wellFormed)
            ZEL_LOG("A control request with a type frame of the wrong size was ignored.");
        reply(code);
        return true;
    }
    serve(code);
    return linkIsOpen();
}

}  // namespace zel::runtime

char *getInputPortString(const char *portIdentifier, bool interprocess)
{
    return getPortValue(portIdentifier, true, true, interprocess ? 2 : 1);
}

char *getOutputPortString(const char *portIdentifier, bool interprocess)
{
    return getPortValue(portIdentifier, false, true, interprocess ? 2 : 1);
}
