#pragma once
// The program's command line: long options only, parsed with getopt_long.
#include <string>
#include <optional>
#include <vector>

namespace zel::runtime {

struct CommandLine {
    bool help = false;
    bool licenses = false;
    bool paused = false;
    std::optional<std::string> controlAddress;
    std::optional<std::string> telemetryAddress;
    int runnerPid = 0;  // the parent process unless --zel-runner is given; 0: no runner
};

// Parses argv. Arguments beginning with "-psn_" (added by some desktop
// launchers) are left out first. Unknown options get getopt's diagnostic on
// standard error and are otherwise ignored; later occurrences of an option
// replace earlier ones.
CommandLine parseCommandLine(int argc, char *const argv[]);

// The usage text, with `programName` (argv[0]) in place.
std::string usageText(const char *programName);

}  // namespace zel::runtime
