// The window recorder without a window: frames drawn into a framebuffer of our
// own, handed to the recorder as the draw thread does, and the movie read back
// with FFmpeg's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "gl/ZelGl.h"
#include "platform/dispatch/Dispatch.h"
#include "window/MovieProbe.h"
#include "window/MovieWriter.h"
#include "window/ZelWindowRecorder.h"

namespace {

using zel::test::decodeFrames;
using zel::test::near;
using zel::test::probeMovie;

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/zel-recorder-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~TemporaryFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Joins the name on with a single "/" and no checks, so a name such as "missing/clip.mov"
    // points into a subfolder that was never made.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One run of the clock: the wall-clock times fed to next() in seconds, and the stamps each call is
// expected to return.
struct ClockCase {
    const char *name;
    std::vector<double> times;
    std::vector<int64_t> expected;
};

// The cases expect stamps counted in whole sixtieths of a second from the first frame, each at
// least one above the one before: 1.001/30 s is 2.002 sixtieths, giving 2; 0.001 s gives 0, raised
// to 1; 0.5005 s gives 30, raised to 31 after the 30 before it; and 9.0, a second before the first
// frame, is raised to 16 after the 15.
TEST(PresentationClock, SixtiethsSinceTheFirstFrameAlwaysIncreasing)
{
    const ClockCase cases[] = {
        {"a frame each 1/30 s", {100.0, 100.0 + 1.001 / 30, 100.0 + 2.001 / 30, 100.0 + 3.001 / 30}, {0, 2, 4, 6}},
        {"frames within one sixtieth", {5.0, 5.001, 5.002, 5.003}, {0, 1, 2, 3}},
        {"a late frame, then a close one", {0.0, 0.5, 0.5005}, {0, 30, 31}},
        {"the clock going back", {10.0, 10.25, 9.0}, {0, 15, 16}},
    };
    for (const ClockCase &c : cases) {
        zel::window::PresentationClock clock;
        std::vector<int64_t> got;
        for (double t : c.times)
            got.push_back(clock.next(t));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(MovieFileName, AddsMovWhenMissing)
{
    // Only a final ".mov", in either case, counts as the extension: ".mp4" keeps its name and gets
    // ".mov" after it, and "mov" in a folder's name or without a dot is ignored.
    const std::pair<const char *, const char *> cases[] = {
        {"/tmp/clip", "/tmp/clip.mov"},       {"/tmp/clip.mov", "/tmp/clip.mov"},
        {"/tmp/clip.MOV", "/tmp/clip.MOV"},   {"/tmp/clip.mp4", "/tmp/clip.mp4.mov"},
        {"/tmp/a.mov.d/clip", "/tmp/a.mov.d/clip.mov"}, {"/tmp/mov", "/tmp/mov.mov"},
    };
    for (const auto &[chosen, expected] : cases)
        EXPECT_EQ(zel::window::movieFileName(chosen), expected) << chosen;
}

// Skips every test built on it when ffprobe or ffmpeg cannot be found, and gives each test a
// folder of its own.
class MovieTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!zel::test::movieToolsInstalled())
            GTEST_SKIP() << "ffprobe/ffmpeg not installed (Debian package ffmpeg)";
    }
    // A member, so the folder and every file in it are removed when the fixture object goes, even
    // after a skipped or failed test.
    TemporaryFolder folder;
};

