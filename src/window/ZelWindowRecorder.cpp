/*
 * Frames go from the draw thread to a movie in two stages: captureImageOfContext starts an
 * asynchronous read-back into a pooled pixel-pack buffer behind a fence, then queues encode on the
 * recorder's serial queue. encode waits on that fence in the recorder's own context, maps the
 * buffer, hands the pixels to the MovieWriter and returns the buffer to the pool. inFlight_ counts
 * frames between those two stages and caps how many exist at once. finish closes the intake under
 * captureMutex_, drains the queue, closes the writer and deletes every pooled buffer.
 * PresentationClock turns each frame's draw time into strictly increasing sixtieths of a second.
 */
#include "window/ZelWindowRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log/ZelLog.h"
#include "platform/dispatch/Dispatch.h"
#include "window/MovieWriter.h"

namespace zel::window {

int64_t PresentationClock::next(double seconds)
{
    int64_t value;
    if (first_) {
        first_ = false;
        startTime_ = seconds;
        value = 0;
    } else {
        double sixtieths = (seconds - startTime_) * 60;
        // A clock that jumped far away gives no usable time: keep the order.
        value = sixtieths > static_cast<double>(prior_) && sixtieths < 9.0e18 ? static_cast<int64_t>(sixtieths)
                                                                              : prior_;
    }
    // This bump keeps the result strictly increasing, even when truncation or a rejected time
    // lands on the previous value.
    if (value <= prior_)
        value = prior_ + 1;
    prior_ = value;
    return value;
}

// The suffix is compared case-insensitively: "clip.MOV" is kept as it is, "clip" becomes
// "clip.mov", and an empty name becomes ".mov".
std::string movieFileName(const std::string &chosen)
{
    static const char kExtension[] = ".mov";
    size_t length = sizeof kExtension - 1;
    if (chosen.size() >= length && strncasecmp(chosen.c_str() + chosen.size() - length, kExtension, length) == 0)
        return chosen;
    return chosen + kExtension;
}

}  // namespace zel::window

