#include "runtime/ZelRuntime.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "composition/CompositionInterface.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "platform/RunLoop.h"
#include "runtime/AddressInUse.h"
#include "runtime/CommandLine.h"
#include "runtime/ControlLink.h"
#include "runtime/Licenses.h"
#include "runtime/LinkReach.h"
#include "runtime/Messages.h"
#include "runtime/Runner.h"
#include "runtime/Signals.h"
#include "runtime/Telemetry.h"

namespace dispatch = zel::dispatch;

extern "C" {
bool hasZMQConnection = false;
void *ZMQContext = nullptr;
void *ZMQControl = nullptr;
void *ZMQTelemetry = nullptr;
zel::dispatch::Queue *ZelControlQueue = nullptr;
zel::dispatch::Queue *ZelTelemetryQueue = nullptr;
bool isPaused = false;
bool hasBeenUnpaused = false;
bool isStopRequested = false;
bool isStopped = false;
pid_t runnerPid = 0;
zel::dispatch::TimerSource *telemetryTimer = nullptr;
zel::dispatch::TimerSource *controlTimer = nullptr;
zel::dispatch::TimerSource *waitForStopTimer = nullptr;
zel::dispatch::Semaphore *telemetryCanceledSemaphore = nullptr;
zel::dispatch::Semaphore *controlCanceledSemaphore = nullptr;
zel::dispatch::Semaphore *waitForStopCanceledSemaphore = nullptr;
}

namespace zel::runtime {

bool load(const bool &flag) { return std::atomic_ref<const bool>(flag).load(); }
void store(bool &flag, bool value) { std::atomic_ref<bool>(flag).store(value); }

// Runs the main thread's run loop in 0.01 s slices until `done` returns true
// (tested before the first slice).
template <class Done> void runMainLoopUntil(Done done)
{
    while (!done())
        zel::platform::runLoopRunFor(0.01);
}

// True while nodeInstanceInit and the first trigger start run.
static std::atomic<bool> startingUp{false};

// Guards ZelControlQueue against zelStopComposition while teardown releases
// it. A host that replaces its composition tears the runtime down and starts
// it again; a stop asked for in between (Ctrl-C, Quit) is kept and acted on
// once the next composition has started.
static std::mutex controlQueueLock;
static bool stopAskedWhileDown = false;
// Set while a live replacement takes the runtime down and up again: a stop is
// kept for the next composition then, not queued for the one going away.
static bool holdingStops = false;
// The stop-requested message of a stop kept over a restart leaves on a new
// telemetry socket, before the runner's subscriber may have reconnected: it
// is sent once more a second later.
static std::atomic<bool> repeatStopRequest{false};
// When a live replacement last started a composition: a stop request sent
// within two seconds of it is sent once more too, for the same reason.
static std::atomic<std::chrono::steady_clock::rep> restartedAt{0};

// What the runtime was last started with, for a restart in the same place.
static StartArguments startedWith;

namespace {

std::string label(const char *suffix) { return std::string(labelPrefix) + suffix; }

// Whether ZMQContext was created here (and so is ours to terminate). A
// context an in-process host supplied stays the host's: terminating it would
// block until the host had closed all of its own sockets.
bool ownsContext = false;

// Binds `socket` to `address`. A socket file of an ipc:// address is made
// readable and writable by its owner only, so no other user can control the
// composition or read its telemetry through it. An ipc:// address that
// another process still listens on is not taken over (binding would replace
// its socket file silently): that counts as a failed bind.
void bindOrLog(void *socket, const char *address)
{
    if (ipcAddressIsInUse(address) || zmq_bind(socket, address) != 0) {
        ZEL_LOG("Error: Bind '%s' failed.", address);
        return;
    }
    // The address bound, which for "ipc://*" is a path ZeroMQ chose.
    char bound[1024];
    size_t size = sizeof bound;
    if (zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, bound, &size) != 0) return;
    const std::string text(bound, strnlen(bound, sizeof bound));
    if (text.rfind("ipc://", 0) == 0 && text.size() > 6 && text[6] != '@' &&
        chmod(text.c_str() + 6, S_IRUSR | S_IWUSR) != 0)
        ZEL_LOG("Warning: Could not make the socket file '%s' reachable by its owner only (%s); other users of "
                "this machine may reach it as its folder allows.",
                text.c_str() + 6, std::strerror(errno));
}

}  // namespace
}  // namespace zel::runtime

