#pragma once
// Shared by the hand-tracking tests: the recordings, and a trigger that
// records what reaches it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "leap/ZelLeapFrame.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"

namespace leaptest {

inline std::string recording(const char *name) { return std::string(ZEL_LEAP_RECORDINGS) + "/" + name; }

inline std::vector<std::string> recordingLines(const char *name)
{
    std::ifstream in(recording(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A frame without hands as the tracking service sends it.
inline std::string numberedFrameLine(long long id, long long timestampMicroseconds)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"id\":%lld,\"timestamp\":%lld,\"interactionBox\":{\"center\":[0,200,0],"
                  "\"size\":[200,200,200]},\"hands\":[],\"pointables\":[]}",
                  id, timestampMicroseconds);
    return line;
}

// `count` such frames with ids firstId, firstId + 1, ..., `intervalMicroseconds` apart.
inline std::vector<std::string> numberedFrames(long long firstId, size_t count, long long intervalMicroseconds)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i)
        lines.push_back(numberedFrameLine(firstId + static_cast<long long>(i), static_cast<long long>(i) * intervalMicroseconds));
    return lines;
}

inline void writeLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path);
    for (const std::string &line : lines) out << line << "\n";
}

// How many times `text` occurs in `log`.
inline size_t occurrences(const std::string &log, const std::string &text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

// What the trigger saw of one frame.
struct Seen {
    ZelInteger id;
    uint64_t hands;
    uint64_t pointables;
    double pinch;  // first hand's, or -1
    ZelReal palmWidth;
};

// One recorder at a time (the trigger is a plain function pointer).
class FrameRecorder {
public:
    FrameRecorder() { current() = this; }
    ~FrameRecorder() { current() = nullptr; }

    static void trigger(ZelLeapFrame frame)
    {
        FrameRecorder *recorder = current();
        if (!recorder) return;
        if (recorder->closed.load()) recorder->calledAfterStop.store(true);
        Seen seen{frame.id, ZelListGetCount_ZelLeapHand(frame.hands), ZelListGetCount_ZelLeapPointable(frame.pointables),
                  -1, 0};
        if (seen.hands) {
            ZelLeapHand hand = ZelListGetValue_ZelLeapHand(frame.hands, 1);
            seen.pinch = hand.pinchAmount;
            seen.palmWidth = hand.palmWidth;
        }
        if (recorder->onFrame) recorder->onFrame(frame);
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->frames.push_back(seen);
        recorder->changed.notify_all();
    }

    bool waitForCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return frames.size() >= count; });
    }
    std::vector<Seen> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    std::function<void(ZelLeapFrame)> onFrame;  // set before listening
    std::atomic<bool> closed{false};            // set once the stop has returned
    std::atomic<bool> calledAfterStop{false};

private:
    static std::atomic<FrameRecorder *> &current()
    {
        static std::atomic<FrameRecorder *> recorder{nullptr};
        return recorder;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> frames;
};

}  // namespace leaptest