TEST_F(MovieTest, WriterPadsOddSizesToEvenAndKeepsColours)
{
    struct SizeCase {
        int width, height, movieWidth, movieHeight;
    };
    // 32 x 16 is kept as it is; 33 x 17 must come out as 34 x 18, one more pixel in each odd
    // dimension, because 4:2:0 chroma covers blocks of 2 x 2 pixels.
    for (SizeCase c : {SizeCase{32, 16, 32, 16}, SizeCase{33, 17, 34, 18}}) {
        std::string path = folder / ("odd-" + std::to_string(c.width) + ".mov");
        zel::window::MovieWriter::OpenFailure failure;
        std::string error;
        auto writer = zel::window::MovieWriter::open(path, c.width, c.height, failure, error);
        ASSERT_TRUE(writer) << error;
        // Pure red in BGRA, rows top to bottom.
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // Bytes in BGRA order: blue 0, green 0, red 255, alpha 255.
            pixels[i] = 0, pixels[i + 1] = 0, pixels[i + 2] = 255, pixels[i + 3] = 255;
        }
        // One sixtieth of a second in the writer's ticks; stamps 0, 2 and 4 put the frames at 0,
        // 1/30 and 2/30 s, which is what the loop at the end checks.
        constexpr int64_t sixtieth = zel::window::MovieWriter::kTicksPerSecond / 60;
        for (int64_t time : {0, 2, 4}) {
            int code = 0;
            // The stride is width * 4 bytes, rows packed with no padding between them.
            ASSERT_EQ(writer->setPixels(pixels.data(), c.width * 4, code), zel::window::MovieWriter::PixelsFailure::None);
            ASSERT_TRUE(writer->append(time * sixtieth, error)) << error;
        }
        ASSERT_TRUE(writer->finish(error)) << error;
        zel::test::MovieInfo info = probeMovie(path);
        EXPECT_EQ(info.codec, "h264");
        EXPECT_EQ(info.width, c.movieWidth);
        EXPECT_EQ(info.height, c.movieHeight);
        ASSERT_EQ(info.times.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(info.times[i], 2 * i / 60.0, 1e-5);
        auto frames = decodeFrames(path, c.movieWidth, c.movieHeight);
        ASSERT_EQ(frames.size(), 3u);
        // The padding column and row repeat the picture's edge.
        EXPECT_TRUE(near(&frames[0][0], 255, 0, 0));
        // Bottom-right pixel of the padded frame: for 34 x 18 this is byte (17 * 34 + 33) * 3 =
        // 1833, a padding pixel in both directions when the source is 33 x 17.
        const unsigned char *corner = &frames[0][((c.movieHeight - 1) * c.movieWidth + c.movieWidth - 1) * 3];
        EXPECT_TRUE(near(corner, 255, 0, 0)) << int(corner[0]) << "," << int(corner[1]) << "," << int(corner[2]);
    }
}

// An odd size's last column and row share their chroma samples with the
// padding only: they must keep their own colour, not take their neighbours'.
TEST_F(MovieTest, WriterKeepsTheColourOfAnOddSizesLastColumnAndRow)
{
    const int width = 33, height = 17, movieWidth = 34, movieHeight = 18;
    std::string path = folder / "odd-edges.mov";
    zel::window::MovieWriter::OpenFailure failure;
    std::string error;
    auto writer = zel::window::MovieWriter::open(path, width, height, failure, error);
    ASSERT_TRUE(writer) << error;
    // Red, with the last column and the last row blue (BGRA, rows top to bottom).
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // With 33 x 17 the edge is column 32 and row 16; the padding adds column 33 and row
            // 17.
            bool edge = x == width - 1 || y == height - 1;
            // Blue in BGRA at the edge, red everywhere else.
            p[0] = edge ? 255 : 0, p[1] = 0, p[2] = edge ? 0 : 255, p[3] = 255;
        }
    int code = 0;
    ASSERT_EQ(writer->setPixels(pixels.data(), width * 4, code), zel::window::MovieWriter::PixelsFailure::None);
    ASSERT_TRUE(writer->append(0, error)) << error;
    ASSERT_TRUE(writer->finish(error)) << error;
    auto frames = decodeFrames(path, movieWidth, movieHeight);
    ASSERT_EQ(frames.size(), 1u);
    // Pointer to pixel (x, y) in the decoded RGB frame, whose rows are the padded width of 34
    // pixels, top row first.
    auto pixel = [&](int x, int y) { return &frames[0][(static_cast<size_t>(y) * movieWidth + x) * 3]; };
    struct Probe {
        const char *where;
        int x, y, r, g, b;
    };
    // Each probe sits at row or column 8, away from the colour boundary, and uses a tolerance of
    // 60 because a lone edge line is blurred more by 4:2:0 and compression than a flat area.
    const Probe probes[] = {
        {"inside", 8, 8, 255, 0, 0},
        {"last column", width - 1, 8, 0, 0, 255},
        {"padding column", width, 8, 0, 0, 255},
        {"last row", 8, height - 1, 0, 0, 255},
        {"padding row", 8, height, 0, 0, 255},
    };
    for (const Probe &p : probes) {
        const unsigned char *rgb = pixel(p.x, p.y);
        EXPECT_TRUE(near(rgb, p.r, p.g, p.b, 60))
            << p.where << ": " << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
    }
}

