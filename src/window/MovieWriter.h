#pragma once
// Writes H.264 video into a QuickTime movie (.mov) with FFmpeg: libx264 with
// the ultrafast preset, zero-latency tuning and no B-frames, 4:2:0 chroma,
// presentation times in ticks of 1/90,000 s (MPEG's clock: fine enough for
// frames a few milliseconds apart, and a whole number of ticks for 1/60 s,
// 1/30 s, 1/25 s and 1/24 s). 4:2:0 needs an even width and
// height: an odd frame is padded by repeating its last column or row, so the
// movie is then one pixel wider or taller than the frames given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zel::window {

class MovieWriter {
public:
    enum class OpenFailure { None, AddingInput, StartingWriting };
    enum class PixelsFailure { None, NoBuffer, NoBaseAddress };
    // The byte order of the 8-bit pixels given to setPixels.
    enum class PixelOrder { BGRA, RGBA };
    // Presentation time units per second.
    static constexpr int64_t kTicksPerSecond = 90000;

    // A movie for frames of width x height pixels at `path` (always a plain
    // file: the path is never read as a protocol or device name). Null on
    // failure, with where it failed and FFmpeg's description of why.
    static std::unique_ptr<MovieWriter> open(const std::string &path, int width, int height, OpenFailure &failure,
                                             std::string &error, PixelOrder order = PixelOrder::BGRA);
    // Closes the file without finishing it when finish was not called.
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The movie's size: the frame size rounded up to even numbers.
    int movieWidth() const { return movieWidth_; }
    int movieHeight() const { return movieHeight_; }

    // Converts one frame of 8-bit pixels (BGRA, or as opened), rows from top to bottom
    // `stride` bytes apart (negative for pixels stored bottom row first),
    // into the frame that append encodes. `code` is FFmpeg's error code.
    PixelsFailure setPixels(const uint8_t *topRow, ptrdiff_t stride, int &code);
    // Encodes the frame last set at `presentationTime` (ticks of
    // 1/kTicksPerSecond s, strictly increasing from call to call) and writes
    // what the encoder gives.
    bool append(int64_t presentationTime, std::string &error);
    // Drains the encoder and writes the movie's index; the file is complete.
    // The last frame lasts as long as the interval before it (1/60 s when it
    // is the only one).
    bool finish(std::string &error);

private:
    MovieWriter() = default;
    bool writePackets(std::string &error);
    bool writeHeld(int64_t nextPts, std::string &error);
    static constexpr int64_t kLoneFrameTicks = kTicksPerSecond / 60;

    int width_ = 0, height_ = 0, movieWidth_ = 0, movieHeight_ = 0;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVStream *stream_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    // A packet is written once the next one is known, so that its duration
    // is the time until the next frame.
    AVPacket *held_ = nullptr;
    bool holding_ = false;
    // The presentation times of the last two frames appended (-1: none yet).
    int64_t lastPts_ = -1, previousPts_ = -1;
    SwsContext *scaler_ = nullptr;
    // An odd-sized picture copied with its last column and row repeated.
    std::vector<uint8_t> padded_;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace zel::window
