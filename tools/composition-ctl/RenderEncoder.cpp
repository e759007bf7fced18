/*
 * Encodes canvases on a worker thread. add queues a shared surface; run takes the front item,
 * encodes it and only then pops it, so the `depth` bound counts the frame being encoded too. Both
 * threads share the queue and the closing and failed flags under one mutex, and one condition
 * variable wakes either side on every change. Each surface is signalled read and closed once: by
 * add when it refuses it, or by run whether or not it was encoded. finish or the destructor sets
 * closing, lets run drain the queue, then joins the thread.
 */
#include "RenderEncoder.h"

#include "platform/shm/ZelShmSurface.h"
#include "window/MovieWriter.h"

namespace ctl::render {

using zel::window::MovieWriter;

// A depth of 0 would leave add nothing to wait for but failure, so it is taken as 1.
MovieEncoder::MovieEncoder(std::string path, size_t depth) : path_(std::move(path)), depth_(depth ? depth : 1)
{
    thread_ = std::thread([this] { run(); });
}

MovieEncoder::~MovieEncoder()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        failed_ = true;  // whatever is still queued is not encoded
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool MovieEncoder::add(zel::shm::Surface *surface, int64_t presentationTime)
{
    std::unique_lock lock(mutex_);
    // Failure also ends the wait, so a producer is not held behind an encoder that has stopped.
    changed_.wait(lock, [this] { return queue_.size() < depth_ || failed_; });
    if (failed_ || closing_) {
        lock.unlock();
        zel::shm::signalRead(surface);
        zel::shm::close(surface);
        return false;
    }
    queue_.push_back({surface, presentationTime});
    changed_.notify_all();
    return true;
}

void MovieEncoder::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            // The queue is empty here only when closing, so everything queued has been released
            // and the thread ends.
            if (queue_.empty()) return;
            // Copied but left in the queue until encoded, so add still counts it against depth.
            item = queue_.front();
        }
        std::string problem;
        bool failed;
        {
            std::lock_guard lock(mutex_);
            failed = failed_;
        }
        // Once failed, items are only released, not encoded; the destructor discards what is
        // queued this way.
        const bool ok = !failed && encode(item, &problem);
        zel::shm::signalRead(item.surface);
        zel::shm::close(item.surface);
        {
            std::lock_guard lock(mutex_);
            queue_.pop_front();
            if (ok) {
                ++written_;
            } else if (!failed_) {
                // Only the first failure's message is kept.
                failed_ = true;
                problem_ = problem;
            }
        }
        changed_.notify_all();
    }
}

bool MovieEncoder::encode(const Item &item, std::string *problem)
{
    const zel::shm::Header &header = *item.surface->header;
    const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
    std::string error;
    if (!writer_) {
        MovieWriter::OpenFailure failure;
        // Opened on the worker thread at the first canvas, whose size every later canvas must
        // match.
        writer_ = MovieWriter::open(path_, width, height, failure, error, MovieWriter::PixelOrder::RGBA);
        if (!writer_) {
            *problem = "cannot write the movie '" + path_ + "': " + error;
            return false;
        }
    } else if (width != writer_->width() || height != writer_->height()) {
        *problem = "the canvas changed size from " + std::to_string(writer_->width()) + "x" +
                   std::to_string(writer_->height()) + " to " + std::to_string(width) + "x" + std::to_string(height) +
                   "; a movie keeps one size";
        return false;
    }
    // The surface holds rows bottom first: start at the top row and step back.
    const auto *pixels = static_cast<const uint8_t *>(item.surface->pixels);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(header.bytesPerRow);
    int code = 0;
    // Example: a height of 1080 and 7680 bytes a row start at byte 7680 × 1079, then step back
    // 7680 bytes a row.
    if (writer_->setPixels(pixels + rowBytes * (height - 1), -rowBytes, code) != MovieWriter::PixelsFailure::None) {
        *problem = "cannot convert a canvas for the encoder (FFmpeg error " + std::to_string(code) + ")";
        return false;
    }
    if (!writer_->append(item.time, error)) {
        *problem = "cannot encode a frame: " + error;
        return false;
    }
    return true;
}

bool MovieEncoder::finish(std::string *problem)
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The worker has ended, so failed_, problem_ and writer_ are read without the lock.
    if (failed_) {
        *problem = problem_;
        return false;
    }
    if (!writer_) {
        *problem = "no frame was encoded";
        return false;
    }
    std::string error;
    if (!writer_->finish(error)) {
        *problem = "cannot finish the movie '" + path_ + "': " + error;
        return false;
    }
    return true;
}

size_t MovieEncoder::written() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

}  // namespace ctl::render
