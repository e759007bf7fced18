// Replay of a JSON-lines recording of tracking-service messages.
#include <cstdio>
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
    explicit LineReader(std::FILE *file) : file_(file) {}

    // False at the end of the file. `tooLong` tells that the line was cut.
    bool next(std::string *line, bool *tooLong)
    {
        line->clear();
        *tooLong = false;
        int c;
        bool any = false;
        while ((c = std::getc(file_)) != EOF) {
            any = true;
            if (c == '\n') return true;
            if (line->size() < maxMessageBytes)
                line->push_back(static_cast<char>(c));
            else
                *tooLong = true;
        }
        return any;
    }

private:
    std::FILE *file_;
};

constexpr std::chrono::microseconds maxGap{1000000};

}  // namespace

void runReplay(SourceContext &context, const SourceChoice &choice)
{
    std::FILE *file = std::fopen(choice.file.c_str(), "re");
    if (!file) {
        ZEL_LOG("Hand tracking: cannot open the recording \"%s\"; no frames will arrive.", choice.file.c_str());
        context.waitForStop();
        return;
    }
    const std::string where = "the recording " + choice.file;
    LineReader reader(file);
    std::string line;
    bool tooLong = false;
    size_t framesThisPass = 0;
    bool havePrevious = false;
    int64_t previousTimestamp = 0;
    auto due = std::chrono::steady_clock::now();

    while (!context.stopping()) {
        if (!reader.next(&line, &tooLong)) {
            // The end: start again (if looping and the pass had frames), else wait for the stop.
            if (!choice.loop || framesThisPass == 0) break;
            std::rewind(file);
            framesThisPass = 0;
            havePrevious = false;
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
            // so every frame of the recording is painted once.
            bool stopped = false;
            if (!context.waitForPacingReady(std::chrono::seconds(1))) break;
            context.takeDropped();
            for (int attempt = 0;; ++attempt) {
                if (attempt > 0 && !context.sleepFor(std::chrono::milliseconds(1))) {
                    stopped = true;
                    break;
                }
                context.deliver(message.frame);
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
            if (havePrevious) {
                std::chrono::microseconds gap(timestamp - previousTimestamp);
                if (gap.count() < 0) gap = std::chrono::microseconds(0);
                if (gap > maxGap) gap = maxGap;
                due += gap;
            } else {
                due = std::chrono::steady_clock::now();
            }
            havePrevious = true;
            previousTimestamp = timestamp;
            if (!context.sleepFor(due - std::chrono::steady_clock::now())) break;
        }
        context.deliver(message.frame);
        ++framesThisPass;
    }
    std::fclose(file);
    context.waitForStop();
}

}  // namespace zel::leap
