#include "Commands.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace ctl {

namespace {

volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

}  // namespace

std::string defaultProgram()
{
    // composition-app beside this tool in the build tree (bin/), else on PATH.
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        fs::path candidate = fs::path(path).parent_path() / "composition-app";
        if (fs::exists(candidate))
            return candidate.string();
    }
    return "composition-app";
}

int launch(void *context, Options &o)
{
    std::string program = o.program.value_or(defaultProgram());
    fs::path state = stateFile();
    fs::create_directories(state.parent_path());
    fs::permissions(state.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    std::string base = (state.parent_path() / ("links-" + std::to_string(getpid()))).string();
    std::string control = "ipc://" + base + "-control";
    std::string telemetry = "ipc://" + base + "-telemetry";

    std::vector<std::string> args = {program, "--zel-control=" + control, "--zel-telemetry=" + telemetry,
                                     "--zel-runner=" + std::to_string(getpid())};
    args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Subscribe before the program starts so no message is missed.
    void *subscriber = zmq_socket(context, ZMQ_SUB);
    zmq_setsockopt(subscriber, ZMQ_SUBSCRIBE, "", 0);
    zmq_connect(subscriber, telemetry.c_str());

    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (spawned != 0)
        fail("cannot start '" + program + "': " + std::strerror(spawned) + " (use --program PATH)");
    {
        std::ofstream out(state);
        out << control << "\n" << telemetry << "\n" << child << "\n";
    }
    std::fprintf(stderr, "composition-ctl: started %s (pid %d); control %s, telemetry %s\n", program.c_str(),
                 child, control.c_str(), telemetry.c_str());

    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    o.control = control;
    o.telemetry = telemetry;
    bool stopSent = false;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 100) > 0) {
            std::vector<Frame> frames = receiveMessage(subscriber);
            bool stopRequested = !frames.empty() && frames[0].asInt() == StopRequested;
            if (stopRequested && !stopSent) {
                std::fprintf(stderr, "composition-ctl: the composition asked to stop; stopping it\n");
                request(context, o, 0, {Frame::ofInt(5)});
                stopSent = true;
            }
        }
        if (interrupted && !stopSent) {
            std::fprintf(stderr, "composition-ctl: stopping the composition\n");
            request(context, o, 0, {Frame::ofInt(5)});
            stopSent = true;
        }
    }
    zmq_close(subscriber);
    std::error_code ignored;
    fs::remove(state, ignored);
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

}  // namespace ctl