// A hand-tracking recording's frames come about 9 ms apart (115 per second):
// each keeps a presentation time of its own, within one tick of its own time,
// where a time base of 1/60 s would give two frames the same time.
TEST_F(MovieTest, WriterKeepsFramesNineMillisecondsApartDistinct)
{
    const int width = 32, height = 16;
    std::string path = folder / "nine-ms.mov";
    zel::window::MovieWriter::OpenFailure failure;
    std::string error;
    // The pixel order does not matter here: each frame fills every byte with the same value, so
    // each frame is a grey.
    auto writer = zel::window::MovieWriter::open(path, width, height, failure, error,
                                                 zel::window::MovieWriter::PixelOrder::RGBA);
    ASSERT_TRUE(writer) << error;
    // Microseconds since the first frame: 9 ms apart, then a recording's own
    // uneven intervals (8485, 8532 and 8842 us).
    const std::vector<int64_t> microseconds = {0, 9000, 18000, 27000, 35485, 44017, 52859};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    const int64_t ticks = zel::window::MovieWriter::kTicksPerSecond;
    for (size_t i = 0; i < microseconds.size(); ++i) {
        // Frame i is the grey i * 30, from 0 up to 180, so each frame differs from the one before
        // it.
        std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i * 30));
        int code = 0;
        ASSERT_EQ(writer->setPixels(pixels.data(), width * 4, code), zel::window::MovieWriter::PixelsFailure::None);
        // Microseconds to ticks, rounded to the nearest tick by adding half a million before
        // dividing by a million.
        ASSERT_TRUE(writer->append((microseconds[i] * ticks + 500000) / 1000000, error)) << error;
    }
    ASSERT_TRUE(writer->finish(error)) << error;
    zel::test::MovieInfo info = probeMovie(path);
    ASSERT_EQ(info.times.size(), microseconds.size());
    EXPECT_TRUE(zel::test::strictlyIncreasing(info.times));
    for (size_t i = 0; i < microseconds.size(); ++i)
        EXPECT_NEAR(info.times[i], microseconds[i] / 1e6, 1.0 / ticks) << "frame " << i;
    EXPECT_EQ(decodeFrames(path, width, height).size(), microseconds.size());
}

TEST_F(MovieTest, WriterNeverTakesThePathForAProtocol)
{
    zel::window::MovieWriter::OpenFailure failure;
    std::string error;
    std::string path = folder / "tcp:";
    auto writer = zel::window::MovieWriter::open(path + "//127.0.0.1:9", 16, 16, failure, error);
    // "tcp://..." is a file name here: its folder does not exist, so it fails as a file.
    EXPECT_FALSE(writer);
    // The same failure a file in a missing folder gives, so the name went to the file system and
    // not to a network protocol.
    EXPECT_EQ(failure, zel::window::MovieWriter::OpenFailure::StartingWriting);
}

