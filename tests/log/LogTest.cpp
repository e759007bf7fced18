/*
 * Checks the logger: how a raw function name becomes the name shown in a line, the exact layout of
 * a line on stderr, that very long messages are not cut, that the quiet switch mutes output, and
 * the elapsed-time clock. logLine captures stderr around a single ZelLog call, so each test sees
 * exactly the text one call writes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "log/ZelLog.h"

namespace {

// Block-invoke suffixes and their numeric prefixes are stripped, plain C names get "()",
// Objective-C method names pass through, and an empty name gives "()".
TEST(LogDisplayName, DerivesTheEnclosingFunction)
{
    struct Case {
        const char *function;
        const char *expected;
    } cases[] = {
        {"__zelInitInProcess_block_invoke27", "zelInitInProcess()"},
        {"zelInitInProcess", "zelInitInProcess()"},
        {"-[ZelWindowApplication launch]", "-[ZelWindowApplication launch]"},
        {"__31-[ZelWindowApplication launch:]_block_invoke_2", "-[ZelWindowApplication launch:]"},
        {"", "()"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zel::log::displayName(c.function), c.expected) << c.function;
}

// The message goes through "%s", so a percent sign in it is printed as it stands instead of being
// read as a format.
std::string logLine(const char *file, int line, const char *function, const std::string &message)
{
    testing::internal::CaptureStderr();
    ZelLog(file, line, function, "%s", message.c_str());
    return testing::internal::GetCapturedStderr();
}

TEST(Log, WritesTheExactLineFormat)
{
    std::string out = logLine("runtime/ZelRuntime.cpp", 42, "__zelInitInProcess_block_invoke", "Error: Bind 'x' failed.");
    int pid = getpid();
    char expectedStart[64];
    // The colour index is pid % 212 + 19, so it always falls in 19..230; for example, pid 1000
    // gives 152 + 19 = 171.
    std::snprintf(expectedStart, sizeof expectedStart, "\33[38;5;%dm# pid=%d  t=", pid % 212 + 19, pid);
    ASSERT_EQ(out.rfind(expectedStart, 0), 0u) << out;
    // "%8.4fs %27s:%-4d  %41s \t%s"
    std::regex tail(R"(t= *[0-9]+\.[0-9]{4}s {6}runtime/ZelRuntime\.cpp:42 {27}zelInitInProcess\(\) \tError: Bind 'x' failed\.\x1b\[0m\n$)");
    EXPECT_TRUE(std::regex_search(out, tail)) << out;
}

TEST(Log, ALongMessageIsWrittenWhole)
{
    // 20000 characters plus a marker, so a truncated line would lose END.
    std::string message(20000, 'x');
    message += "END";
    std::string out = logLine("f", 1, "g", message);
    EXPECT_NE(out.find(message + "\33[0m\n"), std::string::npos);
}

TEST(Log, QuietSilencesTheSinkUntilTurnedOff)
{
    // The switch is turned back off before any check, so that later logging in this process is not
    // left silent.
    zel::log::setQuiet(true);
    const std::string silenced = logLine("f", 1, "g", "while quiet");
    zel::log::setQuiet(false);
    EXPECT_EQ(silenced, "");
    EXPECT_NE(logLine("f", 2, "g", "after quiet").find("after quiet"), std::string::npos);
}

TEST(Log, ElapsedTimeCountsFromLoad)
{
    double elapsed = ZelLogGetElapsedTime();
    EXPECT_GE(elapsed, 0.0);
    EXPECT_LT(elapsed, 3600.0);
    // Time minus elapsed time is the fixed load moment, so two separate readings agree to within
    // 0.01 s.
    EXPECT_NEAR(ZelLogGetTime() - elapsed, ZelLogGetTime() - ZelLogGetElapsedTime(), 0.01);
}

}  // namespace
