/*
 * Parses composition-ctl's command line into Options and finds the links of the composition to
 * talk to. parse walks argv once, putting each option into its field and refusing a bad or
 * out-of-range number through fail, which ends the process at once. resolveAddresses then fills
 * any missing address from the file that launch leaves at stateFile(), and makePrivateFolder
 * creates and checks that file's folder before anything goes into it. request is the form other
 * commands use for a control request: any failure ends the process with the problem's text.
 */
#include "Options.h"

#include "Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ctl {

// Printed on stdout with status 0 for --help or -h, and on stderr with status 2 when no command is
// given at all; the wait range it quotes is the one parse enforces through kLongestSeconds.
const char usage[] =
    "Usage: composition-ctl <command> [options]\n"
    "Commands:\n"
    "  launch [--program PATH] [-- ARGS...]  start composition-app and supervise it until it ends\n"
    "  stop [--timeout S]                    stop the composition (S >= 0: end the process after S seconds)\n"
    "  pause | unpause                       stop or restart the composition's triggers\n"
    "  get-input ID [--interprocess]         print an input port's value (JSON)\n"
    "  get-output ID [--interprocess]        print an output port's value (JSON)\n"
    "  summary ID [--output]                 print a port's summary (input port unless --output)\n"
    "  set ID JSON                           set an input port's value\n"
    "  fire ID                               fire a trigger port\n"
    "  published                             list the published ports\n"
    "  save-image [ID] FILE.png              save an image port's picture (default: the canvas held)\n"
    "  graph FILE.svg|FILE.png|FILE.dot [--live S]\n"
    "                                        draw the composition's graph (with Graphviz's dot); --live:\n"
    "                                        watch telemetry for S seconds first, colour each node by its\n"
    "                                        mean time per execution, label cables with events per second\n"
    "  telemetry [--json] [--type T] [--id ID] [--count N]\n"
    "                                        print telemetry messages, one per line\n"
    "  top [--window S] [--plain] [--count N]\n"
    "                                        a live view of the running composition, refreshed twice a\n"
    "                                        second: per node executions/s, mean and longest time per\n"
    "                                        execution over the last S seconds (default 3) and its last\n"
    "                                        output; per trigger events fired and dropped per second; CPU\n"
    "                                        use, frames painted per second and the state. Keys: q quits,\n"
    "                                        s cycles the sort (time, rate, name), p pauses and unpauses.\n"
    "                                        Without a terminal (or with --plain) a tab-separated table\n"
    "                                        every second instead (N blocks with --count)\n"
    "  render RECORDING.jsonl OUT.mov [--fps N] [--quiet] [--program PATH]\n"
    "                                        render a hand-tracking recording through the painting,\n"
    "                                        headless, into a movie (H.264 in .mov), every frame once,\n"
    "                                        stamped with its recording time (--fps N: at N frames/s);\n"
    "                                        a progress bar on a terminal unless --quiet; Ctrl-C keeps\n"
    "                                        the frames done so far (status 130)\n"
    "Options for every command:\n"
    "  --control ADDRESS --telemetry ADDRESS the composition's links (default: the one started by launch)\n"
    "  --wait S                              how long to wait for an answer (default 5 s, at most 86400)\n";

// std::exit does not unwind the stack, so the destructors of callers' locals never run; code that
// holds things needing cleanup has to return instead of calling this.
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "composition-ctl: %s\n", message.c_str());
    std::exit(1);
}

// The folder carries the real user id, so users sharing the temporary directory get separate
// folders; XDG_RUNTIME_DIR is used only when it is set and not empty. Example: uid 1000 with no
// XDG_RUNTIME_DIR gives composition-ctl-1000/current in the temporary directory.
std::filesystem::path stateFile()
{
    const char *runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtimeDir && *runtimeDir ? std::filesystem::path(runtimeDir) : std::filesystem::temp_directory_path();
    return base / ("composition-ctl-" + std::to_string(getuid())) / "current";
}

// The longest wait any option allows: a day.
constexpr double kLongestSeconds = 86400;

bool makePrivateFolder(std::string *problem)
{
    const std::filesystem::path folder = stateFile().parent_path();
    std::error_code error;
    // The error is ignored because the mkdir below reports a missing or unusable parent anyway.
    std::filesystem::create_directories(folder.parent_path(), error);
    // mkdir with 0700 creates the folder private from the start; EEXIST is accepted because the
    // checks below decide whether an existing folder can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *problem = "cannot make the folder '" + folder.string() + "': " + std::strerror(errno);
        return false;
    }
    // Under /tmp anyone could have made it first: it is looked at itself,
    // never through a link.
    struct stat found = {};
    // lstat rather than stat, so a symbolic link is reported as a link and is not followed to its
    // target.
    if (lstat(folder.c_str(), &found) != 0) {
        *problem = "cannot look at the folder '" + folder.string() + "': " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(found.st_mode) || found.st_uid != getuid()) {
        *problem = "'" + folder.string() + "' is not a folder of this user's (" +
                   (S_ISLNK(found.st_mode) ? "a symbolic link"
                    : S_ISDIR(found.st_mode) ? "a folder owned by user " + std::to_string(found.st_uid)
                                             : "not a folder") +
                   "); remove it, or set XDG_RUNTIME_DIR to a private folder";
        return false;
    }
    // Every mode bit, setuid, setgid and sticky included, has to be exactly 0700, else it is set.
    // Example: a folder of this user's with 0755 is changed to 0700; if chmod fails, the folder is
    // refused.
    if ((found.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        *problem = "cannot make the folder '" + folder.string() + "' private (mode 0700): " + std::strerror(errno);
        return false;
    }
    return true;
}

