#pragma once
// Starting a program as a child process for tests and benchmarks: its
// environment, where its standard output and error go, and whether it starts
// with the default actions for SIGINT and SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace zel::test {

// Where a standard stream of the child goes: this process's own (neither
// set), a descriptor of ours duplicated onto it, or a file opened for writing
// (created or emptied; "/dev/null" discards).
struct Output {
    int fd = -1;
    std::string path = {};
};

struct SpawnOptions {
    Output out = {}, err = {};
    // "NAME=value" entries; this process's environment when not given.
    std::optional<std::vector<std::string>> environment = {};
    // Start with the default actions for SIGINT and SIGTERM, whatever this
    // process ignores.
    bool defaultSignals = false;
};

// This process's environment without the variables named in `removed`, with
// the "NAME=value" entries of `added` after it.
inline std::vector<std::string> environmentWith(const std::vector<std::string> &removed,
                                                const std::vector<std::string> &added = {})
{
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        bool keep = true;
        for (const auto &name : removed)
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') keep = false;
        if (keep) environment.push_back(*e);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

// Starts `args` (the program's path first); its process id, or -1 when it
// could not be started.
inline pid_t spawn(const std::vector<std::string> &args, const SpawnOptions &options = {})
{
    if (args.empty()) return -1;
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (options.environment) {
        for (const auto &e : *options.environment) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto redirect = [&](int stream, const Output &output) {
        if (output.fd >= 0) posix_spawn_file_actions_adddup2(&actions, output.fd, stream);
        else if (!output.path.empty())
            posix_spawn_file_actions_addopen(&actions, stream, output.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    };
    redirect(1, options.out);
    redirect(2, options.err);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.defaultSignals) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                    options.environment ? envp.data() : environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace zel::test
