#include "Commands.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
        std::error_code unseen;
        if (fs::exists(candidate, unseen))
            return candidate.string();
    }
    return "composition-app";
}

pid_t startPrivateProgram(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &unset, const std::vector<std::string> &set,
                          const std::string &logPath, std::string *problem)
{
    // Everything the child needs is made before fork: between fork and exec
    // it only makes system calls.
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        const char *searched = std::getenv("PATH");
        std::string folders = searched ? searched : "/usr/local/bin:/usr/bin:/bin";
        for (size_t at = 0; at <= folders.size();) {
            size_t end = folders.find(':', at);
            if (end == std::string::npos) end = folders.size();
            std::string candidate = (end > at ? folders.substr(at, end - at) : ".") + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                break;
            }
            at = end + 1;
        }
    }
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const auto &u : unset) dropped |= name == u;
        for (const auto &s : set) dropped |= name == s.substr(0, s.find('='));
        if (!dropped) environment.push_back(entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    std::vector<char *> envp;
    for (auto &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        *problem = "cannot make the log file '" + logPath + "': " + std::strerror(errno);
        return -1;
    }
    // exec's failure comes back through a pipe that a successful exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *problem = std::string("cannot start '") + program + "': " + std::strerror(errno);
        ::close(log);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A process group of its own: a Ctrl-C at the terminal reaches
        // composition-ctl only, which then stops the composition itself.
        setpgid(0, 0);
        // Ended (asked to stop) when composition-ctl dies before it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaction(s, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input > 0) {
            dup2(input, 0);
            ::close(input);
        }
        dup2(log, 1);
        dup2(log, 2);
        // Only its standard streams reach the program: whatever else
        // composition-ctl inherited from its own caller is not passed on.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execve(path.c_str(), argv.data(), envp.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    ::close(log);
    ::close(report[1]);
    if (child < 0) {
        *problem = std::string("cannot start '") + program + "': " + std::strerror(errno);
        ::close(report[0]);
        return -1;
    }
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        waitpid(child, nullptr, 0);
        *problem = "cannot start '" + program + "': " + std::strerror(error) + " (use --program PATH)";
        return -1;
    }
    return child;
}

int launch(void *context, Options &o)
{
    std::string program = o.program.value_or(defaultProgram());
    fs::path state = stateFile();
    std::string unsafe;
    if (!makePrivateFolder(&unsafe)) fail(unsafe);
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
    // Only its standard streams reach the program: whatever else
    // composition-ctl inherited from its own caller is not passed on.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
    // The terminal closing (SIGHUP) and Ctrl-\ (SIGQUIT) stop the composition
    // as Ctrl-C does, rather than end composition-ctl before its child.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);

    o.control = control;
    o.telemetry = telemetry;
    // A stop that goes unanswered is reported, and the child is still waited
    // for (its record removed once it ended); another interrupt then ends it.
    const int stopTimeout = 5;
    auto stop = [&] {
        interrupted = 0;  // an interrupt from here on is the second one
        std::string problem;
        if (!tryRequest(context, control, stopWait(o.wait, stopTimeout), 0, {Frame::ofInt(stopTimeout)}, &problem,
                        &interrupted))
            std::fprintf(stderr,
                         "composition-ctl: %s\ncomposition-ctl: waiting for it to end (interrupt again to kill it)\n",
                         problem.c_str());
    };
    bool stopSent = false, killed = false;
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
                stopSent = true;
                stop();
            }
        }
        if (interrupted && !stopSent) {
            std::fprintf(stderr, "composition-ctl: stopping the composition\n");
            stopSent = true;
            stop();
        } else if (interrupted && !killed) {
            std::fprintf(stderr, "composition-ctl: killing the composition (pid %d)\n", child);
            kill(child, SIGKILL);
            killed = true;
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
