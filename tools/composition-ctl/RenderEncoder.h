#pragma once
// render's second stage: the canvases taken from the composition are encoded
// on a thread of their own (H.264 in a QuickTime movie, with the window
// recorder's movie writer), while the composition paints the next frame.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zel::shm {
struct Surface;
}
namespace zel::window {
class MovieWriter;
}

namespace ctl::render {

class MovieEncoder {
public:
    // Writes the movie to `path` (opened at the first frame, whose size the
    // movie takes). At most `depth` canvases wait for the encoder.
    explicit MovieEncoder(std::string path, size_t depth = 2);
    // Stops without finishing the movie when finish was not called.
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder &) = delete;
    MovieEncoder &operator=(const MovieEncoder &) = delete;

    // Queues a canvas shared by the composition (RGBA rows, bottom row first),
    // to be shown at `presentationTime` (ticks of MovieWriter's time base).
    // The encoder signals the surface read and closes it. Waits while `depth`
    // canvases are queued; false (the surface closed) once encoding failed.
    bool add(zel::shm::Surface *surface, int64_t presentationTime);
    // Encodes every canvas queued, then finishes the movie (its index
    // written): false with `problem` set when any frame or the file failed.
    // Without any frame there is no movie: false too.
    bool finish(std::string *problem);
    // Frames in the movie so far.
    size_t written() const;

private:
    struct Item {
        zel::shm::Surface *surface;
        int64_t time;
    };
    void run();
    bool encode(const Item &item, std::string *problem);

    const std::string path_;
    const size_t depth_;
    std::unique_ptr<zel::window::MovieWriter> writer_;  // the encoder thread's
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool closing_ = false;   // no more items come
    bool failed_ = false;
    std::string problem_;
    size_t written_ = 0;
};

}  // namespace ctl::render