// A framebuffer of our own, drawn as a window would be: the upper half in one
// colour, the lower half in another.
class RecorderTest : public MovieTest {
protected:
    // With a height of 48 each colour fills 24 rows.
    static constexpr int kWidth = 64, kHeight = 48;
    void SetUp() override
    {
        MovieTest::SetUp();
        if (IsSkipped())
            return;
        // Paired with ZelGlContext_disuse in TearDown, which runs only when a context was
        // obtained.
        context = ZelGlContext_use();
        ASSERT_NE(context, nullptr);
        zel::gl::Current current(context);
        ASSERT_TRUE(current.ok());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A null data pointer leaves the storage undefined; each draw clears all of it before
        // capturing.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    void TearDown() override
    {
        // The context is still null when SetUp skipped the test or failed before obtaining one.
        if (!context)
            return;
        {
            zel::gl::Current current(context);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
        }
        ZelGlContext_disuse(context);
    }
    // Draws the frame and hands it over as the draw thread does, with
    // `width` x `height` as the viewport.
    void drawAndCapture(ZelWindowRecorder &recorder, float top[3], float bottom[3], int width = kWidth,
                        int height = kHeight)
    {
        // drawAndCapture holds the context itself, so it can be called between the test's other
        // steps.
        zel::gl::Current current(context);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // The scissor is turned off first so the bottom colour's clear covers the whole
        // framebuffer, and turned off again afterwards so the capture is not limited to the top
        // half.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(bottom[0], bottom[1], bottom[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // Rows 24 to 47 in GL's coordinates are the upper half of the picture as shown.
        glScissor(0, kHeight / 2, kWidth, kHeight / 2);  // GL's y grows upwards
        glClearColor(top[0], top[1], top[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // The viewport's size can differ from the size the recorder was made with, which
        // SkipsFramesOfNoSizeOrAnotherSize relies on.
        recorder.captureImageOfContext(context, 0, 0, width, height, framebuffer);
    }
    ZelGlContext context = nullptr;
    GLuint texture = 0, framebuffer = 0;
    float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
};

TEST_F(RecorderTest, ReplacesAFileAndRecordsFramesTheRightWayUp)
{
    std::string path = folder / "frames.mov";
    // An earlier file sits at the path; the test expects the recorder to replace it with a movie.
    std::ofstream(path) << "not a movie";
    // The variable makes finish print the two averages checked below; it is unset after capturing,
    // so later tests get no extra output.
    setenv("ZEL_RECORDER_DEBUG", "1", 1);
    auto recorder = ZelWindowRecorder::make(path, kWidth, kHeight);
    ASSERT_TRUE(recorder);
    for (int i = 0; i < 5; ++i)
        drawAndCapture(*recorder, i < 4 ? red : green, blue);
    testing::internal::CaptureStderr();
    recorder->finish();
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("ZEL_RECORDER_DEBUG");
    EXPECT_NE(log.find("Average render-blocking record time per frame: "), std::string::npos) << log;
    EXPECT_NE(log.find("Average background      record time per frame: "), std::string::npos) << log;
    EXPECT_EQ(recorder->stats().appended, 5u);
    // Each captured frame is either dropped or handed off, so the two counts together make 5.
    EXPECT_EQ(recorder->stats().dropped + recorder->stats().handedOff, 5u);

    zel::test::MovieInfo info = probeMovie(path);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.times.size(), 5u);
    EXPECT_TRUE(zel::test::strictlyIncreasing(info.times));
    auto frames = decodeFrames(path, kWidth, kHeight);
    ASSERT_EQ(frames.size(), 5u);
    // Rows 4 and 43 in the decoded frame, which is stored top row first: red at row 4 means the
    // movie is the right way up.
    const int topRow = 4, bottomRow = kHeight - 5, x = kWidth / 2;
    EXPECT_TRUE(near(&frames[0][(topRow * kWidth + x) * 3], 255, 0, 0));
    EXPECT_TRUE(near(&frames[0][(bottomRow * kWidth + x) * 3], 0, 0, 255));
    EXPECT_TRUE(near(&frames[4][(topRow * kWidth + x) * 3], 0, 255, 0));
}

TEST_F(RecorderTest, GivesNoRecorderWhenThePathCannotBeWritten)
{
    std::string directory = folder / "a-folder";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // Two ways to fail: a folder where the file should be, and a file in a folder that does not
    // exist; each gives no recorder and logs its message.
    const std::pair<std::string, std::string> cases[] = {
        {directory, "error = Is a directory"},
        {folder / "missing/clip.mov", "Error starting writing: "},
    };
    for (const auto &[path, message] : cases) {
        testing::internal::CaptureStderr();
        auto recorder = ZelWindowRecorder::make(path, kWidth, kHeight);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(recorder) << path;
        EXPECT_NE(log.find(message), std::string::npos) << log;
    }
    struct stat info;
    // The failed attempt to write over the folder must leave the folder in place.
    EXPECT_EQ(stat(directory.c_str(), &info), 0) << "a folder is never removed";
}

TEST_F(RecorderTest, SkipsFramesOfNoSizeOrAnotherSize)
{
    std::string path = folder / "sizes.mov";
    auto recorder = ZelWindowRecorder::make(path, kWidth, kHeight);
    ASSERT_TRUE(recorder);
    testing::internal::CaptureStderr();
    // A height of 0 gives "Invalid viewport size", and half the width gives the size-mismatch
    // error; neither frame is handed off.
    drawAndCapture(*recorder, red, blue, kWidth, 0);
    drawAndCapture(*recorder, red, blue, kWidth / 2, kHeight);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Error: Invalid viewport size 64x0. Skipping frame."), std::string::npos) << log;
    EXPECT_NE(log.find("Error: The current viewport size doesn't match the initial size, so I can't add this "
                       "frame to the movie."),
              std::string::npos)
        << log;
    drawAndCapture(*recorder, red, blue);
    recorder->finish();
    // Only the full-size third frame reaches the encoder.
    EXPECT_EQ(recorder->stats().handedOff, 1u);
    EXPECT_EQ(probeMovie(path).times.size(), 1u);
}

TEST_F(RecorderTest, DropsFramesWhileTheEncoderIsBehindAndFinishEncodesEveryQueuedOne)
{
    std::string path = folder / "behind.mov";
    auto recorder = ZelWindowRecorder::make(path, kWidth, kHeight);
    ASSERT_TRUE(recorder);
    // Hold the encoding queue, as a slow encoder would.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    zel::dispatch::async(recorder->queue(), [open] { open.wait(); });
    // With the queue held, the first kMaxFramesInFlight frames are handed off and the two after
    // them are dropped, each with a warning.
    const int drawn = ZelWindowRecorder::kMaxFramesInFlight + 2;
    testing::internal::CaptureStderr();
    for (int i = 0; i < drawn; ++i)
        drawAndCapture(*recorder, i % 2 ? red : green, blue);
    std::string log = testing::internal::GetCapturedStderr();
    ZelWindowRecorder::Stats stats = recorder->stats();
    EXPECT_EQ(stats.handedOff, static_cast<unsigned>(ZelWindowRecorder::kMaxFramesInFlight));
    EXPECT_EQ(stats.dropped, 2u);
    EXPECT_EQ(stats.appended, 0u);
    const std::string warning = "Warning: AVFoundation video encoder isn't keeping up. Dropping this frame.";
    size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from just past the first match confirms that the warning was logged at least
    // twice.
    EXPECT_NE(log.find(warning, first + 1), std::string::npos) << log;
    // Finishing right after the queue frees up: every frame still queued is in the movie.
    gate.set_value();
    recorder->finish();
    EXPECT_EQ(recorder->stats().appended, static_cast<unsigned>(ZelWindowRecorder::kMaxFramesInFlight));
    zel::test::MovieInfo info = probeMovie(path);
    EXPECT_EQ(info.times.size(), static_cast<size_t>(ZelWindowRecorder::kMaxFramesInFlight));
    EXPECT_TRUE(zel::test::strictlyIncreasing(info.times));
    // No frame is taken after finish.
    drawAndCapture(*recorder, red, blue);
    EXPECT_EQ(recorder->stats().handedOff, static_cast<unsigned>(ZelWindowRecorder::kMaxFramesInFlight));
}

}  // namespace
