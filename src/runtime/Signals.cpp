#include "runtime/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "log/ZelLog.h"
#include "platform/RunLoop.h"
#include "runtime/ZelRuntime.h"

namespace zel::runtime {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

void onSignalReadable()
{
    unsigned char byte;
    bool received = false;
    while (read(signalPipe[0], &byte, 1) == 1)
        received = true;
    if (received && !load(isStopRequested))
        zelStopComposition();
}

}  // namespace

void catchStopSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        ZEL_LOG("Could not watch for SIGINT and SIGTERM (pipe failed, errno %d); stop the program through its runner.",
                errno);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // A program started in the background by a shell finds SIGINT ignored, so
    // that Ctrl-C in the terminal is not meant for it: keep it that way.
    struct sigaction previous = {};
    if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void watchStopSignals()
{
    catchStopSignals();
    static bool watching = false;
    if (watching || signalPipe[0] < 0)
        return;
    watching = true;
    // A signal caught before now waits in the pipe and is acted on at once.
    zel::platform::runLoopAddFd(signalPipe[0], onSignalReadable);
}

}  // namespace zel::runtime
