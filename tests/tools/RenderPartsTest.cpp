// render's parts in process: the recording reader and the frames' times, what
// the painting's telemetry says, and the progress bar's line.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GraphFile.h"
#include "RenderProgress.h"
#include "RenderService.h"
#include "RenderRecording.h"
#include "RenderTelemetry.h"
#include "SaveImage.h"
#include "platform/shm/ZelShmSurface.h"

namespace {

namespace fs = std::filesystem;
using namespace ctl::render;

// Writes the given text to a new file under /tmp and deletes that file when the object goes out of
// scope, so each test case reads its own recording and leaves nothing behind.
class RecordingFile {
public:
    explicit RecordingFile(const std::string &text)
    {
        // mkstemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/zel-recording-XXXXXX";
        const int fd = mkstemp(pattern);
        // Only the unique name is needed; the descriptor is closed at once and the file is
        // reopened by name on the next line.
        if (fd >= 0) close(fd);
        path_ = pattern;
        // Written in binary so the text reaches the reader byte for byte, the "\r\n" case
        // included.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~RecordingFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(RenderRecording, ReadsFramesSkippingBlankLinesAndTheVersionMessage)
{
    RecordingFile file("{\"serviceVersion\":\"2.3.1\",\"version\":6}\n"
                       "{\"id\":7,\"timestamp\":1000,\"hands\":[]}\r\n"
                       "\n"
                       "   \n"
                       "{\"id\":8.9,\"timestamp\":10000.0}\n"
                       "{\"id\":9}");  // no timestamp, no final newline
    std::string problem;
    // On failure the result tests false and the reason is written to problem.
    auto frames = readRecording(file.path(), &problem);
    ASSERT_TRUE(frames) << problem;
    ASSERT_EQ(frames->size(), 3u);
    // The stored message is the line's text with its trailing carriage return taken off.
    EXPECT_EQ((*frames)[0].message, "{\"id\":7,\"timestamp\":1000,\"hands\":[]}") << "sent without the CR";
    EXPECT_EQ((*frames)[0].id, 7);
    EXPECT_EQ((*frames)[0].timestamp, 1000);
    EXPECT_EQ((*frames)[0].line, 2u);
    // 8.9 is read as 8 and 10000.0 as 10000, so a number written with a fraction still gives an
    // integer id and timestamp.
    EXPECT_EQ((*frames)[1].id, 8) << "a real id is truncated, as the composition reads it";
    EXPECT_EQ((*frames)[1].timestamp, 10000);
    EXPECT_EQ((*frames)[1].line, 5u);
    EXPECT_EQ((*frames)[2].id, 9);
    // A frame without "timestamp" keeps an empty timestamp; only presentationTimes decides whether
    // that is an error.
    EXPECT_FALSE((*frames)[2].timestamp);
    EXPECT_EQ((*frames)[2].line, 6u);
}

TEST(RenderRecording, RefusesWhatIsNotARecordingOfFrames)
{
    // Each case is a file's text and the start of the reason expected. In the last case the
    // padding alone is kMaxMessageBytes long, so the JSON around it makes the line longer than the
    // limit.
    const struct {
        const char *what;
        std::string text;
        std::string problem;
    } cases[] = {
        {"text", "hello\n", "line 1 of {} is not a JSON object"},
        {"JSON followed by more", "{\"id\":1} {\"id\":2}\n", "line 1 of {} is not a JSON object"},
        {"an array", "[1,2]\n", "line 1 of {} is not a JSON object"},
        {"a cut line", "{\"id\":1}\n{\"id\":2,\"hands\":[\n", "line 2 of {} is not a JSON object"},
        {"an id that is text", "{\"id\":1}\n\n{\"id\":\"3\"}\n", "line 3 of {} is not a tracking frame"},
        {"no id", "{\"timestamp\":5}\n", "line 1 of {} is not a tracking frame"},
        {"nothing but blank lines", "\n \n", "the recording '{}' has no frames"},
        {"only a version message", "{\"version\":6}\n", "the recording '{}' has no frames"},
        {"a line too long", "{\"id\":1,\"pad\":\"" + std::string(kMaxMessageBytes, 'x') + "\"}\n",
         "line 1 of {} is longer than 256 KiB"},
    };
    for (const auto &c : cases) {
        RecordingFile file(c.text);
        std::string expected = c.problem;
        // The first "{}" in the expected reason is replaced by this case's temporary path, which
        // is only known once the file exists.
        expected.replace(expected.find("{}"), 2, file.path());
        std::string problem;
        EXPECT_FALSE(readRecording(file.path(), &problem)) << c.what;
        // rfind with position 0 only matches at the start, so this checks that the reason begins
        // with the expected text and allows more after it.
        EXPECT_EQ(problem.rfind(expected, 0), 0u) << c.what << ": " << problem;
    }
    std::string problem;
    // A path that cannot be opened gives the system's error text after the path.
    EXPECT_FALSE(readRecording("/no/such/recording.jsonl", &problem));
    EXPECT_EQ(problem, "cannot read the recording '/no/such/recording.jsonl': No such file or directory");
    // A folder is refused with its own reason and not the system's error.
    EXPECT_FALSE(readRecording("/tmp", &problem));
    EXPECT_EQ(problem, "cannot read the recording '/tmp': it is a folder");
}

// Builds frames whose message is "{}", whose id is their index and whose line is index + 1, so a
// reason about frame i names line i + 1.
std::vector<RecordedFrame> framesAt(const std::vector<std::optional<int64_t>> &timestamps)
{
    std::vector<RecordedFrame> frames;
    for (size_t i = 0; i < timestamps.size(); ++i) frames.push_back({"{}", int64_t(i), timestamps[i], i + 1});
    return frames;
}

// Ticks count from the first frame in a 90,000 Hz clock, and timestamps are in microseconds. For
// example 5009000 - 5000000 = 9000 µs, times 0.09, gives 810. Each time is rounded from the first
// frame and not from the previous one: 17017 µs gives 1531.53, so 1532. A time equal to or before
// the previous one is put one tick after it (100000 twice gives 0 then 1; 90000 gives 2). With a
// rate, frame i is at round(i × 90000 / fps): at 115 frames/s, 782.6, 1565.2 and 2347.8 give 783,
// 1565 and 2348, and the timestamps are ignored.
TEST(RenderRecording, StampsFramesAtTheirTimesOrAtAFixedRate)
{
    const struct {
        const char *what;
        std::vector<std::optional<int64_t>> timestamps;
        std::optional<double> fps;
        std::vector<int64_t> ticks;  // of 1/90,000 s
    } cases[] = {
        {"9 ms apart, from the first", {5000000, 5009000, 5018000}, {}, {0, 810, 1620}},
        {"a recording's uneven steps, rounded", {12630006689, 12630015174, 12630023706}, {}, {0, 764, 1532}},
        {"equal or earlier times keep the order", {100000, 100000, 90000, 200000}, {}, {0, 1, 2, 9000}},
        {"30 frames/s", {7, 3, 1}, 30.0, {0, 3000, 6000}},
        {"115 frames/s, rounded", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 115.0,
         {0, 783, 1565, 2348}},
    };
    for (const auto &c : cases) {
        std::string problem;
        // The third argument is the clock rate the ticks are counted in.
        auto ticks = presentationTimes(framesAt(c.timestamps), c.fps, 90000, &problem);
        ASSERT_TRUE(ticks) << c.what << ": " << problem;
        EXPECT_EQ(*ticks, c.ticks) << c.what;
    }
    std::string problem;
    EXPECT_FALSE(presentationTimes(framesAt({1000, std::nullopt}), std::nullopt, 90000, &problem));
    EXPECT_EQ(problem,
              "the frame on line 2 has no numeric \"timestamp\"; give --fps N to stamp frames at a fixed rate");
}

// Telemetry messages as the runner links send them: the type, then texts
// with their NUL and one-byte flags.
std::vector<ctl::Frame> message(int type, std::vector<std::string> texts, std::vector<int> flagsAfterFirst = {})
{
    // The layout is the type, the first text, then one bool frame for each flag, then the
    // remaining texts. So {port, "148272"} with {1} gives [type, port, true, "148272"].
    std::vector<ctl::Frame> frames = {ctl::Frame::ofInt(type)};
    frames.push_back(ctl::Frame::ofText(texts[0]));
    for (int flag : flagsAfterFirst) frames.push_back(ctl::Frame::ofBool(flag));
    for (size_t i = 1; i < texts.size(); ++i) frames.push_back(ctl::Frame::ofText(texts[i]));
    return frames;
}

// The messages are read in order by one PaintSignals, and the expected kinds depend on what came
// before. A hold node that finishes counts as CanvasHeld only after an event-driven update of
// kHeldCanvasPort. It counts only once for each such canvas, and not at all for a canvas set by
// hand (first flag 0). An arrival or a drop is reported only on kReceivedFramePort; a drop on
// another port gives None.
TEST(RenderTelemetry, AFramesArrivalThenTheHoldNodeTakingItsCanvas)
{
    using Kind = PaintSignal::Kind;
    const std::string hold = kHoldNode;
    // Another node finishing must never be taken for the hold node.
    const std::string otherNode = "zel_layer_make_realSize__MakeLayer2";
    // The order the painting reports one frame's event in (abridged), then
    // a dropped frame, a value set by hand, and the half-second statistics.
    const std::vector<std::pair<std::vector<ctl::Frame>, Kind>> sequence = {
        {message(ctl::OutputPortUpdated, {kReceivedFramePort, "148272"}, {1}), Kind::Arrived},
        {message(ctl::InputPortUpdated, {"zel_data_hold_ZelImage__HoldValue2__runtime__refresh_event", ""}, {1, 0}),
         Kind::None},
        {message(ctl::NodeExecutionStarted, {hold}), Kind::None},
        {message(ctl::NodeExecutionFinished, {hold}), Kind::None},  // the held value goes out: not the new canvas
        {message(ctl::NodeExecutionFinished, {otherNode}), Kind::None},
        {message(ctl::InputPortUpdated, {kHeldCanvasPort, "GL Texture (ID 7)<br>1024x768"}, {1, 1}), Kind::None},
        {message(ctl::NodeExecutionFinished, {"zel_image_render_window__RenderImageToWindow"}), Kind::None},
        {message(ctl::NodeExecutionStarted, {hold}), Kind::None},
        {message(ctl::NodeExecutionFinished, {hold}), Kind::CanvasHeld},
        {message(ctl::NodeExecutionFinished, {hold}), Kind::None},  // once per canvas
        {message(ctl::EventDropped, {kReceivedFramePort}), Kind::Dropped},
        {message(ctl::EventDropped, {"zel_image_render_window__RenderImageToWindow__runtime__requestedFrame"}),
         Kind::None},
        // A canvas set by hand (no event), then the hold node runs for another reason.
        {message(ctl::InputPortUpdated, {kHeldCanvasPort, "GL Texture (ID 9)<br>1024x768"}, {0, 1}), Kind::None},
        {message(ctl::NodeExecutionFinished, {hold}), Kind::None},
        {{ctl::Frame::ofInt(ctl::Statistics), ctl::Frame{std::string(8, '\0')}, ctl::Frame{std::string(8, '\0')}},
         Kind::Statistics},
        {{ctl::Frame::ofInt(ctl::StopRequested)}, Kind::StopRequested},
        {{}, Kind::None},
    };
    // A single reader for the whole sequence, because the CanvasHeld results depend on the earlier
    // updates of the canvas port.
    PaintSignals signals;
    for (size_t i = 0; i < sequence.size(); ++i) {
        PaintSignal signal = signals.read(sequence[i].first);
        EXPECT_EQ(signal.kind, sequence[i].second) << "message " << i;
        if (signal.kind == Kind::Arrived) {
            // The frame id is read from the port's value text, "148272" here.
            EXPECT_EQ(signal.frameId, 148272) << "message " << i;
        }
    }
}

// The line is the bar, then done/total, the rate to one decimal place and the time left. The time
// left is (total − done) / rate: at 100/300 in 2 s the rate is 50 frames/s, so 200 frames take 4
// s, shown as 0:04. At 1/20000 in 1 s it is 19999 s, shown as 5:33:19. With no rate it shows -:--.
// The bar's '#' marks are in proportion, 12 of 36 at one third done. At 50 columns the bar and the
// leading spaces are dropped, and at 20 columns the text is cut to the width.
TEST(RenderProgress, FramesRateAndTimeLeftInTheWidthGiven)
{
    const struct {
        size_t done, total;
        double seconds;
        int columns;
        std::string line;
    } cases[] = {
        {0, 307, 0, 80, "[---------------------------------------]  0/307 frames  0.0 frames/s  -:-- left"},
        {100, 300, 2, 80, "[############------------------------]  100/300 frames  50.0 frames/s  0:04 left"},
        {300, 300, 6, 80, "[####################################]  300/300 frames  50.0 frames/s  0:00 left"},
        {1, 20000, 1, 120, "[----------------------------------------]  1/20000 frames  1.0 frames/s  5:33:19 left"},
        {100, 300, 2, 50, "100/300 frames  50.0 frames/s  0:04 left"},
        {100, 300, 2, 20, "100/300 frames  50.0"},
    };
    for (const auto &c : cases) {
        const std::string line = ProgressBar::line(c.done, c.total, c.seconds, c.columns);
        EXPECT_EQ(line, c.line) << c.done << "/" << c.total << " in " << c.columns;
        // Whatever is dropped, the line never exceeds the columns given.
        EXPECT_LE(static_cast<int>(line.size()), c.columns);
    }
}

}  // namespace

// A header passes only when its width and height equal the expected ones, a row holds at least 4
// bytes a pixel (padded rows of 2576 pass, 2556 fail), and the pixel bytes cover every row (2560 ×
// 479 fails). No product may overflow: 2^62 × 4 and 16 × 2^62 both pass 2^64. The width must also
// fit in an int, and zero pixels fail.
TEST(SharedSurface, AHeaderIsTrustedOnlyWhenItsSizesFitWithoutOverflow)
{
    // The header is read from memory another process writes.
    const uint64_t huge = uint64_t{1} << 62;
    const struct {
        const char *what;
        uint64_t width, height, bytesPerRow, pixelBytes;
        int64_t wide, high;
        bool fits;
    } cases[] = {
        {"rows of exactly 4 bytes a pixel", 640, 480, 2560, 2560 * 480, 640, 480, true},
        {"padded rows", 640, 480, 2576, 2576 * 480, 640, 480, true},
        {"another size than reported", 640, 480, 2560, 2560 * 480, 641, 480, false},
        {"rows too short", 640, 480, 2556, 2560 * 480, 640, 480, false},
        {"too few pixel bytes", 640, 480, 2560, 2560 * 479, 640, 480, false},
        {"width times 4 overflows", huge, 1, 0, 0, static_cast<int64_t>(huge), 1, false},
        {"row bytes times height overflows", 4, huge, 16, 64, 4, static_cast<int64_t>(huge), false},
        {"too wide for an int", uint64_t{INT_MAX} + 1, 1, (uint64_t{INT_MAX} + 1) * 4, (uint64_t{INT_MAX} + 1) * 4,
         int64_t{INT_MAX} + 1, 1, false},
        {"no pixels reported", 0, 0, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        // Zeroed first so that the fields not set below hold no leftover values.
        zel::shm::Header header = {};
        header.width = c.width;
        header.height = c.height;
        header.bytesPerRow = c.bytesPerRow;
        header.pixelBytes = c.pixelBytes;
        EXPECT_EQ(ctl::surfaceHasSize(header, c.wide, c.high), c.fits) << c.what;
    }
}

// The callback receives a descriptor and a temporary path beside the target. A non-empty string it
// returns is the failure, which writeFileWhole passes back; the temporary file is then removed and
// the target left as it was. An empty return puts the temporary file in the target's place.
TEST(WriteFileWhole, TheFileIsReplacedOnlyWhenItsWriteSucceededAndNothingElseIsLeft)
{
    char pattern[] = "/tmp/zel-whole-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path target = folder / "picture.png";
    std::ofstream(target) << "before";
    auto contents = [&] {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto entries = [&] {
        size_t n = 0;
        // Counts every entry in the folder, so 1 means only the target is there and no temporary
        // file remains.
        for (const auto &entry : std::filesystem::directory_iterator(folder)) n += !entry.path().empty();
        return n;
    };

    // A write that fails half way leaves the earlier file as it was.
    std::string problem = ctl::writeFileWhole(target.string(), [](int fd, const std::string &) -> std::string {
        // Writes part of the output before reporting failure, so the test shows that bytes already
        // written never reach the target.
        EXPECT_EQ(::write(fd, "half", 4), 4);
        return "it failed";
    });
    EXPECT_EQ(problem, "it failed");
    EXPECT_EQ(contents(), "before");
    EXPECT_EQ(entries(), 1u) << "the temporary file was left behind";

    // One that succeeds, writing by name as an image library does, replaces it.
    problem = ctl::writeFileWhole(target.string(), [&](int, const std::string &temporary) -> std::string {
        // The temporary file must be in the same folder as the target before it can take the
        // target's place.
        EXPECT_EQ(std::filesystem::path(temporary).parent_path(), folder) << "written beside its file";
        // Ignores the descriptor and writes through the path, as a library that only takes a file
        // name would.
        std::ofstream(temporary) << "after";
        return {};
    });
    EXPECT_EQ(problem, "");
    EXPECT_EQ(contents(), "after");
    EXPECT_EQ(entries(), 1u);
    std::filesystem::remove_all(folder);
}

namespace {

// A WebSocket opening handshake for `path` on 127.0.0.1:`port`, by hand: the
// first bytes the service answers (empty when it closed without a word).
std::string handshake(int port, const std::string &path)
{
    // Returns "no connection" if the connect fails. Otherwise it sends the upgrade request and
    // reads until the blank line that ends the headers, a close, a read error, or 10 s without
    // data.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return "no connection";
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: zel-render-tracking\r\n\r\n";
    EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    pollfd item = {fd, POLLIN, 0};
    // Each poll waits up to 10 s; the loop stops at the first "\r\n\r\n" so that only the headers
    // are returned.
    while (answer.find("\r\n\r\n") == std::string::npos && poll(&item, 1, 10000) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // 0 means the service closed the connection, and a negative value is an error; either one
        // ends the answer.
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

}  // namespace

TEST(FrameService, OnlyAConnectionToTheTokenInItsUrlIsServed)
{
    ctl::render::FrameService service;
    ASSERT_TRUE(service.ok());
    const std::string url = service.url();
    const std::string prefix = "ws://127.0.0.1:";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const size_t slash = url.find('/', prefix.size());
    // The port is the text between the prefix and the first '/' after it.
    const int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    const std::string path = url.substr(slash);
    // The path is compared by length only: a 32-character token and "/v6.json".
    EXPECT_EQ(path.size(), std::string("/0123456789abcdef0123456789abcdef/v6.json").size()) << path;
    // A second service's path must differ, so the token is not a fixed value.
    const std::string other = ctl::render::FrameService().url();
    EXPECT_NE(path, other.substr(other.find('/', prefix.size()))) << "the token is not random";

    // Another local process, guessing: refused, never the client.
    for (const std::string guess : {"/v6.json", "/", "/00000000000000000000000000000000/v6.json"}) {
        const std::string answer = handshake(port, guess);
        // "101" is the status of an accepted WebSocket upgrade, so it must be absent from each
        // answer to a guessed path.
        EXPECT_EQ(answer.find(" 101 "), std::string::npos) << guess << ": " << answer;
        EXPECT_FALSE(service.connected()) << guess;
        // With no accepted client, send reports failure.
        EXPECT_FALSE(service.send("frame")) << guess;
    }
    EXPECT_EQ(service.connections(), 0u);
    // The composition, given the URL, is served.
    EXPECT_NE(handshake(port, path).find(" 101 "), std::string::npos);
}
