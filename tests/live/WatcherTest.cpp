// The module watcher wakes once a new build has replaced the file and it has
// stopped changing, whichever way the build wrote it; SIGHUP wakes it at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "ModuleWatcher.h"
#include "links/RunningFixture.h"

namespace {

using zel::host::ModuleWatcher;
using namespace std::chrono_literals;

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Watcher : public testing::Test {
protected:
    // Starts waiting on a thread of its own; the wake comes through the future.
    std::future<ModuleWatcher::Wake> waitInBackground()
    {
        return std::async(std::launch::async, [this] { return watcher.wait(); });
    }

    zel::test::TemporaryFolder folder{"zel-watch"};
    const std::string module = folder.path() + "/painting.so";
    // The first build is there before the watcher starts.
    const bool firstBuild = (write(module, "first build"), true);
    ModuleWatcher watcher{module, 100ms};
};

TEST_F(Watcher, ANewFileRenamedOverTheModuleWakesIt)
{
    ASSERT_TRUE(watcher.watching());
    auto woke = waitInBackground();
    write(folder.path() + "/.painting.so.new", "second build");
    ASSERT_EQ(std::rename((folder.path() + "/.painting.so.new").c_str(), module.c_str()), 0);
    ASSERT_EQ(woke.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(woke.get(), ModuleWatcher::Wake::Changed);
}

TEST_F(Watcher, AFileRewrittenSlowlyInPlaceWakesItOnceItIsCompleteAndThere)
{
    // Settling takes longer here than any pause in the writing below.
    ModuleWatcher patient(module, 1500ms);
    std::atomic<bool> complete{false};
    std::atomic<bool> completeAtWake{false};
    auto woke = std::async(std::launch::async, [&] {
        const ModuleWatcher::Wake wake = patient.wait();
        completeAtWake = complete.load();
        return wake;
    });
    // Unlinked and missing for a while, then written in pieces.
    std::remove(module.c_str());
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(woke.wait_for(0s), std::future_status::ready) << "a missing file is not a new build";
    {
        std::ofstream out(module, std::ios::binary);
        for (int piece = 0; piece < 5; ++piece) {
            out << "piece " << piece << "\n" << std::flush;
            std::this_thread::sleep_for(30ms);
        }
    }
    complete = true;
    ASSERT_EQ(woke.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(woke.get(), ModuleWatcher::Wake::Changed);
    EXPECT_TRUE(completeAtWake) << "woken while the file was still being written";
}

TEST_F(Watcher, OtherFilesInTheFolderDoNotWakeIt)
{
    auto woke = waitInBackground();
    write(folder.path() + "/painting.diff.json", "[]");
    write(folder.path() + "/other.so", "x");
    std::this_thread::sleep_for(400ms);
    EXPECT_NE(woke.wait_for(0s), std::future_status::ready);
    watcher.stop();
    ASSERT_EQ(woke.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(woke.get(), ModuleWatcher::Wake::Stopped);
}

TEST_F(Watcher, HangupWakesItWithTheFileAsItStands)
{
    auto woke = waitInBackground();
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGHUP);
    ASSERT_EQ(woke.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(woke.get(), ModuleWatcher::Wake::Hangup);
}

}  // namespace
