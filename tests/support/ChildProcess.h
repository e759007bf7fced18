#pragma once
// Runs a program as a child process for tests, with its standard output and
// standard error captured in files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Spawn.h"

namespace zel::test {

class ChildProcess {
public:
    // The child starts with the default actions for SIGINT and SIGTERM, whatever
    // the test runner ignores, unless `inheritSignalDispositions` is set; with
    // `environment` ("NAME=value" entries) instead of the test's when given.
    explicit ChildProcess(std::vector<std::string> args, bool inheritSignalDispositions = false,
                          std::optional<std::vector<std::string>> environment = std::nullopt)
    {
        static int counter = 0;
        std::string base = "/tmp/zel-child-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        outPath = base + ".out";
        errPath = base + ".err";
        pid = spawn(args, {.out = {.path = outPath},
                           .err = {.path = errPath},
                           .environment = std::move(environment),
                           .defaultSignals = !inheritSignalDispositions});
    }
    ~ChildProcess()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
    }

    pid_t id() const { return pid; }

    // Waits up to `seconds` for the child to exit. True when it did.
    bool waitForExit(double seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!exited) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                exited = true;
                this->status = status;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool exitedNormally() const { return exited && WIFEXITED(status); }
    int exitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    bool killedBy(int signal) const { return exited && WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    void signal(int number) const { kill(pid, number); }

    std::string out() const { return read(outPath); }
    std::string err() const { return read(errPath); }

    // Waits until standard error contains `text`, up to `seconds`.
    bool waitForErr(const std::string &text, double seconds) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (err().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until the child catches `number` (its handler is installed), up to `seconds`.
    bool waitUntilCatching(int number, double seconds) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string status = read("/proc/" + std::to_string(pid) + "/status");
            auto at = status.find("SigCgt:");
            if (at != std::string::npos) {
                unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
                if (mask & (1ull << (number - 1)))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs `args` to its end (waiting up to `seconds`) and gives what it
    // wrote to its standard output.
    static std::string outputOf(std::vector<std::string> args, double seconds = 60)
    {
        ChildProcess child(std::move(args));
        child.waitForExit(seconds);
        return child.out();
    }

private:
    static std::string read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    std::string outPath, errPath;
};

}  // namespace zel::test
