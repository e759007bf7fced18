// Replay of a JSON-lines recording of tracking-service messages. The file is
// read through non-blocking reads that wait on the listener's stop as well, so
// a recording that is a FIFO (its writer idle, or not yet there) never holds
// the stop up.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "leap/FrameSources.h"
#include "leap/TrackingJson.h"
#include "log/ZelLog.h"

namespace zel::leap {
namespace {

// Reads lines of at most maxMessageBytes; a longer line is skipped whole
// without being held in memory.
class LineReader {
public:
    enum class Result { Line, End, Stopped };

    LineReader(int fd, SourceContext &context) : fd_(fd), context_(context) {}

    // The next line (`tooLong` tells that it was cut); End at the end of the
    // file (a last line without a newline still counts); Stopped once the
    // stop is requested.
    Result next(std::string *line, bool *tooLong)
    {
        line->clear();
        *tooLong = false;
        bool any = false;
        for (;;) {
            if (at_ == size_) {
                const Result filled = fill();
                if (filled == Result::Stopped) return filled;
                if (filled == Result::End) return any ? Result::Line : Result::End;
            }
            any = true;
            const char *start = buffer_ + at_;
            const char *newline = static_cast<const char *>(std::memchr(start, '\n', size_ - at_));
            const size_t length = newline ? static_cast<size_t>(newline - start) : size_ - at_;
            const size_t room = maxMessageBytes - std::min(line->size(), maxMessageBytes);
            if (length > room) *tooLong = true;
            line->append(start, std::min(length, room));
            at_ += length + (newline ? 1 : 0);
            if (newline) return Result::Line;
        }
    }

    // Back to the start; false when the file cannot seek (a pipe).
    bool rewind()
    {
        if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
        at_ = size_ = 0;
        return true;
    }

private:
    Result fill()
    {
        for (;;) {
            if (context_.stopping()) return Result::Stopped;
            const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            if (n > 0) {
                at_ = 0;
                size_ = static_cast<size_t>(n);
                return Result::Line;
            }
            if (n == 0) return Result::End;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ZEL_LOG("Hand tracking: reading the recording failed (%s); no more frames from it.",
                        std::strerror(errno));
                return Result::End;
            }
            // Nothing to read yet (a pipe whose writer is idle or not there).
            pollfd fds[2] = {{fd_, POLLIN, 0}, {context_.stopDescriptor(), POLLIN, 0}};
            ::poll(fds, 2, context_.stopDescriptor() < 0 ? 10 : -1);
        }
    }

    int fd_;
    SourceContext &context_;
    char buffer_[64 << 10];
    size_t at_ = 0, size_ = 0;
};

constexpr std::chrono::microseconds maxGap{1000000};
// Between the last frame of a pass and the first of the next when the
// recording gives no interval of its own (a single frame, or one timestamp).
constexpr std::chrono::microseconds defaultLoopGap{1000000 / 60};

}  // namespace

void runReplay(SourceContext &context, const SourceChoice &choice)
{
    const int fd = ::open(choice.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ZEL_LOG("Hand tracking: cannot open the recording \"%s\"; no frames will arrive.", choice.file.c_str());
        context.waitForStop();
        return;
    }
    const std::string where = "the recording " + choice.file;
    auto reader = std::make_unique<LineReader>(fd, context);
    std::string line;
    bool tooLong = false;
    size_t framesThisPass = 0;
    bool havePrevious = false;
    bool passStart = false;  // the next frame opens a repeated pass
    std::chrono::microseconds loopGap = defaultLoopGap;
    int64_t previousTimestamp = 0, firstTimestamp = 0;
    auto due = std::chrono::steady_clock::now();

    while (!context.stopping()) {
        const LineReader::Result read = reader->next(&line, &tooLong);
        if (read == LineReader::Result::Stopped) break;
        if (read == LineReader::Result::End) {
            // The end: start again (if looping and the pass had frames), else wait for the stop.
            if (!choice.loop || framesThisPass == 0) break;
            if (!reader->rewind()) {
                ZEL_LOG("Hand tracking: %s cannot be rewound; it is played once.", where.c_str());
                break;
            }
            // A repeated pass follows the last frame after the recording's mean
            // frame interval, so even a one-frame recording is paced.
            loopGap = defaultLoopGap;
            if (framesThisPass > 1 && previousTimestamp > firstTimestamp)
                loopGap = std::min(maxGap, std::chrono::microseconds((previousTimestamp - firstTimestamp) /
                                                                     static_cast<int64_t>(framesThisPass - 1)));
            framesThisPass = 0;
            passStart = havePrevious;
            continue;
        }
        if (tooLong) {
            context.reportProblems(ProblemTooLong, where.c_str());
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        TrackingMessage message = readTrackingMessage(line.data(), line.size());
        context.reportProblems(message.problems, where.c_str());
        if (message.kind != TrackingMessage::Kind::Frame) continue;

        if (choice.fast) {
            // Each frame once its predecessor has left the graph; a frame that
            // met a busy graph (the start event still running) is sent again,
            // so every frame of the recording is painted once. While no
            // trigger is attached the frame waits (a paused or replaced
            // composition): it is neither skipped nor sent twice.
            bool stopped = false;
            context.takeDropped();
            for (int attempt = 0;; ++attempt) {
                if (!context.waitUntilPaced() ||
                    (attempt > 0 && !context.sleepFor(std::chrono::milliseconds(1)))) {
                    stopped = true;
                    break;
                }
                const SourceContext::Delivery delivery = context.deliver(message.frame);
                if (delivery == SourceContext::Delivery::Invalid) break;
                if (delivery == SourceContext::Delivery::Detached) continue;  // detached meanwhile: wait again
                if (!context.waitForFinishedFrames(std::chrono::seconds(1))) {
                    stopped = true;
                    break;
                }
                if (!context.takeDropped() || attempt >= 10000) break;
            }
            if (stopped) break;
            ++framesThisPass;
            continue;
        } else {
            const int64_t timestamp = message.frame.timestamp;
            if (passStart) {
                due += loopGap;
            } else if (havePrevious) {
                std::chrono::microseconds gap(timestamp - previousTimestamp);
                if (gap.count() < 0) gap = std::chrono::microseconds(0);
                if (gap > maxGap) gap = maxGap;
                due += gap;
            } else {
                due = std::chrono::steady_clock::now();
            }
            if (framesThisPass == 0) firstTimestamp = timestamp;
            havePrevious = true;
            passStart = false;
            previousTimestamp = timestamp;
            if (!context.sleepFor(due - std::chrono::steady_clock::now())) break;
        }
        // Paced by its timestamps, the replay stands for a device: it keeps
        // its clock while no trigger is attached, and the frames falling due
        // meanwhile are discarded.
        context.deliver(message.frame);
        ++framesThisPass;
    }
    reader.reset();
    ::close(fd);
    context.waitForStop();
}

}  // namespace zel::leap
