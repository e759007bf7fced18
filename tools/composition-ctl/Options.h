#pragma once
// composition-ctl's command line, and where it finds the composition's links:
// the addresses given with --control/--telemetry, else those recorded by the
// `launch` that started the composition (never a mix of the two).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> programArgs;
    std::optional<std::string> control, telemetry, program, type, id;
    std::optional<double> timeout, live, fps, window;
    double wait = 5;
    bool interprocess = false, output = false, json = false, quiet = false, plain = false;
    long count = -1;
};

extern const char usage[];

// Prints "composition-ctl: MESSAGE" on stderr and exits with status 1.
[[noreturn]] void fail(const std::string &message);

// Parses argv; --help prints the usage and exits.
Options parse(int argc, char **argv);

// Where launch records the addresses of the composition it supervises.
std::filesystem::path stateFile();

// Makes the folder of stateFile() (and of the links launch and render make)
// when missing, then checks that it is safe to trust: a folder, not a
// symbolic link, owned by this user, open to nobody else (a mode of 0700,
// set here when it is ours). False with `problem` naming the folder and
// what to do otherwise.
bool makePrivateFolder(std::string *problem);

// Fills in the links a command uses. Addresses on the command line win; when
// the command line gives none of the links the command needs, all of them
// come from the file `launch` left. A command needing both links, given only
// one, fails instead of pairing it with the other composition's.
void resolveAddresses(Options &o, bool needsControl, bool needsTelemetry);

// How long to wait for the answer to a stop with a time-out of `timeout`
// seconds (negative: none): the composition may answer only when the
// time-out ends the process, so at least the time-out and 2 s more.
double stopWait(double wait, int timeout);

}  // namespace ctl
