// composition-ctl render end to end: real recordings (cut short) rendered
// through a real composition-app into movies, read back with FFmpeg's
// libraries.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zmq.h>

#include "RenderTelemetry.h"
#include "RunnerLinks.h"
#include "support/ChildProcess.h"
#include "support/MovieDecoder.h"

namespace {

namespace fs = std::filesystem;
using zel::test::ChildProcess;
using zel::test::DecodedMovie;
using zel::test::decodeMovie;

// Paths given by the build: the composition program, the ctl tool and the folder of recordings.
const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;
const std::string recordings = ZEL_LEAP_RECORDINGS;
// The movie writer's time base.
constexpr double kTick = 1.0 / 90000;

// The id and timestamp of one recording line; both stay 0 when the line lacks them.
struct Recorded {
    int64_t id = 0, timestamp = 0;
};

// Parses the line with json-c, reads the fields as 64-bit integers and releases the parsed object
// before returning.
Recorded readLine(const std::string &line)
{
    Recorded r;
    json_object *json = json_tokener_parse(line.c_str());
    json_object *value = nullptr;
    if (json_object_object_get_ex(json, "id", &value)) r.id = json_object_get_int64(value);
    if (json_object_object_get_ex(json, "timestamp", &value)) r.timestamp = json_object_get_int64(value);
    json_object_put(json);
    return r;
}

// Each test gets a new folder under /tmp and a runtime folder inside it. XDG_RUNTIME_DIR points
// there, so the render processes started by the test put their links there and leftovers() can
// find them.
struct Render : ::testing::Test {
    fs::path folder, runtimeDir;

