// The composition's graph from outside: control request 1001 answered by
// composition-app running the painting (headless, painting a looped replay),
// and `composition-ctl graph FILE` drawing it, or failing cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zmq.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "composition/PaintingDescription.h"
#include "engine/GraphPicture.h"
#include "links/RunningFixture.h"

using namespace links;
namespace fs = std::filesystem;

namespace {

const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;
const std::string recordings = ZEL_LEAP_RECORDINGS;
constexpr int graphRequest = 1001;
const std::string renderNode = "zel_layer_render_image__RenderLayersToImage";

std::string paintingGraph() { return zel::engine::graphPicture(zel::composition::paintingDescription()); }

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t occurrences(const std::string &text, const std::string &word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

std::set<std::string> filesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs composition-ctl with `args`, with PATH replaced when `path` is given.
Result runCtl(std::vector<std::string> args, const std::optional<std::string> &path = std::nullopt)
{
    args.insert(args.begin(), ctl);
    std::optional<std::vector<std::string>> environment;
    if (path) environment = zel::test::environmentWith({"PATH"}, {"PATH=" + *path});
    zel::test::ChildProcess child(args, false, environment);
    if (!child.waitForExit(60)) return {-1, child.out(), child.err()};
    return {child.exitStatus(), child.out(), child.err()};
}

FixtureOptions painting()
{
    FixtureOptions options;
    options.program = app;
    options.environment = {{"ZEL_HAND_TRACKING", "replay:" + recordings + "/wave.jsonl,loop,fast"}, {"DISPLAY", ""}};
    return options;
}

class GraphCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new RunningFixture(painting()); }
    static void TearDownTestSuite()
    {
        run_->ask(0, {intFrame(-1)});
        run_->process().waitForExit(20);
        delete run_;
        run_ = nullptr;
    }
    // The painting is painting frames meanwhile.
    void SetUp() override
    {
        ASSERT_TRUE(run_->waitFor(2, renderNode, 0, 120)) << run_->process().err();
    }

    std::vector<std::string> links() const
    {
        return {"--control", run_->controlAddress(), "--telemetry", run_->telemetryAddress()};
    }
    Result graph(const std::string &file, const std::optional<std::string> &path = std::nullopt) const
    {
        std::vector<std::string> args = {"graph", file};
        for (const std::string &a : links()) args.push_back(a);
        return runCtl(args, path);
    }

    static RunningFixture *run_;
    zel::test::TemporaryFolder folder_{"zel-graph"};
};

RunningFixture *GraphCommand::run_ = nullptr;

}  // namespace

TEST_F(GraphCommand, Request1001AnswersTheDescriptionsGraphWhileThePaintingRuns)
{
    const std::string expected = paintingGraph();
    for (int i = 0; i < 20; ++i) {
        // Each request between two painted frames.
        ASSERT_TRUE(run_->waitFor(2, renderNode, run_->telemetryCount(), 60)) << "the painting stopped painting";
        // Parts nobody asked for are dropped, not read as the next request.
        Frames reply = run_->ask(graphRequest, i % 2 ? Frames{textFrame("extra")} : Frames{});
        ASSERT_EQ(reply.size(), 1u) << "request " << i;
        ASSERT_FALSE(reply[0].empty());
        EXPECT_EQ(reply[0].back(), '\0');
        EXPECT_EQ(textOf(reply[0]), expected) << "request " << i;
    }
    // The link goes on answering the runner's own requests.
    Frames end = run_->ask(6, {textFrame("zel_math_scale_ZelReal__Scale3__runtime__end_event")});
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(textOf(end[0]), "80");
    EXPECT_TRUE(run_->alive());
}