using namespace zel::runtime;

void zelInit(int argc, char **argv)
{
    CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.help) {
        std::fputs(usageText(argc > 0 ? argv[0] : "").c_str(), stdout);
        std::exit(0);
    }
    if (commandLine.licenses) {
        listLicenses(licenseFolder(), stdout);
        std::exit(0);
    }
    // SIGINT and SIGTERM are caught from here on, but only acted on once
    // start-up is over (below), so a stop never overlaps the nodes'
    // initialisation and a signal during start-up is not lost.
    catchStopSignals();
    ZelHeap_init();
    zelInitInProcess(nullptr, commandLine.controlAddress ? commandLine.controlAddress->c_str() : nullptr,
                     commandLine.telemetryAddress ? commandLine.telemetryAddress->c_str() : nullptr,
                     commandLine.paused, commandLine.runnerPid);
    // From now on SIGINT and SIGTERM ask the composition to stop, as quitting
    // the application does.
    watchStopSignals();
}

void zelInitInProcess(void *context, const char *controlAddress, const char *telemetryAddress, bool startPaused,
                      pid_t runner)
{
    startRuntime(context, controlAddress, telemetryAddress, startPaused, runner, {});
}

void zel::runtime::startRuntime(void *context, const char *controlAddress, const char *telemetryAddress,
                                bool startPaused, pid_t runner, const std::function<void()> &beforeRequests)
{
    startedWith = {context, controlAddress ? std::optional<std::string>(controlAddress) : std::nullopt,
                   telemetryAddress ? std::optional<std::string>(telemetryAddress) : std::nullopt};
    // The first start marks the main thread. A host may start a later
    // composition, paused, from a thread of its own while its main thread
    // keeps the run loop turning.
    if (!zel::platform::mainThreadKnown())
        zel::platform::markMainThread();

    if (controlAddress && telemetryAddress) {
        store(hasZMQConnection, true);
        ownsContext = !context;
        ZMQContext = context ? context : zmq_ctx_new();
        if (!context)
            zmq_ctx_set(ZMQContext, ZMQ_IO_THREADS, 1);
        ZMQControl = zmq_socket(ZMQContext, ZMQ_REP);
        void *telemetrySocket = zmq_socket(ZMQContext, ZMQ_PUB);
        // Closing waits at most a second for messages still queued (a last
        // reply, the last telemetry): a subscriber that stopped reading must
        // not hold up the end of the run, or a live replacement, for ever.
        const int linger = 1000;
        zmq_setsockopt(ZMQControl, ZMQ_LINGER, &linger, sizeof linger);
        zmq_setsockopt(telemetrySocket, ZMQ_LINGER, &linger, sizeof linger);
        bindOrLog(ZMQControl, controlAddress);
        bindOrLog(telemetrySocket, telemetryAddress);
        // Once per process: a live replacement binds the same links again.
        static std::once_flag warned;
        std::call_once(warned, [&] {
            warnWhenOthersCanReach(controlAddress, true);
            warnWhenOthersCanReach(telemetryAddress, false);
        });
        openTelemetryLink(telemetrySocket, dispatch::queueCreate(label(".runtime.telemetry").c_str()));
        connectEngineTelemetry(true);
    }

    bool stopAsked = false;
    {
        std::lock_guard<std::mutex> lock(controlQueueLock);
        ZelControlQueue = dispatch::queueCreate(label(".runtime.control").c_str());
        stopAsked = std::exchange(stopAskedWhileDown, false);
        holdingStops = false;
    }
    repeatStopRequest = stopAsked;
    if (beforeRequests)
        restartedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    store(hasBeenUnpaused, false);
    store(isPaused, startPaused);
    store(isStopped, false);
    store(isStopRequested, false);
    runnerPid = runner > 0 ? runner : 0;  // 0: no runner
    waitForStopCanceledSemaphore = dispatch::semaphoreCreate(0);

    setup();

    if (!startPaused) {
        store(hasBeenUnpaused, true);
        // Node classes may need the main thread while they initialise (window
        // creation), so the main thread keeps its run loop turning meanwhile.
        std::atomic<bool> started{false};
        startingUp.store(true);
        dispatch::async(dispatch::globalQueue(), [&started] {
            nodeInstanceInit();
            nodeInstanceTriggerStart();
            started = true;
        });
        runMainLoopUntil([&started] { return started.load(); });
        startingUp.store(false);
    }

    if (!load(hasZMQConnection)) {
        if (beforeRequests)
            dispatch::sync(ZelControlQueue, beforeRequests);
        if (stopAsked)
            zelStopComposition();
        return;
    }

    telemetryCanceledSemaphore = dispatch::semaphoreCreate(0);
    telemetryTimer = dispatch::timerCreate(dispatch::globalQueue());
    dispatch::timerSet(telemetryTimer, dispatch::time(dispatch::TIME_NOW, 0), 500000000ull, 10000000ull);
    dispatch::timerSetEventHandler(telemetryTimer, [] { sendStatistics(); });
    dispatch::timerSetCancelHandler(telemetryTimer, [] { dispatch::semaphoreSignal(telemetryCanceledSemaphore); });
    dispatch::timerResume(telemetryTimer);

    // controlTimer is the control link's handle: it never fires (a thread
    // waits on the socket instead, openControlLink), and cancelling it is
    // what closes the link at the end of the stop.
    controlCanceledSemaphore = dispatch::semaphoreCreate(0);
    controlTimer = dispatch::timerCreate(ZelControlQueue);
    dispatch::timerSet(controlTimer, dispatch::TIME_FOREVER, 0, 0);
    dispatch::timerSetCancelHandler(controlTimer, [] {
        stopTakingRequests();
        store(isStopped, true);
        dispatch::semaphoreSignal(controlCanceledSemaphore);
    });
    dispatch::timerResume(controlTimer);
    if (beforeRequests)
        dispatch::sync(ZelControlQueue, beforeRequests);
    openControlLink();
    if (stopAsked)
        zelStopComposition();
}

