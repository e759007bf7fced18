#pragma once
// Records what an OpenGL window shows into a QuickTime movie with H.264
// video. The window's draw thread hands each drawn frame over before the
// buffer swap: the pixels are read into a pixel-pack buffer behind a fence,
// which only issues GPU commands. Waiting for the copy and encoding happen on
// the recorder's own serial queue with a GL context of its own, stamped with
// the wall-clock time since the first frame. The movie's size is fixed at the
// start: frames of another size are refused.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gl/ZelGl.h"

namespace zel::dispatch {
class Queue;
}
namespace zel::window {
class MovieWriter;

// Presentation times in units of 1/60 s: 0 for the first frame, then the
// whole sixtieths elapsed since it, always at least one more than the time
// before, so that frames within the same sixtieth keep their order.
class PresentationClock {
public:
    int64_t next(double seconds);

private:
    bool first_ = true;
    double startTime_ = 0;
    int64_t prior_ = -1;
};

// The file name a movie is saved under: ".mov" added when the name does not
// end with it (in any case).
std::string movieFileName(const std::string &chosen);
}  // namespace zel::window

class ZelWindowRecorder {
public:
    // How many frames may wait for the encoder. The draw thread never waits
    // for the encoder: a frame drawn while this many are still in flight is
    // dropped instead of queued.
    static constexpr int kMaxFramesInFlight = 8;

    struct Stats {
        unsigned handedOff = 0;  // frames read back and queued for encoding
        unsigned appended = 0;   // frames in the movie
        unsigned dropped = 0;    // frames refused because the encoder was behind
        unsigned timedOut = 0;   // frames whose read-back did not complete within a second
        double totalSyncTime = 0;   // seconds spent on the draw thread
        double totalAsyncTime = 0;  // seconds spent on the recorder's queue
    };

    // Starts a movie of width x height pixels at `path`, replacing a file
    // there. Null on failure (logged). Call it outside any GL context scope:
    // the recorder takes a context of its own.
    static std::unique_ptr<ZelWindowRecorder> make(const std::string &path, int width, int height);
    // Finishes the movie if finish was not called.
    ~ZelWindowRecorder();
    ZelWindowRecorder(const ZelWindowRecorder &) = delete;
    ZelWindowRecorder &operator=(const ZelWindowRecorder &) = delete;

    // On the thread that draws, with `context` current, after the frame is
    // drawn and before the swap: queues the area (x, y, width, height) of
    // `readFramebuffer` (0: the window surface) for the movie.
    void captureImageOfContext(ZelGlContext context, int x, int y, int width, int height,
                               GLuint readFramebuffer = 0);
    // Stops taking frames, encodes every frame already queued, and closes the
    // movie. Blocks until the file is complete.
    void finish();

    int originalWidth() const { return originalWidth_; }
    int originalHeight() const { return originalHeight_; }
    Stats stats() const;
    // The serial queue frames are encoded on.
    zel::dispatch::Queue *queue() const { return queue_; }

private:
    struct Frame {
        GLuint buffer = 0;
        GLsync fence = nullptr;
        int width = 0, height = 0;
        double t0 = 0, t1 = 0;
    };
    ZelWindowRecorder() = default;
    void encode(const Frame &frame);
    GLuint takeBuffer();
    void giveBackBuffer(GLuint buffer);

    std::unique_ptr<zel::window::MovieWriter> writer_;
    zel::dispatch::Queue *queue_ = nullptr;
    ZelGlContext context_ = nullptr;  // used on queue_ only
    int originalWidth_ = 0, originalHeight_ = 0;
    zel::window::PresentationClock clock_;  // queue_ only

    // Held for the whole hand-over of a frame, so that finish never meets a
    // frame half queued.
    std::mutex captureMutex_;
    bool stopping_ = false;  // under captureMutex_
    bool finished_ = false;  // under captureMutex_
    std::atomic<int> inFlight_{0};

    std::mutex buffersMutex_;
    std::vector<GLuint> freeBuffers_;
    std::vector<GLuint> allBuffers_;

    mutable std::mutex statsMutex_;
    Stats stats_;
};