Options parse(int argc, char **argv)
{
    Options o;
    // No command prints the usage on stderr with status 2; asking for help prints it on stdout
    // with status 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        std::exit(argc < 2 ? 2 : 0);
    }
    o.command = argv[1];
    // Advances i past the value, so the main loop does not see it again as an option; an option
    // given last, with no value after it, fails.
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string("option ") + argv[i] + " needs a value (see composition-ctl --help)");
        return argv[++i];
    };
    // strtod has to consume the whole text: "5s" fails because end stops at 's', and "" fails
    // because end does not move.
    auto number = [&](int &i) -> double {
        std::string text = value(i);
        char *end = nullptr;
        double n = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end)
            fail("option " + std::string(argv[i - 1]) + " needs a number, not '" + text + "'");
        return n;
    };
    // Every number becomes milliseconds, a count or a rate: out of its range
    // (or not a number at all, like nan) it is refused before it can overflow.
    auto inRange = [&](int &i, double low, bool lowIncluded, double high, const char *what) -> double {
        const double n = number(i);
        if (!((lowIncluded ? n >= low : n > low) && n <= high))
            fail("option " + std::string(argv[i - 1]) + " needs " + what + ", not '" + argv[i] + "'");
        return n;
    };
    // Starts at 2 because argv[1] is the command.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Everything after "--" goes to the program unchanged, including words that look like
        // options.
        if (a == "--") {
            for (++i; i < argc; ++i)
                o.programArgs.push_back(argv[i]);
        } else if (a == "--control") o.control = value(i);
        else if (a == "--telemetry") o.telemetry = value(i);
        else if (a == "--program") o.program = value(i);
        else if (a == "--timeout") o.timeout = inRange(i, 0, true, kLongestSeconds, "a number of seconds from 0 to 86400");
        else if (a == "--wait") o.wait = inRange(i, 0, false, kLongestSeconds, "a number of seconds above 0 and at most 86400");
        else if (a == "--live") o.live = inRange(i, 0, false, kLongestSeconds, "a number of seconds above 0 and at most 86400");
        else if (a == "--fps") o.fps = inRange(i, 0, false, 1000, "a number of frames per second above 0 and at most 1000");
        else if (a == "--window") o.window = inRange(i, 0.25, true, 3600, "a number of seconds from 0.25 to 3600");
        else if (a == "--type") o.type = value(i);
        else if (a == "--id") o.id = value(i);
        else if (a == "--count") {
            // 2.5 passes the range test, but the floor check below refuses it; 1e9 fits even in a
            // 32-bit long.
            const double n = inRange(i, 1, true, 1e9, "a whole number from 1 to 1000000000");
            if (n != std::floor(n)) fail("option --count needs a whole number from 1 to 1000000000, not '" + std::string(argv[i]) + "'");
            o.count = static_cast<long>(n);
        }
        else if (a == "--interprocess") o.interprocess = true;
        else if (a == "--output") o.output = true;
        else if (a == "--json") o.json = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--plain") o.plain = true;
        else if (a.rfind("--", 0) == 0) fail("unknown option '" + a + "' (see composition-ctl --help)");
        else o.positional.push_back(a);
    }
    return o;
}

void resolveAddresses(Options &o, bool needsControl, bool needsTelemetry)
{
    const bool givenControl = o.control.has_value(), givenTelemetry = o.telemetry.has_value();
    // Nothing to read when every link the command needs was given; a given link the command does
    // not need stays as it is.
    if ((!needsControl || givenControl) && (!needsTelemetry || givenTelemetry))
        return;
    // Reached only when some needed link is missing, so any needed link that was given makes the
    // set incomplete. Example: a command needing both links with only --control fails here instead
    // of reading the telemetry address from the file.
    if ((needsControl && givenControl) || (needsTelemetry && givenTelemetry))
        fail(std::string("this command uses both links: give --control and --telemetry together (an address "
                         "given alone is not paired with the other of the composition 'launch' started)"));
    std::ifstream in(stateFile());
    std::string control, telemetry;
    // The file holds two whitespace-separated words, the control address first; missing or
    // unreadable counts as no composition.
    if (!(in >> control >> telemetry))
        fail(std::string("no composition to talk to: start one with 'composition-ctl launch', or give ") +
             (needsControl && needsTelemetry ? "--control and --telemetry" : needsControl ? "--control" : "--telemetry"));
    // Only the needed links are filled in from the file.
    if (needsControl)
        o.control = control;
    if (needsTelemetry)
        o.telemetry = telemetry;
}

// Example: wait 5 with timeout 10 gives 12; wait 20 with timeout 3 gives 20; timeout -1 leaves 5.
double stopWait(double wait, int timeout) { return timeout < 0 ? wait : std::max(wait, timeout + 2.0); }

// Dereferences o.control, so resolveAddresses must have filled the control link before this is
// called.
std::vector<Frame> request(void *context, const Options &o, int code, const std::vector<Frame> &parts)
{
    std::string problem;
    std::optional<std::vector<Frame>> reply = tryRequest(context, *o.control, o.wait, code, parts, &problem);
    if (!reply)
        fail(problem);
    return *reply;
}

}  // namespace ctl
