/*
 * Turns argv into a CommandLine with getopt_long, recognising long options only, and builds the
 * usage text. Arguments starting with "-psn_" are dropped into a null-terminated copy before
 * parsing. Each match is told apart by the table index that getopt_long reports, read through
 * OptionIndex, so the enum and the options table must keep the same order. optind is reset before
 * and after each parse because getopt keeps its state in globals.
 */
#include "runtime/CommandLine.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/Runner.h"

namespace zel::runtime {

namespace {

// Told apart by the index getopt_long reports; the order is fixed.
enum OptionIndex { Help, Control, Telemetry, Pause, Loader, Runner, Licenses };

// Every entry has a null flag and value 0, so every match returns 0 and only its position, stored
// in index, identifies it; the all-null entry ends the table.
const struct option options[] = {
    {"help", no_argument, nullptr, 0},
    {"zel-control", required_argument, nullptr, 0},
    {"zel-telemetry", required_argument, nullptr, 0},
    {"zel-pause", no_argument, nullptr, 0},
    {"zel-loader", required_argument, nullptr, 0},
    {"zel-runner", required_argument, nullptr, 0},
    {"zel-licenses", no_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

CommandLine parseCommandLine(int argc, char *const argv[])
{
    CommandLine result;
    result.runnerPid = getppid();

    std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
        if (std::strncmp(argv[i], "-psn_", 5) != 0)
            args.push_back(argv[i]);
    // getopt_long expects a null-terminated vector, and the count passed below leaves this
    // terminator out (size minus 1).
    args.push_back(nullptr);

    // getopt keeps its position in globals: start afresh on every parse.
    optind = 0;
    int index = -1;
    int found;
    // The empty short-option string means no single-letter option is accepted.
    while ((found = getopt_long(static_cast<int>(args.size()) - 1, args.data(), "", options, &index)) != -1) {
        // '?' (unknown option, missing argument) has been reported by getopt itself.
        if (found != 0 || index < 0)
            continue;
        switch (index) {
        case Help: result.help = true; break;
        case Control: result.controlAddress = optarg; break;
        case Telemetry: result.telemetryAddress = optarg; break;
        case Pause: result.paused = true; break;
        case Loader: break;
        case Runner: result.runnerPid = parseRunnerPid(optarg); break;
        case Licenses: result.licenses = true; break;
        }
        // Reset so that a later return which does not set index fails the index < 0 check.
        index = -1;
    }
    optind = 0;
    return result;
}

std::string usageText(const char *programName)
{
    static const char format[] =
        "Usage: %s [options]\n"
        "Options:\n"
        "  --help                                   Display this information.\n"
        "  --zel-licenses                           Display license information.\n"
        "\n"
        "  Remote control:\n"
        "    --zel-control=<transport://address>    Listen for control signals at the\n"
        "                                           specified address. Supported\n"
        "                                           protocols include 'ipc' and 'tcp'.\n"
        "    --zel-telemetry=<transport://address>  Send status updates to the specified\n"
        "                                           address. Supported protocols include\n"
        "                                           'ipc', 'tcp', 'pgm', and 'epgm'.\n"
        "    --zel-pause                            If specified, the composition starts\n"
        "                                           paused (awaiting a zel-control signal\n"
        "                                           to begin execution).\n";
    // A null programName is printed as an empty name.
    const char *name = programName ? programName : "";
    // A null buffer of size 0 makes snprintf return the needed length without writing; the second
    // call passes size + 1 to cover the terminating null that a std::string keeps after its
    // characters.
    int length = std::snprintf(nullptr, 0, format, name);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name);
    return text;
}

}  // namespace zel::runtime
