#pragma once
// Window tests run on a private X server: Xvfb on a free display number
// (chosen by Xvfb itself through -displayfd) with openbox as window manager,
// both started here and ended at exit. Without Xvfb or openbox the tests skip.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "window/CommandOutput.h"

namespace zel::test {

inline bool commandExists(const char *name)
{
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts an X program found on PATH with none of our descriptors but `keepFd`.
inline pid_t spawnXProgram(const std::vector<std::string> &arguments, int keepFd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close(fd);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

class XvfbEnvironment : public testing::Environment {
public:
    // `arrangeScreens`, when given, runs on the new display before the window
    // manager starts (to lay out monitors, say); false skips every test.
    explicit XvfbEnvironment(std::function<bool(Display *)> arrangeScreens = {})
        : arrangeScreens_(std::move(arrangeScreens))
    {
    }
    void SetUp() override
    {
        platform::markMainThread();
        if (!commandExists("Xvfb") || !commandExists("openbox"))
            GTEST_SKIP() << "Xvfb or openbox is not installed (Debian packages xvfb, openbox): window tests skipped";
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        xvfb_ = spawnXProgram({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1920x1200x24",
                       "-nolisten", "tcp", "-noreset"},
                      pipeFds[1]);
        close(pipeFds[1]);
        // Xvfb writes the number, then a newline: read both before closing.
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + std::to_string(std::atoi(number.c_str()));
        setenv("DISPLAY", display_.c_str(), 1);
        if (arrangeScreens_) {
            Display *display = openDisplay();
            ASSERT_NE(display, nullptr) << "Xvfb does not answer";
            const bool arranged = arrangeScreens_(display);
            XCloseDisplay(display);
            if (!arranged)
                GTEST_SKIP() << "the X server cannot lay out its screens as these tests need";
        }
        openbox_ = spawnXProgram({"openbox", "--sm-disable"});
        ASSERT_TRUE(waitForWindowManager()) << "openbox did not take the display";
    }
    void TearDown() override
    {
        for (pid_t pid : {openbox_, xvfb_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }

private:
    Display *openDisplay()
    {
        Display *display = nullptr;
        for (int i = 0; i < 100 && !display; ++i) {
            display = XOpenDisplay(display_.c_str());
            if (!display)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return display;
    }
    bool waitForWindowManager()
    {
        Display *display = openDisplay();
        if (!display)
            return false;
        Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        bool found = false;
        for (int i = 0; i < 200 && !found; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &count, &after, &data) == Success &&
                count == 1)
                found = true;
            if (data)
                XFree(data);
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        XCloseDisplay(display);
        return found;
    }
    std::function<bool(Display *)> arrangeScreens_;
    pid_t xvfb_ = -1, openbox_ = -1;
    std::string display_;
};

// Turns the main loop (GTK included) until `done` holds or `seconds` pass;
// returns whether it holds. The limit only keeps a broken build from hanging.
template <typename Predicate>
bool pumpUntil(Predicate done, double seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::runLoopRunFor(0.01);
    }
    return true;
}

inline void pumpFor(double seconds) { platform::runLoopRunFor(seconds); }

// A screenshot of the whole screen, 8-bit RGB.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool take()
    {
        std::string path = "/tmp/zel-window-test-" + std::to_string(getpid()) + ".rgb";
        std::string size = run("xdpyinfo 2>/dev/null | sed -n 's/.*dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'");
        if (std::sscanf(size.c_str(), "%d %d", &width, &height) != 2)
            width = 1920, height = 1200;
        if (std::system(("import -window root -depth 8 rgb:" + path + " 2>/dev/null").c_str()) != 0)
            return false;
        std::ifstream file(path, std::ios::binary);
        rgb.assign(std::istreambuf_iterator<char>(file), {});
        std::remove(path.c_str());
        return rgb.size() == static_cast<size_t>(width) * height * 3;
    }
    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

}  // namespace zel::test
