// fixture-host: the fixture composition run inside a host process, as an
// editor that runs compositions in its own process does. The host supplies
// its own ZeroMQ context (and keeps a socket of its own open on it), starts
// the runtime with zelInitInProcess, turns the run loop until the composition
// has stopped, calls zelFini and then lives on for ZEL_HOST_LINGER_SECONDS
// (default 0). From start until after teardown a thread keeps reporting
// errors through sendError, as node code may at any time.
// Arguments: --zel-control=ADDRESS --zel-telemetry=ADDRESS.
// Writes "host: torn down", "host: context still usable" and "host: done" to
// standard error as it gets there.
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "heap/ZelHeap.h"
#include "platform/RunLoop.h"
#include "runtime/Telemetry.h"
#include "runtime/ZelRuntime.h"

namespace {

void note(const char *line)
{
    std::fprintf(stderr, "host: %s\n", line);
    std::fflush(stderr);
}

std::string option(int argc, char **argv, const std::string &name)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0) return argv[i] + prefix.size();
    return "";
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string control = option(argc, argv, "zel-control");
    const std::string telemetry = option(argc, argv, "zel-telemetry");
    const char *linger = std::getenv("ZEL_HOST_LINGER_SECONDS");

    void *context = zmq_ctx_new();
    void *own = zmq_socket(context, ZMQ_PAIR);

    ZelHeap_init();
    zelInitInProcess(context, control.c_str(), telemetry.c_str(), false, getppid());

    std::atomic<bool> reporting{true};
    std::thread reporter([&reporting] {
        while (reporting.load()) {
            sendError("host: an error reported by node code");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    while (!zel::runtime::load(isStopped)) zel::platform::runLoopRunFor(0.01);
    zelFini();
    note("torn down");

    reporting = false;
    reporter.join();
    sendError("host: an error after teardown");

    if (void *probe = zmq_socket(context, ZMQ_PAIR)) {
        note("context still usable");
        zmq_close(probe);
    }
    zmq_close(own);
    zmq_ctx_term(context);

    if (linger) std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(linger, nullptr)));
    note("done");
    return 0;
}
