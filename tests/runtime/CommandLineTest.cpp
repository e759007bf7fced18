/*
 * Tests how the program's arguments become a CommandLine (flags, optional link addresses, runner
 * id) and what the parser writes to stderr, that parseRunnerPid and runnerIsGone agree on what
 * counts as a runner, and that usageText names the program. parse() puts a program name in front,
 * builds a null-terminated argv over its own copy of the strings, and captures stderr around that
 * one call. Several tests parse more than once in the same process, so a parser that kept a
 * position or flags between calls would fail them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/CommandLine.h"
#include "runtime/Runner.h"

namespace {

using zel::runtime::CommandLine;

// The parse result together with everything the parser wrote to stderr during that one call.
struct Parsed {
    CommandLine line;
    std::string diagnostics;
};

// args is taken by value so the test's list can be extended and its strings handed out as writable
// char pointers; args must not change after argv is built, or those pointers would dangle.
Parsed parse(std::vector<std::string> args)
{
    // argv[0] is the program name, so options start at argv[1]; parse({"--help"}) gives argc 2.
    args.insert(args.begin(), "composition-app");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    // The trailing null follows main's convention that argv[argc] is null.
    argv.push_back(nullptr);
    // Capture starts just before the parse and is read just after, so diagnostics hold only this
    // call's output.
    testing::internal::CaptureStderr();
    CommandLine line = zel::runtime::parseCommandLine(static_cast<int>(args.size()), argv.data());
    return {line, testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, Defaults)
{
    Parsed p = parse({});
    EXPECT_FALSE(p.line.help);
    EXPECT_FALSE(p.line.licenses);
    EXPECT_FALSE(p.line.paused);
    EXPECT_FALSE(p.line.controlAddress);
    EXPECT_FALSE(p.line.telemetryAddress);
    // With no --zel-runner option the runner id is the parent process id.
    EXPECT_EQ(p.line.runnerPid, getppid());
    EXPECT_EQ(p.diagnostics, "");
}

TEST(CommandLine, ReadsEveryOptionInBothArgumentForms)
{
    // Covers both the "=value" and the separate-argument forms; --zel-loader is accepted, takes
    // "ignored" as its value, and produces no diagnostic.
    Parsed p = parse({"--zel-control=ipc:///tmp/a", "--zel-telemetry", "tcp://127.0.0.1:5555", "--zel-pause",
                      "--zel-runner=4242", "--zel-loader", "ignored"});
    EXPECT_EQ(p.line.controlAddress.value_or(""), "ipc:///tmp/a");
    EXPECT_EQ(p.line.telemetryAddress.value_or(""), "tcp://127.0.0.1:5555");
    EXPECT_TRUE(p.line.paused);
    EXPECT_EQ(p.line.runnerPid, 4242);
    EXPECT_EQ(p.diagnostics, "");
}

TEST(CommandLine, LaterOccurrencesReplaceEarlierOnes)
{
    Parsed p = parse({"--zel-control=ipc:///first", "--zel-control=ipc:///second", "--zel-runner=1",
                      "--zel-runner=2"});
    EXPECT_EQ(p.line.controlAddress.value_or(""), "ipc:///second");
    EXPECT_EQ(p.line.runnerPid, 2);
}

TEST(CommandLine, ProcessSerialNumberArgumentIsRemovedSilently)
{
    // The -psn_ argument is dropped before parsing: no diagnostic, and the option after it still
    // applies.
    Parsed p = parse({"-psn_0_12345", "--zel-pause"});
    EXPECT_TRUE(p.line.paused);
    EXPECT_EQ(p.diagnostics, "");
}

TEST(CommandLine, UnknownOptionsAreReportedAndIgnored)
{
    // --zel-control is last with no value after it, which gives the "requires an argument" message
    // and leaves the address unset.
    Parsed p = parse({"--bogus", "--zel-pause", "--zel-control"});
    EXPECT_NE(p.diagnostics.find("unrecognized option '--bogus'"), std::string::npos) << p.diagnostics;
    EXPECT_NE(p.diagnostics.find("requires an argument"), std::string::npos) << p.diagnostics;
    EXPECT_FALSE(p.line.help);  // an unknown option must not read as the first one
    EXPECT_TRUE(p.line.paused);
    EXPECT_FALSE(p.line.controlAddress);
}

TEST(CommandLine, ParsingTwiceGivesTheSameResult)
{
    EXPECT_TRUE(parse({"--help"}).line.help);
    Parsed again = parse({"--help", "--zel-licenses"});
    EXPECT_TRUE(again.line.help);
    EXPECT_TRUE(again.line.licenses);
}

TEST(CommandLine, ARunnerIdThatIsNotAPositiveNumberMeansNoRunner)
{
    // 0 stands for no runner: a probe of 0 or of a negative id would address
    // a process group (or every process) and always find it alive.
    const std::pair<const char *, int> cases[] = {
        {"abc", 0}, {"", 0}, {"0", 0}, {"-1", 0}, {"-4242", 0}, {"12x", 0}, {" 12", 0},
        {"99999999999", 0}, {"+5", 0}, {"4242", 4242}, {"1", 1},
    };
    // Each text is checked through the option and through parseRunnerPid directly, so both paths
    // agree; "12x", " 12" and "+5" are rejected whole rather than read as a prefix, and
    // "99999999999" is out of range.
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(parse({std::string("--zel-runner=") + text}).line.runnerPid, expected) << "'" << text << "'";
        EXPECT_EQ(zel::runtime::parseRunnerPid(text), expected) << "'" << text << "'";
    }
}

TEST(Runner, IsGoneOnlyWhenNoSuchProcessExists)
{
    using zel::runtime::runnerIsGone;
    EXPECT_TRUE(runnerIsGone(0)) << "no runner";
    EXPECT_TRUE(runnerIsGone(-1)) << "no runner";
    EXPECT_FALSE(runnerIsGone(getpid()));

    pid_t child = fork();
    // The child exits at once; the parent checks it both before and after reaping it.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(runnerIsGone(child)) << "a child that has not been reaped still exists";
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(runnerIsGone(child));

    // A process that may not be signalled (EPERM) is still there. As root,
    // probe from a child that gave up its privileges first.
    pid_t prober = fork();
    if (prober == 0) {
        if (getuid() == 0 && setuid(65534) != 0) _exit(2);
        // Exit 0 means process 1 was correctly counted as still present.
        _exit(runnerIsGone(1) ? 1 : 0);
    }
    ASSERT_GT(prober, 0);
    int status = 0;
    ASSERT_EQ(waitpid(prober, &status, 0), prober);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process 1, which this user may not signal, counted as gone";
}

TEST(CommandLine, UsageTextNamesTheProgram)
{
    std::string text = zel::runtime::usageText("/opt/x/composition-app");
    // rfind at position 0 checks that the text starts with this exact prefix.
    EXPECT_EQ(text.rfind("Usage: /opt/x/composition-app [options]\nOptions:\n  --help  ", 0), 0u);
    EXPECT_NE(text.find("'ipc', 'tcp', 'pgm', and 'epgm'.\n"), std::string::npos);
    // The runner option is left out of the usage text.
    EXPECT_EQ(text.find("zel-runner"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