namespace {

// Set (to anything but "0") to log the average time a recorded frame costs
// on the draw thread and on the recorder's queue when a recording finishes.
constexpr const char *kDebugVariable = "ZEL_RECORDER_DEBUG";

// Any non-empty value other than exactly "0" turns logging on, so "00" or "false" also enable it.
bool debugEnabled()
{
    const char *value = std::getenv(kDebugVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

// On an early failure after the context is taken, the discarded recorder's destructor still
// disuses context_; queue_ is still null then, so finish is skipped.
std::unique_ptr<ZelWindowRecorder> ZelWindowRecorder::make(const std::string &path, int width, int height)
{
    // Only a file is replaced: unlink refuses directories.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        ZEL_LOG("%s = %s", "error", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<ZelWindowRecorder> recorder(new ZelWindowRecorder);
    recorder->originalWidth_ = width;
    recorder->originalHeight_ = height;
    recorder->context_ = ZelGlContext_use();
    if (!recorder->context_) {
        ZEL_LOG("Error starting writing: %s", "no GL context for reading frames back");
        return nullptr;
    }
    zel::window::MovieWriter::OpenFailure failure;
    std::string error;
    recorder->writer_ = zel::window::MovieWriter::open(path, width, height, failure, error);
    if (!recorder->writer_) {
        if (failure == zel::window::MovieWriter::OpenFailure::AddingInput)
            ZEL_LOG("Error adding AVAssetWriterInput: %s", error.c_str());
        else
            ZEL_LOG("Error starting writing: %s", error.c_str());
        return nullptr;
    }
    // The queue is created last, so a recorder that has a queue also has a context and an open
    // writer.
    recorder->queue_ = zel::dispatch::queueCreate("org.zel.composition.ZelWindowRecorder");
    return recorder;
}

// finish runs before the queue is released, so every queued encode, which uses this object, has
// run before the members are destroyed.
ZelWindowRecorder::~ZelWindowRecorder()
{
    if (queue_) {
        finish();
        zel::dispatch::release(queue_);
    }
    if (context_)
        ZelGlContext_disuse(context_);
}

// The free list lets frames reuse buffers; allBuffers_ records every buffer made, so finish can
// delete them all at once.
GLuint ZelWindowRecorder::takeBuffer()
{
    {
        std::lock_guard lock(buffersMutex_);
        if (!freeBuffers_.empty()) {
            GLuint buffer = freeBuffers_.back();
            freeBuffers_.pop_back();
            return buffer;
        }
    }
    // At most kMaxFramesInFlight buffers are ever made: each frame in flight
    // holds one, and a frame is only read back while fewer are in flight.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    // 4 bytes per BGRA pixel, widened before the multiplication: 1920 x 1080 gives 8,294,400
    // bytes. The new buffer stays bound to GL_PIXEL_PACK_BUFFER, and the caller then binds it
    // again anyway.
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(originalWidth_) * originalHeight_ * 4, nullptr,
                 GL_DYNAMIC_READ);
    std::lock_guard lock(buffersMutex_);
    allBuffers_.push_back(buffer);
    return buffer;
}

void ZelWindowRecorder::giveBackBuffer(GLuint buffer)
{
    std::lock_guard lock(buffersMutex_);
    freeBuffers_.push_back(buffer);
}

// captureMutex_ is held throughout, so finish either runs before the stopping_ check or waits
// until the frame has been queued. inFlight_ only grows here, under that lock, so the check below
// cannot be passed by two frames at once.
void ZelWindowRecorder::captureImageOfContext(ZelGlContext context, int x, int y, int width, int height,
                                              GLuint readFramebuffer)
{
    std::lock_guard lock(captureMutex_);
    if (stopping_)
        return;
    double t0 = ZelLogGetTime();
    if (width <= 0 || height <= 0) {
        ZEL_LOG("Error: Invalid viewport size %dx%d. Skipping frame.", width, height);
        return;
    }
    if (width != originalWidth_ || height != originalHeight_) {
        ZEL_LOG("Error: The current viewport size doesn't match the initial size, so I can't add this frame to the "
                "movie.");
        return;
    }
    // The one change from waiting on the encoder: the draw thread never
    // blocks on it; a frame that would exceed the in-flight limit is dropped.
    if (inFlight_.load() >= kMaxFramesInFlight) {
        ZEL_LOG("Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.");
        std::lock_guard statsLock(statsMutex_);
        ++stats_.dropped;
        return;
    }

    // The caller's read framebuffer and pack buffer are saved here and restored after the read, so
    // the drawing code finds its GL state unchanged.
    GLint previousReadFramebuffer = 0, previousPackBuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousReadFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
    GLuint buffer = takeBuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    // The pack state is reset so that rows come out tightly packed at width * 4 bytes, the row
    // length that encode assumes when it maps the buffer.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer. The read is only
    // queued on the GPU, so the draw thread does not wait for the pixels.
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glPopClientAttrib();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The recorder's context waits on the fence: it must reach the GPU.
    glFlush();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousReadFramebuffer));
    // Without a fence the frame cannot be waited on, so its buffer goes straight back to the pool
    // and the frame is not counted as handed off.
    if (!fence) {
        ZGL(context);
        giveBackBuffer(buffer);
        return;
    }
    // t0 is taken before the read and t1 after the hand-off; their difference adds to
    // totalSyncTime, and t0 stamps the frame's presentation time.
    Frame frame{buffer, fence, width, height, t0, ZelLogGetTime()};
    inFlight_.fetch_add(1);
    {
        std::lock_guard statsLock(statsMutex_);
        ++stats_.handedOff;
    }
    zel::dispatch::async(queue_, [this, frame] { encode(frame); });
}

