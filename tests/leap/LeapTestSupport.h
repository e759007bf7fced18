#pragma once
// Shared by the hand-tracking tests: the recordings, and a trigger that
// records what reaches it.
#include <atomic>
#include <chrono>
#include <condition_variable>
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