void stopComposition(void)
{
    dispatch::sync(dispatch::globalQueue(), [] {
        if (load(hasBeenUnpaused)) {
            if (!load(isPaused)) {
                store(isPaused, true);
                nodeInstanceTriggerStop();
            }
            nodeInstanceFini();
        }
    });
    cleanup();
    if (controlTimer)
        dispatch::timerCancel(controlTimer);
    else
        store(isStopped, true);
}

void zelStopComposition(void)
{
    store(isStopRequested, true);
    std::lock_guard<std::mutex> lock(controlQueueLock);
    if (!ZelControlQueue || holdingStops) {
        stopAskedWhileDown = true;
        return;
    }
    dispatch::async(ZelControlQueue, [] {
        // A quit from the menu can come while the nodes are still starting
        // (the main loop turns meanwhile): the stop waits for the start to end.
        while (startingUp.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!load(hasZMQConnection)) {
            stopComposition();
            return;
        }
        sendStopRequested();
        const auto sinceRestart = std::chrono::steady_clock::now() -
                                  std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(restartedAt));
        if (restartedAt != 0 && sinceRestart < std::chrono::seconds(2))
            repeatStopRequest = true;
        if (waitForStopTimer)
            return;  // already watching the runner
        waitForStopTimer = dispatch::timerCreate(dispatch::globalQueue());
        dispatch::timerSet(waitForStopTimer, dispatch::time(dispatch::TIME_NOW, 0), 1000000000ull, 100000000ull);
        dispatch::timerSetEventHandler(waitForStopTimer, [firings = 0]() mutable {
            if (++firings == 2 && repeatStopRequest.exchange(false))
                sendStopRequested();
            // While the runner lives, it decides when the composition stops.
            if (!runnerIsGone(runnerPid))
                return;
            dispatch::sync(ZelControlQueue, [] {
                if (!load(isStopped))
                    stopComposition();
            });
            dispatch::timerCancel(waitForStopTimer);
        });
        dispatch::timerSetCancelHandler(waitForStopTimer,
                                        [] { dispatch::semaphoreSignal(waitForStopCanceledSemaphore); });
        dispatch::timerResume(waitForStopTimer);
    });
}

