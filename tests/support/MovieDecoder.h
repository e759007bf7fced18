/*
 * Decodes a movie file into a DecodedMovie so tests can check its codec, size, timing and pixels.
 * decodeMovie opens the container, picks the best video stream and opens a single-threaded decoder
 * for it. It then reads packets, sends those of that stream to the decoder and drains every frame
 * the decoder returns, flushing the decoder at the end of the file. appendPlanes copies each
 * frame's rows without their padding, so two pictures compare equal as strings when their pixels
 * match. Only the first error is kept in `error`, and the frames decoded before it stay in the
 * result.
 */
#pragma once
// Reads a movie back with FFmpeg's libraries: the video stream's codec, size
// and time base, and every frame decoded (none repeated to fill time), with
// its presentation time and its picture's planes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct DecodedMovie {
    std::string error;  // empty when the whole file was read
    std::string codec;
    int width = 0, height = 0;
    AVRational timeBase{0, 1};
    struct Picture {
        int64_t pts = 0;       // in timeBase units
        std::string planes;    // every plane's rows, without padding
        // Converts the presentation time into seconds; for example, pts 3 with base 1/30 gives 0.1
        // s.
        double seconds(AVRational base) const { return pts * av_q2d(base); }
    };
    std::vector<Picture> frames;
};

inline std::string describeAv(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// Appends the frame's planes (the luma's rows, then each chroma plane's).
inline void appendPlanes(const AVFrame *frame, std::string *out)
{
    const AVPixFmtDescriptor *format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // An unknown pixel format appends nothing, which leaves the picture's planes empty.
    if (!format) return;
    // Stops at the first plane without data, and after at most four planes.
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        // Only planes 1 and 2 use the subsampled height; luma and alpha keep the full height. For
        // yuv420p (log2_chroma_h 1), a height of 1081 gives 541 chroma rows, because
        // AV_CEIL_RSHIFT rounds up.
        const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h) : frame->height;
        // This is the row's width in bytes; linesize may be larger for alignment. Rows are reached
        // by stepping linesize, but only these bytes of each row are copied.
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, plane);
        for (int y = 0; y < rows; ++y)
            out->append(reinterpret_cast<const char *>(frame->data[plane]) +
                            static_cast<ptrdiff_t>(y) * frame->linesize[plane],
                        static_cast<size_t>(bytes));
    }
}

inline DecodedMovie decodeMovie(const std::string &path)
{
    DecodedMovie movie;
    AVFormatContext *format = nullptr;
    int code = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (code < 0) {
        movie.error = "cannot open " + path + ": " + describeAv(code);
        return movie;
    }
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto fail = [&](const std::string &what, int error) {
        // Later errors are dropped, so the message names the first step that failed.
        if (movie.error.empty()) movie.error = what + ": " + describeAv(error);
    };
    const AVCodec *codec = nullptr;
    int stream = -1;
    if ((code = avformat_find_stream_info(format, nullptr)) < 0) {
        fail("no stream information", code);
    } else if ((stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) < 0) {
        fail("no video stream", stream);
    } else {
        const AVStream *video = format->streams[stream];
        movie.codec = avcodec_get_name(video->codecpar->codec_id);
        movie.width = video->codecpar->width;
        movie.height = video->codecpar->height;
        movie.timeBase = video->time_base;
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, video->codecpar);
        decoder->thread_count = 1;
        if ((code = avcodec_open2(decoder, codec, nullptr)) < 0) fail("cannot open the decoder", code);
    }
    // Takes frames until the decoder wants more input (EAGAIN) or is fully flushed (EOF). Each
    // frame is unreferenced after its copy, so the same AVFrame is reused.
    auto drain = [&] {
        for (;;) {
            int received = avcodec_receive_frame(decoder, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) {
                fail("cannot decode", received);
                return;
            }
            DecodedMovie::Picture picture;
            picture.pts = frame->best_effort_timestamp;
            appendPlanes(frame, &picture.planes);
            movie.frames.push_back(std::move(picture));
            av_frame_unref(frame);
        }
    };
    // Skipped when any set-up step failed, since the decoder may be null or unopened then.
    if (movie.error.empty()) {
        while ((code = av_read_frame(format, packet)) >= 0) {
            // Packets of other streams are only released.
            if (packet->stream_index == stream) {
                int sent = avcodec_send_packet(decoder, packet);
                // A rejected packet is recorded, but draining and reading go on.
                if (sent < 0) fail("cannot decode", sent);
                drain();
            }
            av_packet_unref(packet);
        }
        // av_read_frame ending with anything other than EOF means the file could not be read to
        // its end.
        if (code != AVERROR_EOF) fail("cannot read", code);
        // A null packet puts the decoder into draining mode, so the frames it still holds come out
        // in the drain that follows.
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return movie;
}

}  // namespace zel::test