TEST_F(GraphCommand, WritesTheGraphAsDotSvgOrPng)
{
    const fs::path folder = folder_.path();
    const Result dot = graph((folder / "painting.dot").string());
    EXPECT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(slurp(folder / "painting.dot"), paintingGraph());

    const Result svg = graph((folder / "painting.svg").string());
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.out, "saved " + (folder / "painting.svg").string() + "\n");
    const std::string picture = slurp(folder / "painting.svg");
    EXPECT_NE(picture.find("<svg"), std::string::npos) << picture.substr(0, 200);
    EXPECT_EQ(occurrences(picture, "class=\"node\""), 33u);
    EXPECT_EQ(occurrences(picture, "class=\"edge\""), 41u);
    EXPECT_NE(picture.find("Render Layers to Image"), std::string::npos);

    const Result png = graph((folder / "Painting.PNG").string());
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(slurp(folder / "Painting.PNG").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Complete files under their own names only, readable like any new file.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"painting.dot", "painting.svg", "Painting.PNG"}));
    struct stat status = {};
    ASSERT_EQ(stat((folder / "painting.svg").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "the picture kept the temporary file's private mode";
}

TEST_F(GraphCommand, FailuresSayWhyAndLeaveNoFileBehind)
{
    const fs::path folder = folder_.path();
    // A dot that writes part of a picture, complains and fails.
    const fs::path failingDot = folder / "failing";
    fs::create_directories(failingDot);
    std::ofstream(failingDot / "dot") << "#!/bin/sh\nprintf '<svg half' \necho 'Error: <stdin>: syntax error in line 7' >&2\n"
                                         "exit 1\n";
    fs::permissions(failingDot / "dot", fs::perms::owner_all);
    const fs::path noDot = folder / "empty";
    fs::create_directories(noDot);
    const fs::path out = folder / "out";
    fs::create_directories(out);

    struct Case {
        const char *what;
        std::string file;
        std::optional<std::string> path;
        std::string message;
    } cases[] = {
        {"dot fails", (out / "graph.svg").string(), failingDot.string(),
         "Graphviz's dot failed (ended with status 1):\nError: <stdin>: syntax error in line 7"},
        {"no dot", (out / "graph.png").string(), noDot.string(), "cannot run Graphviz's dot: No such file or directory"},
        {"no such folder", (folder / "missing" / "graph.svg").string(), std::nullopt, "cannot write '"},
        {"unknown format", (out / "graph.jpg").string(), std::nullopt, "does not end in .svg, .png or .dot"},
    };
    for (const Case &c : cases) {
        const Result result = graph(c.file, c.path);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_TRUE(filesIn(out).empty()) << c.what << ": something was left in the folder";
    }

    // A picture that was there stays as it was when a new one fails.
    std::ofstream(out / "kept.svg") << "the old picture";
    EXPECT_EQ(graph((out / "kept.svg").string(), failingDot.string()).status, 1);
    EXPECT_EQ(slurp(out / "kept.svg"), "the old picture");
    EXPECT_EQ(filesIn(out), std::set<std::string>{"kept.svg"});
}

TEST(GraphCommandWithoutPainting, SaysWhenNobodyAnswersOrTheGraphIsNotSupported)
{
    zel::test::TemporaryFolder folder("zel-graph");
    const std::string file = folder.path() + "/graph.svg";

    const std::string nowhere = folder.ipc("nobody");
    Result silent = runCtl({"graph", file, "--control", nowhere, "--telemetry", nowhere, "--wait", "0.3"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("did not answer within 0.3 s"), std::string::npos) << silent.err;

    // A composition that answers the request with an empty text does not support it.
    const std::string address = folder.ipc("old");
    void *context = zmq_ctx_new();
    void *replier = zmq_socket(context, ZMQ_REP);
    ASSERT_EQ(zmq_bind(replier, address.c_str()), 0);
    int asked = -1;
    std::thread answer([&] {
        Frames request = receiveAll(replier);
        asked = request.empty() ? -1 : intOf(request[0]);
        zel::test::sendAll(replier, {intFrame(asked), std::string()});
    });
    Result unsupported = runCtl({"graph", file, "--control", address, "--telemetry", address});
    answer.join();
    zmq_close(replier);
    zmq_ctx_term(context);
    EXPECT_EQ(asked, graphRequest);
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_NE(unsupported.err.find("cannot describe its graph (request 1001 is not supported"), std::string::npos)
        << unsupported.err;
    EXPECT_FALSE(fs::exists(file));
}
