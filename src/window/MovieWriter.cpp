/*
 * Encodes frames into a QuickTime file through FFmpeg. open builds the pipeline in order: the
 * muxer, the libx264 context, the stream parameters, a YUV 4:2:0 frame buffer, the RGBA or BGRA
 * converter, the output file and its header. It reports the stage that failed through failure.
 * Each frame then goes through setPixels, which pads odd sizes and converts the pixels into
 * frame_, and through append, which encodes it and passes the resulting packets to writePackets.
 * writeHeld keeps one packet back so that its duration can come from the next packet's time.
 * finish drains the encoder, writes the last held packet, writes the trailer and closes the file.
 */
#include "window/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

namespace zel::window {

namespace {

// Serves as both the codec's and the stream's time base, so presentation times are given in these
// ticks.
constexpr AVRational kTimeBase{1, static_cast<int>(MovieWriter::kTicksPerSecond)};

std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

void quietenLibraries()
{
    // x264 reports its settings and statistics at the information level;
    // only errors belong in our standard error.
    static std::once_flag once;
    // FFmpeg's log level is process-wide, so it is set once and also applies to any other FFmpeg
    // user in the process.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

std::unique_ptr<MovieWriter> MovieWriter::open(const std::string &path, int width, int height,
                                               OpenFailure &failure, std::string &error, PixelOrder order)
{
    quietenLibraries();
    // failure is set before each stage so any early return reports the stage reached; AddingInput
    // covers everything before the file is opened.
    failure = OpenFailure::AddingInput;
    if (width <= 0 || height <= 0) {
        error = "invalid frame size " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->width_ = width;
    writer->height_ = height;
    // Rounds up to even: 641 gives 642, and 640 stays 640.
    writer->movieWidth_ = width + (width & 1);
    writer->movieHeight_ = height + (height & 1);

    // The muxer is chosen by name, never from the file's extension.
    int code = avformat_alloc_output_context2(&writer->format_, nullptr, "mov", nullptr);
    if (code < 0 || !writer->format_) {
        error = describe(code);
        return nullptr;
    }
    const AVCodec *encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        error = "no libx264 encoder in this FFmpeg";
        return nullptr;
    }
    writer->stream_ = avformat_new_stream(writer->format_, nullptr);
    writer->codec_ = avcodec_alloc_context3(encoder);
    writer->frame_ = av_frame_alloc();
    writer->packet_ = av_packet_alloc();
    writer->held_ = av_packet_alloc();
    // Each early return destroys the writer, and the destructor frees whatever was allocated;
    // FFmpeg's free functions accept null.
    if (!writer->stream_ || !writer->codec_ || !writer->frame_ || !writer->packet_ || !writer->held_) {
        error = describe(AVERROR(ENOMEM));
        return nullptr;
    }
    AVCodecContext *codec = writer->codec_;
    codec->width = writer->movieWidth_;
    codec->height = writer->movieHeight_;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = kTimeBase;
    // A nominal rate only; the real timing comes from each frame's presentation time.
    codec->framerate = AVRational{60, 1};
    // Without B-frames, packets come out in presentation order, which writeHeld relies on when it
    // takes a duration from the next packet's time.
    codec->max_b_frames = 0;
    // One encoding thread: the window's drawing (and a software GL's
    // rasteriser) keeps the other cores, and ultrafast H.264 needs no more.
    codec->thread_count = 1;
    // Limited-range BT.601 matches what the converter is set to produce below.
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_SMPTE170M;
    // The QuickTime muxer asks for global headers, so the encoder places its parameter sets in the
    // codec's extradata.
    if (writer->format_->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    // avcodec_open2 consumes the options it recognises; whatever remains is freed just after.
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    code = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (code < 0) {
        error = describe(code);
        return nullptr;
    }
    // Copied after opening so the stream parameters include the extradata the encoder produced.
    code = avcodec_parameters_from_context(writer->stream_->codecpar, codec);
    if (code < 0) {
        error = describe(code);
        return nullptr;
    }
    // The muxer may change this during avformat_write_header, which is why writeHeld rescales each
    // packet.
    writer->stream_->time_base = kTimeBase;

    writer->frame_->format = codec->pix_fmt;
    writer->frame_->width = codec->width;
    writer->frame_->height = codec->height;
    code = av_frame_get_buffer(writer->frame_, 0);
    if (code < 0) {
        error = describe(code);
        return nullptr;
    }
    // The converter works at the movie's (even) size: an odd picture is padded
    // before conversion, since its 4:2:0 converter gives no dependable chroma
    // for a last column or row without a partner.
    const AVPixelFormat input = order == PixelOrder::RGBA ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
    // Input and output sizes are equal, so the converter only changes the pixel format, and point
    // sampling is enough.
    writer->scaler_ = sws_getContext(writer->movieWidth_, writer->movieHeight_, input, writer->movieWidth_,
                                     writer->movieHeight_, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!writer->scaler_) {
        error = std::string("no pixel format converter from ") + (order == PixelOrder::RGBA ? "RGBA" : "BGRA") +
                " to YUV 4:2:0";
        return nullptr;
    }
    // Full-range RGB input (1) is converted to limited-range BT.601 output (0), with brightness at
    // 0 and contrast and saturation at 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(writer->scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);

    failure = OpenFailure::StartingWriting;
    // Only the file protocol: a name such as "tcp://..." or "pipe:1" stays a file name.
    AVDictionary *ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    // With the "file:" prefix, a name such as out:1.mov is opened as the file of that name.
    code = avio_open2(&writer->format_->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (code < 0) {
        error = describe(code);
        return nullptr;
    }
    code = avformat_write_header(writer->format_, nullptr);
    if (code < 0) {
        error = describe(code);
        return nullptr;
    }
    writer->headerWritten_ = true;
    failure = OpenFailure::None;
    return writer;
}

MovieWriter::~MovieWriter()
{
    // pb is still open only when finish did not close it, because avio_closep sets it to null.
    if (format_ && format_->pb)
        avio_closep(&format_->pb);
    // This also frees stream_, which belongs to the format context.
    avformat_free_context(format_);
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    av_packet_free(&held_);
    sws_freeContext(scaler_);
}

MovieWriter::PixelsFailure MovieWriter::setPixels(const uint8_t *topRow, ptrdiff_t stride, int &code)
{
    // The encoder may still hold the previous frame's buffer: take a fresh
    // one from the frame pool then.
    code = av_frame_make_writable(frame_);
    if (code < 0)
        return PixelsFailure::NoBuffer;
    // A null topRow is reported as a missing base address rather than read.
    if (!frame_->data[0] || !topRow)
        return PixelsFailure::NoBaseAddress;
    const uint8_t *source = topRow;
    ptrdiff_t sourceStride = stride;
    if (movieWidth_ != width_ || movieHeight_ != height_) {
        // Padding to even sizes: a copy whose extra column and row repeat the
        // picture's last column and row.
        size_t rowBytes = static_cast<size_t>(width_) * 4, paddedRowBytes = static_cast<size_t>(movieWidth_) * 4;
        padded_.resize(paddedRowBytes * static_cast<size_t>(movieHeight_));
        for (int y = 0; y < height_; ++y) {
            uint8_t *row = padded_.data() + paddedRowBytes * static_cast<size_t>(y);
            // stride * y also steps correctly for a negative stride, moving upward in memory.
            std::memcpy(row, topRow + stride * y, rowBytes);
            if (movieWidth_ != width_)
                std::memcpy(row + rowBytes, row + rowBytes - 4, 4);
        }
        if (movieHeight_ != height_)
            std::memcpy(padded_.data() + paddedRowBytes * static_cast<size_t>(height_),
                        padded_.data() + paddedRowBytes * static_cast<size_t>(height_ - 1), paddedRowBytes);
        source = padded_.data();
        sourceStride = static_cast<ptrdiff_t>(paddedRowBytes);
    }
    const uint8_t *sourcePlanes[1] = {source};
    const int sourceStrides[1] = {static_cast<int>(sourceStride)};
    // All movieHeight_ rows are converted; without padding, movieHeight_ equals height_.
    sws_scale(scaler_, sourcePlanes, sourceStrides, 0, movieHeight_, frame_->data, frame_->linesize);
    return PixelsFailure::None;
}

bool MovieWriter::writeHeld(int64_t nextPts, std::string &error)
{
    if (!holding_)
        return true;
    holding_ = false;
    // For example, a held packet at 0 with the next at 1500 lasts 1500 ticks; an equal or earlier
    // next time gives 1 tick, so the duration is never zero or negative.
    held_->duration = nextPts > held_->pts ? nextPts - held_->pts : 1;
    // Runs after the duration is set, so pts, dts and duration are all converted to the muxer's
    // time base together.
    av_packet_rescale_ts(held_, kTimeBase, stream_->time_base);
    held_->stream_index = stream_->index;
    int code = av_interleaved_write_frame(format_, held_);  // takes the packet's data
    if (code < 0) {
        error = describe(code);
        return false;
    }
    return true;
}

bool MovieWriter::writePackets(std::string &error)
{
    for (;;) {
        int code = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the encoder needs another frame; EOF comes after finish's flush.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0) {
            error = describe(code);
            return false;
        }
        bool ok = writeHeld(packet_->pts, error);
        // The new packet enters the hold even when writing the previous one failed, which leaves
        // packet_ empty for the next receive.
        av_packet_move_ref(held_, packet_);
        holding_ = true;
        if (!ok)
            return false;
    }
}

bool MovieWriter::append(int64_t presentationTime, std::string &error)
{
    if (finished_) {
        error = "the movie is finished";
        return false;
    }
    frame_->pts = presentationTime;
    // The encoder may keep a reference to frame_'s buffer, which is why setPixels makes it
    // writable first.
    int code = avcodec_send_frame(codec_, frame_);
    if (code < 0) {
        error = describe(code);
        return false;
    }
    // The last two times are kept for finish's estimate of the final frame's duration.
    previousPts_ = lastPts_;
    lastPts_ = presentationTime;
    return writePackets(error);
}

bool MovieWriter::finish(std::string &error)
{
    // A second call does nothing and reports success.
    if (finished_)
        return true;
    finished_ = true;
    bool ok = true;
    // step collects the errors of later steps, so error keeps the first failure while every step
    // still runs.
    std::string step;
    // A null frame starts draining; EOF means draining had already begun.
    int code = avcodec_send_frame(codec_, nullptr);
    if (code < 0 && code != AVERROR_EOF) {
        error = describe(code);
        ok = false;
    }
    if (!writePackets(step) && ok) {
        error = step;
        ok = false;
    }
    // For example, frames at 0 and 3000 make the last frame last 3000 ticks; a single frame lasts
    // 1500 ticks (1/60 s).
    const int64_t lastDuration =
        previousPts_ >= 0 && lastPts_ > previousPts_ ? lastPts_ - previousPts_ : kLoneFrameTicks;
    // held_->pts is still in ticks, since only writeHeld rescales a packet.
    if (holding_ && !writeHeld(held_->pts + lastDuration, step) && ok) {
        error = step;
        ok = false;
    }
    // The trailer is written even after earlier errors, so the file gets its index whenever that
    // is still possible.
    code = av_write_trailer(format_);
    if (code < 0 && ok) {
        error = describe(code);
        ok = false;
    }
    // Sets pb to null, so the destructor does not close the file again.
    code = avio_closep(&format_->pb);
    if (code < 0 && ok) {
        error = describe(code);
        ok = false;
    }
    return ok;
}

}  // namespace zel::window
