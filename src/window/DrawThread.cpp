/*
 * Implements the window's serial task thread. async appends a task to a mutex-guarded queue and
 * wakes the worker. run takes tasks one at a time and executes them with the lock released. sync
 * wraps a task with a completion flag and blocks until the worker sets it. The destructor sets
 * quit_, but the worker still drains the queue before it returns.
 */
#include "window/DrawThread.h"

#include <pthread.h>

#include <string>

namespace zel::window {

DrawThread::DrawThread(const char *name)
{
    thread_ = std::thread([this] { run(); });
    // Linux allows thread names of 15 characters plus the terminator.
    std::string shortName = std::string(name).substr(0, 15);
    pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

DrawThread::~DrawThread()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, which happens when the last task destroys its own thread.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void DrawThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
        // This is reached only with quit_ set and the queue empty, so tasks queued before quitting
        // still run.
        if (tasks_.empty())
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked during the task so the task may queue further work without deadlocking.
        lock.unlock();
        task();
        lock.lock();
    }
}

void DrawThread::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void DrawThread::sync(const std::function<void()> &task)
{
    // On the thread itself a queued task would wait behind the running one forever, so it runs
    // inline.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_one();
    });
    // The locals captured by reference stay valid because this waits until the task has finished.
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

}  // namespace zel::window