    void SetUp() override
    {
        char pattern[] = "/tmp/zel-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // render keeps the composition's links under XDG_RUNTIME_DIR.
        runtimeDir = folder / "runtime";
        fs::create_directories(runtimeDir);
        // The last argument 1 overwrites any value the test process inherited.
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Gives the read-only "locked" folder write permission again, otherwise remove_all could
        // not delete what is inside it. Errors are ignored because most tests never create it.
        fs::permissions(folder / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    struct Result {
        int status;
        std::string out, err;
    };
    // Prepends the ctl path and "render". A child that has not exited within the given seconds
    // gives status -1, with the output captured so far.
    static Result run(std::vector<std::string> args, double seconds = 600)
    {
        args.insert(args.begin(), {ctl, "render"});
        ChildProcess child(args);
        if (!child.waitForExit(seconds)) return {-1, child.out(), child.err()};
        return {child.exitStatus(), child.out(), child.err()};
    }

    // The first count lines of a recording from the recordings folder; SIZE_MAX reads all of them.
    static std::vector<std::string> recordingLines(const std::string &name, size_t count = SIZE_MAX)
    {
        std::ifstream in(recordings + "/" + name);
        std::vector<std::string> lines;
        for (std::string line; lines.size() < count && std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Writes each line followed by a newline; an empty list gives an empty file.
    fs::path write(const std::string &name, const std::vector<std::string> &lines)
    {
        fs::path path = folder / name;
        std::ofstream out(path);
        for (const auto &line : lines) out << line << "\n";
        return path;
    }

    // What a render may leave besides its movie: a temporary movie beside
    // it, or the folder of the composition's links.
    std::vector<std::string> leftovers(const fs::path &movieFolder)
    {
        std::vector<std::string> found;
        // The runtime folder is searched to any depth for names that begin with "render-".
        for (const auto &entry : fs::recursive_directory_iterator(runtimeDir))
            if (entry.path().filename().string().rfind("render-", 0) == 0) found.push_back(entry.path());
        // The movie's folder may not exist (the "output folder missing" case), and
        // directory_iterator would throw on a missing path.
        if (fs::is_directory(movieFolder))
            for (const auto &entry : fs::directory_iterator(movieFolder))
                if (entry.path().filename().string().find(".render-") != std::string::npos)
                    found.push_back(entry.path());
        return found;
    }
};

// Equal only when both movies have the same number of frames and every pair has identical plane
// data; timing is not compared.
bool samePictures(const DecodedMovie &a, const DecodedMovie &b)
{
    if (a.frames.size() != b.frames.size()) return false;
    for (size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].planes != b.frames[i].planes) return false;
    return true;
}

TEST_F(Render, EveryFrameOnceAtItsRecordingTimeAndTheSameMovieEachTime)
{
    // The first 40 frames of the wave: a hand seen all along, so each frame
    // adds a dab and every canvas differs from the one before it.
    const std::vector<std::string> lines = recordingLines("wave.jsonl", 40);
    ASSERT_EQ(lines.size(), 40u);
    const fs::path recording = write("wave-40.jsonl", lines);
    std::vector<Recorded> recorded;
    for (const auto &line : lines) recorded.push_back(readLine(line));

    // Three renders of one recording: twice with the recorded times, and once at a fixed rate.
    const fs::path first = folder / "first.mov", second = folder / "second.mov", fixed = folder / "fixed.mov";
    Result result = run({recording, first, "--program", app});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("rendered 40/40 frames to " + first.string()), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(", 0 dropped"), std::string::npos) << result.out;
    // The child's standard error is not a terminal here, so it must stay empty.
    EXPECT_EQ(result.err, "") << "no progress bar when standard error is not a terminal";

    DecodedMovie movie = decodeMovie(first);
    ASSERT_EQ(movie.error, "");
    EXPECT_EQ(movie.codec, "h264");
    EXPECT_EQ(movie.width, 1024);
    EXPECT_EQ(movie.height, 768);
    ASSERT_EQ(movie.frames.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        // Recording timestamps are in microseconds; the frame must land within one tick of
        // 1/90,000 s of its offset from the first frame.
        const double expected = (recorded[i].timestamp - recorded[0].timestamp) / 1e6;
        EXPECT_NEAR(movie.frames[i].seconds(movie.timeBase), expected, kTick + 1e-9) << "frame " << i;
        // A canvas taken before its frame was painted would repeat the one before.
        if (i > 0) {
            EXPECT_TRUE(movie.frames[i].planes != movie.frames[i - 1].planes)
                << "frame " << i << " repeats the one before";
        }
    }

    // Again: the same pictures.
    result = run({recording, second, "--program", app});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedMovie again = decodeMovie(second);
    ASSERT_EQ(again.error, "");
    // samePictures compares only the pictures; the times were checked above.
    EXPECT_TRUE(samePictures(movie, again));

    // At a fixed rate: frame i at i/30 s, with the same pictures.
    result = run({recording, fixed, "--fps", "30", "--program", app});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedMovie thirty = decodeMovie(fixed);
    ASSERT_EQ(thirty.error, "");
    ASSERT_EQ(thirty.frames.size(), recorded.size());
    for (size_t i = 0; i < thirty.frames.size(); ++i)
        EXPECT_NEAR(thirty.frames[i].seconds(thirty.timeBase), i / 30.0, kTick + 1e-9) << "frame " << i;
    EXPECT_TRUE(samePictures(movie, thirty));

    // Looks for temporary movies beside the output and for link folders in the runtime folder.
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

TEST_F(Render, FramesThatChangeNothingStillCountOnce)
{
    // Ten frames with a hand, five without (nothing is painted), five with
    // the hand again; 9 ms apart after the first ten.
    std::vector<std::string> lines = recordingLines("wave.jsonl", 15);
    ASSERT_EQ(lines.size(), 15u);
    // The tenth frame's id and time are the base that the added frames count up from.
    Recorded last = readLine(lines[9]);
    // The first ten frames are kept as recorded.
    std::vector<std::string> cut(lines.begin(), lines.begin() + 10);
    std::vector<int64_t> times;
    for (const auto &line : cut) times.push_back(readLine(line).timestamp);
    for (int i = 0; i < 5; ++i) {
        last.id += 1;
        // Each added frame is 9000 µs (9 ms) after the one before.
        last.timestamp += 9000;
        cut.push_back("{\"id\":" + std::to_string(last.id) + ",\"timestamp\":" + std::to_string(last.timestamp) +
                      ",\"hands\":[],\"pointables\":[],\"interactionBox\":{\"center\":[0,200,0],\"size\":[235.247,"
                      "235.247,147.751]}}");
        times.push_back(last.timestamp);
    }
    // Frames 10 to 14 of the recording, with the hand, get new ids and times that continue the
    // sequence.
    for (int i = 10; i < 15; ++i) {
        json_object *json = json_tokener_parse(lines[i].c_str());
        last.id += 1;
        last.timestamp += 9000;
        // Adding a key that already exists replaces its value.
        json_object_object_add(json, "id", json_object_new_int64(last.id));
        json_object_object_add(json, "timestamp", json_object_new_int64(last.timestamp));
        // The plain form keeps the frame on a single line, as the recording format needs.
        cut.push_back(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
        json_object_put(json);
        times.push_back(last.timestamp);
    }
    const fs::path movie = folder / "still.mov";
    Result result = run({write("still.jsonl", cut), movie, "--program", app});
    ASSERT_EQ(result.status, 0) << result.err;
    DecodedMovie decoded = decodeMovie(movie);
    ASSERT_EQ(decoded.error, "");
    // All 20 frames must be in the movie, the five that paint nothing included, each at its own
    // time.
    ASSERT_EQ(decoded.frames.size(), 20u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(decoded.frames[i].seconds(decoded.timeBase), (times[i] - times[0]) / 1e6, kTick + 1e-9)
            << "frame " << i;
}

TEST_F(Render, FailuresSayWhyAndLeaveNoFileAtTheNamedPath)
{
    const fs::path good = write("good.jsonl", recordingLines("wave.jsonl", 3));
    const fs::path garbage = write("garbage.jsonl", {"this is not a recording"});
    const fs::path noId = write("no-id.jsonl", {"{\"timestamp\":1,\"hands\":[]}"});
    const fs::path empty = write("empty.jsonl", {});
    fs::create_directories(folder / "a-folder.mov");
    fs::create_directories(folder / "locked");
    // With only read and search permission, a non-root user cannot create the movie in this
    // folder.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const fs::path existing = folder / "existing.mov";

    struct Case {
        const char *what;
        std::vector<std::string> args;
        fs::path output;
        std::string message;
    };
    // args[0] is the recording; the output path is put in as the second argument and any options
    // follow it.
    std::vector<Case> cases = {
        {"missing recording", {(folder / "missing.jsonl").string()}, folder / "a.mov", "cannot read the recording"},
        {"a folder as recording", {folder.string()}, folder / "a.mov", "cannot read the recording"},
        {"garbage recording", {garbage}, folder / "a.mov", "line 1 of " + garbage.string() + " is not a JSON object"},
        {"lines without frame ids", {noId}, folder / "a.mov", "is not a tracking frame (it has no numeric \"id\")"},
        {"empty recording", {empty}, folder / "a.mov", "has no frames"},
        {"output folder missing", {good}, folder / "missing" / "a.mov", "No such file or directory"},
        {"output not writable (procfs)", {good}, "/proc/zel-render-test.mov", "cannot write the movie"},
        {"output a folder", {good}, folder / "a-folder.mov", "it is a folder"},
        {"rate of 0", {good, "--fps", "0"}, folder / "a.mov", "--fps needs"},
        {"program that does not start", {good, "--program", "/bin/false"}, folder / "a.mov",
         "the composition (/bin/false) ended with status 1 before it started"},
        {"program that does not start, over a file", {good, "--program", "/bin/false"}, existing,
         "ended with status 1"},
        {"program missing", {good, "--program", (folder / "no-such-program").string()}, folder / "a.mov",
         "cannot start"},
    };
    // Root writes in a folder without write permission: that case only as
    // another user.
    if (geteuid() != 0)
        cases.push_back({"output folder not writable", {good}, folder / "locked" / "a.mov", "Permission denied"});

    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the "existing" case has a file at the output path beforehand, and it must survive
        // the failure.
        const bool existed = c.output == existing;
        if (existed) std::ofstream(existing) << "an older movie";
        std::vector<std::string> args = {c.args[0], c.output.string()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        // A 120 s limit, so a case that hangs fails the test instead of blocking it.
        Result result = run(args, 120);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("composition-ctl: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (existed) {
            std::ifstream in(existing);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "an older movie") << "the file at the named path is untouched";
        } else if (c.output != folder / "a-folder.mov") {
            EXPECT_FALSE(fs::exists(c.output));
        }
        // Temporary files are looked for beside each case's own output path.
        EXPECT_EQ(leftovers(c.output.parent_path()), std::vector<std::string>{});
    }
}

TEST_F(Render, AnInterruptKeepsAPlayableMovieOfTheFramesDone)
{
    // The whole grab recording, 374 frames, long enough to interrupt partway through.
    const std::vector<std::string> lines = recordingLines("grab.jsonl");
    ASSERT_EQ(lines.size(), 374u);
    const fs::path recording = write("grab.jsonl", lines);
    const fs::path movie = folder / "grab.mov";
    ChildProcess child({ctl, "render", recording, movie, "--program", app});
    // Midway: once the composition has taken 30 frames, as its own telemetry
    // says (its links are in render's folder under XDG_RUNTIME_DIR).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    std::string telemetry;
    // Waits for the composition's telemetry socket file in the runtime folder. The wait ends early
    // if render exits or the 300 s deadline passes.
    while (telemetry.empty() && std::chrono::steady_clock::now() < deadline && !child.waitForExit(0)) {
        for (const auto &entry : fs::recursive_directory_iterator(runtimeDir))
            if (entry.path().filename() == "telemetry") telemetry = "ipc://" + entry.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(telemetry.empty()) << child.err();
    void *context = zmq_ctx_new();
    std::string problem;
    void *subscriber = ctl::subscribeTelemetry(context, telemetry, &problem);
    ASSERT_NE(subscriber, nullptr) << problem;
    size_t arrived = 0;
    while (arrived < 30 && std::chrono::steady_clock::now() < deadline && !child.waitForExit(0)) {
        zmq_pollitem_t item = {subscriber, 0, ZMQ_POLLIN, 0};
        // A 50 ms poll keeps the checks on the deadline and on the child's exit going while no
        // message comes.
        if (zmq_poll(&item, 1, 50) <= 0) continue;
        std::vector<ctl::Frame> message = ctl::receiveMessage(subscriber);
        // Counts only the updates on the port where frames arrive, one for each frame the
        // composition takes.
        if (message.size() > 1 && message[0].asInt() == ctl::OutputPortUpdated &&
            message[1].text() == ctl::render::kReceivedFramePort)
            ++arrived;
    }
    zmq_close(subscriber);
    // The socket is closed first, because terminating a ZeroMQ context waits for its open sockets.
    zmq_ctx_term(context);
    ASSERT_EQ(arrived, 30u) << child.err();
    child.signal(SIGINT);
    ASSERT_TRUE(child.waitForExit(120));
    // The exit status is 128 plus the signal number, as a shell reports a process ended by a
    // signal.
    EXPECT_EQ(child.exitStatus(), 128 + SIGINT) << child.err();

    DecodedMovie decoded = decodeMovie(movie);
    ASSERT_EQ(decoded.error, "");
    EXPECT_GT(decoded.frames.size(), 0u);
    // Some frames were written, but fewer than the recording has, so the render really stopped
    // early.
    EXPECT_LT(decoded.frames.size(), lines.size());
    EXPECT_NE(child.out().find("interrupted: rendered " + std::to_string(decoded.frames.size()) + "/374 frames"),
              std::string::npos)
        << child.out();
    // The frames done are the recording's first ones, at their times.
    const int64_t start = readLine(lines[0]).timestamp;
    // Frame i is recording line i, at its offset from the first timestamp.
    for (size_t i = 0; i < decoded.frames.size(); ++i)
        EXPECT_NEAR(decoded.frames[i].seconds(decoded.timeBase), (readLine(lines[i]).timestamp - start) / 1e6,
                    kTick + 1e-9)
            << "frame " << i;
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

// Runs render on a pseudo-terminal: what it showed there, and its status.
std::pair<std::string, int> runOnTerminal(std::vector<std::string> args)
{
    // execv needs a null-terminated array of mutable char pointers; the strings in args stay alive
    // until the exec.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int terminal = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 20;
    // The child gets a 100×20 pseudo-terminal as its standard streams, so render sees a terminal
    // and can draw its bar.
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        // argv[0] must be a path because execv does not search PATH. 127 reports a failed exec.
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the program has ended
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    // The status is -1 when the program did not exit normally, such as after being killed by a
    // signal.
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(Render, AProgressBarOnATerminalUnlessQuiet)
{
    const fs::path recording = write("wave-10.jsonl", recordingLines("wave.jsonl", 10));
    auto [shown, status] = runOnTerminal({ctl, "render", recording, folder / "bar.mov", "--program", app});
    EXPECT_EQ(status, 0) << shown;
    // The bar is redrawn in place after a carriage return, so "\r[" shows that it was drawn.
    EXPECT_NE(shown.find("\r["), std::string::npos) << shown;
    EXPECT_NE(shown.find("]  10/10 frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" frames/s  0:00 left"), std::string::npos) << shown;

    auto [quiet, quietStatus] =
        runOnTerminal({ctl, "render", recording, folder / "quiet.mov", "--quiet", "--program", app});
    EXPECT_EQ(quietStatus, 0) << quiet;
    // --quiet hides the bar but not the final summary line.
    EXPECT_EQ(quiet.find("\r["), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("rendered 10/10 frames"), std::string::npos) << quiet;
}

}  // namespace

TEST_F(Render, TheTerminalClosingOrCtrlBackslashEndTheRenderLeavingNothingTemporary)
{
    const fs::path recording = write("grab.jsonl", recordingLines("grab.jsonl"));
    // Each signal is tested in turn on a new render of the same recording.
    for (int number : {SIGHUP, SIGQUIT}) {
        const fs::path movie = folder / "grab.mov";
        // No core file from a SIGQUIT that is not caught.
        ChildProcess child({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" render \"$1\" \"$2\" --program \"$3\"", std::string(ZEL_CTL_PATH),
                            recording.string(), movie.string(), app});
        // Once the composition's links exist, it is running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool linked = false;
        // The telemetry file shows that the composition was started. Until then the signal could
        // end render before it had anything to clean up.
        while (!linked && std::chrono::steady_clock::now() < deadline && !child.waitForExit(0)) {
            for (const auto &entry : fs::recursive_directory_iterator(runtimeDir))
                linked |= entry.path().filename() == "telemetry";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(linked) << child.err();
        child.signal(number);
        ASSERT_TRUE(child.waitForExit(120));
        EXPECT_EQ(child.exitStatus(), 128 + number) << strsignal(number) << ": " << child.err();
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{}) << strsignal(number);
        std::error_code ignored;
        // Removes the movie so the next signal's run starts without it.
        fs::remove(movie, ignored);
    }
}

TEST_F(Render, AnInterruptWhileTheCompositionHangsEndsItWithinSeconds)
{
    // A program that never answers nor sends telemetry: the interrupt is not
    // held up by render's long waits for answers; the program is killed.
    const fs::path recording = write("grab.jsonl", recordingLines("grab.jsonl", 5));
    const fs::path hanging = folder / "hanging.sh";
    std::ofstream(hanging) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(hanging, fs::perms::owner_all);
    ChildProcess child({std::string(ZEL_CTL_PATH), "render", recording.string(), (folder / "out.mov").string(),
                        "--program", hanging.string()});
    bool started = false;
    // Up to 2000 checks 10 ms apart, about 20 s, for the composition's log, which shows it was
    // started.
    for (int i = 0; i < 2000 && !started && !child.waitForExit(0); ++i) {
        for (const auto &entry : fs::recursive_directory_iterator(runtimeDir))
            started |= entry.path().filename() == "composition-app.log";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started) << child.err();
    child.signal(SIGINT);
    ASSERT_TRUE(child.waitForExit(20)) << "render did not end within 20 s of the interrupt";
    EXPECT_EQ(child.exitStatus(), 128 + SIGINT) << child.err();
    // render must report that it killed the composition after waiting 7 s for it to stop.
    EXPECT_NE(child.err().find("the composition did not stop within 7 s of the interrupt; it was ended (killed)"),
              std::string::npos)
        << child.err();
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

TEST_F(Render, LaunchAndRenderTrustOnlyAPrivateFolderOfTheirOwnForTheLinks)
{
    // The folder is where another user could have made it first (under /tmp
    // when XDG_RUNTIME_DIR is unset); a program that cannot be started ends
    // each command just after the folder is checked.
    const fs::path links = runtimeDir / ("composition-ctl-" + std::to_string(getuid()));
    const fs::path recording = write("grab.jsonl", recordingLines("grab.jsonl", 5));
    const fs::path elsewhere = folder / "elsewhere";
    const struct {
        const char *what;
        std::function<void()> make;
        const char *says;
        // true when the folder is accepted after its mode is set to 0700; the command then fails
        // only at starting the program.
        bool fixed;  // the folder is kept, now of mode 0700
    } setups[] = {
        {"open to all", [&] { fs::create_directory(links); fs::permissions(links, fs::perms::all); },
         "cannot start '/nonexistent/program'", true},
        {"a symbolic link", [&] { fs::create_directory(elsewhere); fs::create_directory_symlink(elsewhere, links); },
         "is not a folder of this user's (a symbolic link); remove it, or set XDG_RUNTIME_DIR to a private folder",
         false},
        {"a file", [&] { std::ofstream(links) << "x"; }, "is not a folder of this user's (not a folder)", false},
    };
    const std::vector<std::vector<std::string>> commands = {
        {std::string(ZEL_CTL_PATH), "launch", "--program", "/nonexistent/program"},
        {std::string(ZEL_CTL_PATH), "render", recording.string(), (folder / "out.mov").string(), "--program",
         "/nonexistent/program"},
    };
    for (const auto &setup : setups) {
        for (const auto &command : commands) {
            std::error_code ignored;
            // The folder and the link target are rebuilt before each command, so one command's
            // changes cannot affect the next.
            fs::remove_all(links, ignored);
            fs::remove_all(elsewhere, ignored);
            setup.make();
            ChildProcess child(command);
            ASSERT_TRUE(child.waitForExit(60)) << setup.what;
            EXPECT_EQ(child.exitStatus(), 1) << setup.what << ", " << command[1] << ": " << child.err();
            EXPECT_NE(child.err().find(setup.says), std::string::npos) << setup.what << ", " << command[1] << ": " << child.err();
            if (setup.fixed) {
                struct stat found = {};
                // lstat does not follow a symbolic link, so this checks the folder itself.
                ASSERT_EQ(lstat(links.c_str(), &found), 0);
                EXPECT_TRUE(S_ISDIR(found.st_mode));
                // 07777 keeps only the permission bits, along with the setuid, setgid and sticky
                // bits.
                EXPECT_EQ(found.st_mode & 07777, 0700u) << setup.what << ", " << command[1];
            } else if (setup.what == std::string("a symbolic link")) {
                // A refused link must leave its target empty, so nothing was created through it.
                EXPECT_TRUE(fs::is_empty(elsewhere)) << command[1] << " used the folder the link points to";
            }
        }
    }
}