namespace {
// Takes ZelControlQueue away from zelStopComposition and releases it.
void releaseControlQueue()
{
    dispatch::Queue *queue = nullptr;
    {
        std::lock_guard<std::mutex> lock(controlQueueLock);
        queue = std::exchange(ZelControlQueue, nullptr);
    }
    dispatch::release(queue);
}
}  // namespace

void zelFini(void) { zel::runtime::finishRuntime(false); }

zel::runtime::WaitingRequests zel::runtime::finishRuntime(bool answerWaitingRequests)
{
    if (!load(hasZMQConnection)) {
        releaseControlQueue();
        // No runner to watch without a connection: the semaphore went unused.
        dispatch::release(waitForStopCanceledSemaphore);
        waitForStopCanceledSemaphore = nullptr;
        return {};
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Before anything touches the control socket: a stop deadline must not
    // fire later (it would kill a host that goes on running), and one that
    // has already answered owns the socket until it ends the process.
    cancelStopDeadline();

    dispatch::timerCancel(telemetryTimer);
    dispatch::semaphoreWait(telemetryCanceledSemaphore, dispatch::TIME_FOREVER);
    dispatch::release(telemetryCanceledSemaphore);
    dispatch::release(telemetryTimer);
    telemetryCanceledSemaphore = nullptr;
    telemetryTimer = nullptr;
    connectEngineTelemetry(false);
    closeTelemetryLink();

    dispatch::semaphoreWait(controlCanceledSemaphore, dispatch::TIME_FOREVER);
    // Joins the thread that waited on the socket, then closes the socket
    // after any turn still queued; the turns read controlTimer, so it goes after.
    WaitingRequests waiting = closeControlLink(answerWaitingRequests);
    dispatch::release(controlCanceledSemaphore);
    dispatch::release(controlTimer);
    controlCanceledSemaphore = nullptr;
    controlTimer = nullptr;

    // The stop-watch timer stops the composition on the control queue: it is
    // gone before the queue is released.
    if (waitForStopTimer) {
        dispatch::timerCancel(waitForStopTimer);
        dispatch::semaphoreWait(waitForStopCanceledSemaphore, dispatch::TIME_FOREVER);
        dispatch::release(waitForStopTimer);
        waitForStopTimer = nullptr;
    }
    dispatch::release(waitForStopCanceledSemaphore);
    waitForStopCanceledSemaphore = nullptr;
    releaseControlQueue();

    if (ownsContext)
        zmq_ctx_term(ZMQContext);
    ownsContext = false;
    ZMQContext = nullptr;
    // The links are gone: a later start without addresses runs unconnected.
    store(hasZMQConnection, false);
    return waiting;
}

zel::runtime::StartArguments zel::runtime::startArguments() { return startedWith; }

void zel::runtime::holdStops()
{
    std::lock_guard<std::mutex> lock(controlQueueLock);
    holdingStops = true;
}

void zel::runtime::releaseStops()
{
    bool stopAsked = false;
    {
        std::lock_guard<std::mutex> lock(controlQueueLock);
        holdingStops = false;
        stopAsked = std::exchange(stopAskedWhileDown, false);
    }
    if (stopAsked)
        zelStopComposition();
}

int zel::runtime::runMain(int argc, char **argv)
{
    zelInit(argc, argv);
    runMainLoopUntil([] { return load(isStopped); });
    zelFini();
    return 0;
}