// encode runs on queue_ only. It returns the buffer and decrements inFlight_ on every path,
// including the failure paths.
void ZelWindowRecorder::encode(const Frame &frame)
{
    double t2 = ZelLogGetTime();
    bool appended = false;
    {
        zel::gl::Current current(context_);
        if (!current.ok()) {
            ZEL_LOG_IN("encode", "Error: the recorder's GL context could not be made current.");
        } else {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, frame.buffer);
            // The timeout is 1,000,000,000 ns, so the wait lasts at most one second.
            GLenum result = glClientWaitSync(frame.fence, 0, 1000000000ull);
            if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) {
                GLsizeiptr rowBytes = static_cast<GLsizeiptr>(frame.width) * 4;
                auto *pixels = static_cast<const uint8_t *>(
                    glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, rowBytes * frame.height, GL_MAP_READ_BIT));
                if (!pixels) {
                    ZGL(context_);
                } else {
                    // GL rows run bottom to top: start at the last one and step back.
                    int code = 0;
                    // The negative stride walks the rows top to bottom. With height 1080 and width
                    // 1920, rowBytes is 7680, so the walk starts at byte 7680 * 1079 = 8,286,720.
                    auto failure = writer_->setPixels(pixels + rowBytes * (frame.height - 1), -rowBytes, code);
                    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                    if (failure == zel::window::MovieWriter::PixelsFailure::NoBuffer) {
                        ZEL_LOG_IN("encode", "Error: Couldn't get buffer from pool: %d", code);
                    } else if (failure == zel::window::MovieWriter::PixelsFailure::NoBaseAddress) {
                        ZEL_LOG_IN("encode", "Error getting buffer base address.");
                    } else {
                        // Stamped with the time the frame was drawn, not the time
                        // the encoder reached it: frames that waited in the queue
                        // keep their spacing.
                        std::string error;
                        constexpr int64_t ticksPerSixtieth = zel::window::MovieWriter::kTicksPerSecond / 60;
                        // A clock value of 3 sixtieths becomes 3 * ticksPerSixtieth writer ticks.
                        int64_t time = clock_.next(frame.t0) * ticksPerSixtieth;
                        if (writer_->append(time, error))
                            appended = true;
                        else
                            ZEL_LOG_IN("encode", "Error appending buffer: %s", error.c_str());
                    }
                }
            } else if (result == GL_TIMEOUT_EXPIRED) {
                // Dropped without a message; counted for the statistics.
                std::lock_guard statsLock(statsMutex_);
                ++stats_.timedOut;
            } else {
                char *name = ZelGl_stringForConstant(result);
                ZEL_LOG_IN("encode", "%s", name ? name : "?");
                std::free(name);
                ZGL(context_);
            }
            glDeleteSync(frame.fence);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    giveBackBuffer(frame.buffer);
    if (appended) {
        std::lock_guard statsLock(statsMutex_);
        ++stats_.appended;
        stats_.totalSyncTime += frame.t1 - frame.t0;
        stats_.totalAsyncTime += ZelLogGetTime() - t2;
    }
    // This decrement comes last, after the buffer is back in the pool, so a capture that sees a
    // free slot also finds a free buffer or may make one.
    inFlight_.fetch_sub(1);
}

// finished_ makes a second call return at once, which happens when finish was called directly and
// the destructor calls it again.
void ZelWindowRecorder::finish()
{
    {
        std::lock_guard lock(captureMutex_);
        if (finished_)
            return;
        stopping_ = finished_ = true;
    }
    // Every frame queued so far is encoded before the movie is closed.
    zel::dispatch::sync(queue_, [this] {
        std::string error;
        if (!writer_->finish(error))
            ZEL_LOG_IN("finish", "Error: %s", error.c_str());
        zel::gl::Current current(context_);
        std::lock_guard lock(buffersMutex_);
        if (current.ok() && !allBuffers_.empty())
            glDeleteBuffers(static_cast<GLsizei>(allBuffers_.size()), allBuffers_.data());
        allBuffers_.clear();
        freeBuffers_.clear();
    });
    if (debugEnabled()) {
        Stats s = stats();
        // With no appended frames the totals are divided by 1, so 0 is logged instead of the
        // result of a division by zero.
        double frames = s.appended ? s.appended : 1;
        ZEL_LOG("Average render-blocking record time per frame: %g", s.totalSyncTime / frames);
        ZEL_LOG("Average background      record time per frame: %g", s.totalAsyncTime / frames);
    }
}

// Returns a copy taken under the lock, so the fields are consistent with one another while the
// queue keeps updating them.
ZelWindowRecorder::Stats ZelWindowRecorder::stats() const
{
    std::lock_guard lock(statsMutex_);
    return stats_;
}
