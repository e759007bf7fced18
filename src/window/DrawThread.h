#pragma once
// A serial work thread of its own for a window: the window's GL context is
// used only here, so its draw, resize and init callbacks and the node code
// that changes what is drawn never run at the same time.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zel::window {

class DrawThread {
public:
    explicit DrawThread(const char *name);
    // Runs the remaining tasks, then ends the thread.
    ~DrawThread();
    DrawThread(const DrawThread &) = delete;
    DrawThread &operator=(const DrawThread &) = delete;

    // Runs `task` on the thread and waits for it; runs it at once when called
    // from the thread itself.
    void sync(const std::function<void()> &task);
    void async(std::function<void()> task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace zel::window
