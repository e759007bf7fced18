// The composition's graph from outside: control request 1001 answered by
// composition-app running the painting (headless, painting a looped replay),
// and `composition-ctl graph FILE` drawing it, or failing cleanly.
#include <graphviz/cgraph.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zmq.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "composition/PaintingDescription.h"
#include "engine/GraphPicture.h"
#include "engine/GraphvizRead.h"
#include "engine/Identifiers.h"
#include "links/RunningFixture.h"

using namespace links;
namespace fs = std::filesystem;

namespace {

const std::string app = ZEL_APP_PATH;
const std::string ctl = ZEL_CTL_PATH;
const std::string recordings = ZEL_LEAP_RECORDINGS;
constexpr int graphRequest = 1001;
const std::string renderNode = "zel_layer_render_image__RenderLayersToImage";

// Expected DOT text for the painting; each graph reply and each .dot file written by the tool must
// equal it byte for byte.
std::string paintingGraph() { return zel::engine::graphPicture(zel::composition::paintingDescription()); }

std::string slurp(const fs::path &path)
{
    // Binary mode keeps the bytes unchanged, which the PNG signature check needs. A missing file
    // opens a failed stream and yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t occurrences(const std::string &text, const std::string &word)
{
    size_t count = 0;
    // Searching resumes after the whole match, so overlapping matches are not counted; for
    // example, "aaa" contains "aa" once.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

std::set<std::string> filesIn(const fs::path &folder)
{
    std::set<std::string> names;
    // Only bare file names are kept, so tests can compare folder contents as plain sets of names.
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

struct Result {
    // The value stays -1 when the tool did not exit in time or the socket could not be bound,
    // which keeps those cases apart from any real exit status.
    int status = -1;
    std::string out, err;
};

// Runs composition-ctl with `args`, with PATH replaced when `path` is given.
Result runCtl(std::vector<std::string> args, const std::optional<std::string> &path = std::nullopt)
{
    args.insert(args.begin(), ctl);
    std::optional<std::vector<std::string>> environment;
    // Only the failure cases pass a path, pointing the tool at a folder that holds either a
    // scripted dot or no dot at all.
    if (path) environment = zel::test::environmentWith({"PATH"}, {"PATH=" + *path});
    zel::test::ChildProcess child(args, false, environment);
    // A tool still running after 60 s is reported with status -1 instead of blocking the test.
    if (!child.waitForExit(60)) return {-1, child.out(), child.err()};
    return {child.exitStatus(), child.out(), child.err()};
}

// Runs composition-ctl with `args` against a stand-in composition at
// `address` that answers one control request with the text `reply`;
// `asked` is the code of the request it received.
Result answeredBy(const std::string &address, const std::string &reply, int &asked, std::vector<std::string> args)
{
    void *context = zmq_ctx_new();
    void *replier = zmq_socket(context, ZMQ_REP);
    const int timeout = 60000;  // a composition-ctl that never asks does not hold the test for ever
    zmq_setsockopt(replier, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
    // On a bind failure no thread has been started, so nothing waits on the socket, and the
    // default Result's -1 status fails the caller's checks.
    if (zmq_bind(replier, address.c_str()) != 0) {
        ADD_FAILURE() << "cannot bind " << address;
        return {};
    }
    // Reset before the thread starts, so a request that arrives with no frames leaves -1.
    asked = -1;
    // The answer runs on its own thread because runCtl blocks until the tool exits, and the tool
    // is waiting for this answer.
    std::thread answer([&] {
        Frames request = receiveAll(replier);
        asked = request.empty() ? -1 : intOf(request[0]);
        // The reply echoes the request code and then the text. An empty reply is sent as an empty
        // frame rather than a text frame, and the tool reads that as the request being
        // unsupported.
        zel::test::sendAll(replier, {intFrame(asked), reply.empty() ? std::string() : textFrame(reply)});
    });
    Result result = runCtl(std::move(args));
    // The thread must be joined before the socket is closed because it still uses the socket.
    answer.join();
    zmq_close(replier);
    zmq_ctx_term(context);
    return result;
}

FixtureOptions painting()
{
    FixtureOptions options;
    options.program = app;
    // The looped replay keeps frames and telemetry coming for the whole suite, and the empty
    // DISPLAY keeps the app headless.
    options.environment = {{"ZEL_HAND_TRACKING", "replay:" + recordings + "/wave.jsonl,loop,fast"}, {"DISPLAY", ""}};
    return options;
}

class GraphCommand : public ::testing::Test {
protected:
    // A single app instance is started once and shared by every test in the suite, so only
    // TearDownTestSuite stops it.
    static void SetUpTestSuite() { run_ = new RunningFixture(painting()); }
    static void TearDownTestSuite()
    {
        // A last control request is sent, and the process is given up to 20 s to exit before the
        // fixture is deleted.
        run_->ask(0, {intFrame(-1)});
        run_->process().waitForExit(20);
        delete run_;
        run_ = nullptr;
    }
    // The painting is painting frames meanwhile.
    void SetUp() override
    {
        // Each test starts only once the render node has appeared in telemetry. If it never
        // appears, the app's stderr is printed.
        ASSERT_TRUE(run_->waitFor(2, renderNode, 0, 120)) << run_->process().err();
    }

    std::vector<std::string> links() const
    {
        // Every tool run gets the shared app's control and telemetry addresses.
        return {"--control", run_->controlAddress(), "--telemetry", run_->telemetryAddress()};
    }
    Result graph(const std::string &file, const std::optional<std::string> &path = std::nullopt,
                 const std::vector<std::string> &options = {}) const
    {
        // Extra options go after the file name and before the connection arguments.
        std::vector<std::string> args = {"graph", file};
        for (const std::string &a : options) args.push_back(a);
        for (const std::string &a : links()) args.push_back(a);
        return runCtl(args, path);
    }

    static RunningFixture *run_;
    // This is a member, so the object gtest makes for each test creates its own folder.
    zel::test::TemporaryFolder folder_{"zel-graph"};
};

// The static pointer stays null until SetUpTestSuite runs.
RunningFixture *GraphCommand::run_ = nullptr;

}  // namespace

TEST_F(GraphCommand, Request1001AnswersTheDescriptionsGraphWhileThePaintingRuns)
{
    // Computed once; each of the twenty replies must match it.
    const std::string expected = paintingGraph();
    // Odd values of i add an unrequested "extra" frame, so requests alternate with and without it.
    for (int i = 0; i < 20; ++i) {
        // Each request between two painted frames.
        ASSERT_TRUE(run_->waitFor(2, renderNode, run_->telemetryCount(), 60)) << "the painting stopped painting";
        // Parts nobody asked for are dropped, not read as the next request.
        Frames reply = run_->ask(graphRequest, i % 2 ? Frames{textFrame("extra")} : Frames{});
        // The reply must be one frame whose last byte is NUL, and textOf of that frame must equal
        // the expected graph.
        ASSERT_EQ(reply.size(), 1u) << "request " << i;
        ASSERT_FALSE(reply[0].empty());
        EXPECT_EQ(reply[0].back(), '\0');
        EXPECT_EQ(textOf(reply[0]), expected) << "request " << i;
    }
    // The link goes on answering the runner's own requests.
    Frames end = run_->ask(6, {textFrame("zel_math_scale_ZelReal__Scale3__runtime__end_event")});
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(textOf(end[0]), "80");
    // After the graph requests and request 6, the app must still be running.
    EXPECT_TRUE(run_->alive());
}

TEST_F(GraphCommand, WritesTheGraphAsDotSvgOrPng)
{
    const fs::path folder = folder_.path();
    // A .dot target receives exactly the DOT text, with no rendering.
    const Result dot = graph((folder / "painting.dot").string());
    EXPECT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(slurp(folder / "painting.dot"), paintingGraph());

    const Result svg = graph((folder / "painting.svg").string());
    EXPECT_EQ(svg.status, 0) << svg.err;
    // The tool reports the written path on stdout, followed by a newline.
    EXPECT_EQ(svg.out, "saved " + (folder / "painting.svg").string() + "\n");
    const std::string picture = slurp(folder / "painting.svg");
    EXPECT_NE(picture.find("<svg"), std::string::npos) << picture.substr(0, 200);
    // Graphviz marks each drawn node and edge with a class attribute, so counting these gives the
    // 33 nodes and 41 edges the live test also expects.
    EXPECT_EQ(occurrences(picture, "class=\"node\""), 33u);
    EXPECT_EQ(occurrences(picture, "class=\"edge\""), 41u);
    EXPECT_NE(picture.find("Render Layers to Image"), std::string::npos);

    // The upper-case name checks that the extension is matched regardless of case.
    const Result png = graph((folder / "Painting.PNG").string());
    EXPECT_EQ(png.status, 0) << png.err;
    // The first eight bytes must be the PNG signature.
    EXPECT_EQ(slurp(folder / "Painting.PNG").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Complete files under their own names only, readable like any new file.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"painting.dot", "painting.svg", "Painting.PNG"}));
    struct stat status = {};
    ASSERT_EQ(stat((folder / "painting.svg").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "the picture kept the temporary file's private mode";
}

TEST_F(GraphCommand, LiveColoursNodesThatRanAndLabelsCablesWithTheEventsThatCrossedThem)
{
    const fs::path file = fs::path(folder_.path()) / "live.dot";
    // --live 2 watches telemetry for 2 s before drawing, which the legend must mention as "over 2
    // s".
    std::vector<std::string> args = {"graph", file.string(), "--live", "2"};
    for (const std::string &a : links()) args.push_back(a);
    const Result live = runCtl(args);
    ASSERT_EQ(live.status, 0) << live.err;

    const std::string text = slurp(file);
    // The text is parsed with Graphviz so attributes can be read per node and per edge instead of
    // being matched as text.
    Agraph_t *graph = zel::engine::readDotText(text.c_str());
    ASSERT_NE(graph, nullptr) << text.substr(0, 300);
    EXPECT_EQ(agnnodes(graph), 33);
    EXPECT_EQ(agnedges(graph), 41);
    // The graph label holds the legend, a table whose cells carry BGCOLOR attributes that are
    // searched below.
    const std::string legend = agget(graph, const_cast<char *>("label"));
    EXPECT_NE(legend.find("mean time per execution over 2 s"), std::string::npos) << legend;
    EXPECT_NE(legend.find("not run"), std::string::npos);
    EXPECT_NE(legend.find("event only"), std::string::npos) << "the kinds of cable are still explained";

    // While the looped replay runs, every node the frames reach runs; the
    // nodes only the start event reaches, the list builder and the trigger
    // nodes (which fire rather than run) do not.
    const zel::engine::Description &painting = zel::composition::paintingDescription();
    // The next assert confirms that index 3 is the receivedFrame trigger, so a reordering fails
    // there rather than in the colour checks.
    const zel::engine::TriggerSpec &frames = painting.triggers[3];
    ASSERT_STREQ(frames.port.port, "receivedFrame");
    std::map<std::string, bool> reached;  // node identifier -> run by frames
    // A node counts as reached when its claimIndex is among the trigger's claims and it is not the
    // frame source itself.
    for (const zel::engine::NodeSpec &node : painting.nodes)
        reached[zel::engine::nodeIdentifier(node.nodeClass->key, node.name)] =
            std::string(node.name) != frames.port.node &&
            std::find(frames.claims.begin(), frames.claims.end(), node.claimIndex) != frames.claims.end();
    // The frame source is kept apart: it fires rather than runs, yet its outgoing cables must
    // still carry events.
    std::string frameSource;
    for (const zel::engine::NodeSpec &node : painting.nodes)
        if (std::string(node.name) == frames.port.node) frameSource = zel::engine::nodeIdentifier(node.nodeClass->key, node.name);
    // The first unreached node's fill becomes the reference colour. Every other unreached node
    // must share it, and the legend's "not run" cell must carry it.
    std::string notRun;
    for (const auto &[identifier, byFrames] : reached)
        if (!byFrames) {
            Agnode_t *node = agnode(graph, const_cast<char *>(identifier.c_str()), 0);
            ASSERT_NE(node, nullptr) << identifier;
            const std::string fill = agget(node, const_cast<char *>("fillcolor"));
            if (notRun.empty()) notRun = fill;
            EXPECT_EQ(fill, notRun) << identifier;
        }
    EXPECT_NE(legend.find("BGCOLOR=\"" + notRun + "\">not run<"), std::string::npos) << notRun;
    // Each reached node needs a fill other than the not-run colour, and that fill must appear in
    // some legend cell.
    for (const auto &[identifier, byFrames] : reached)
        if (byFrames) {
            Agnode_t *node = agnode(graph, const_cast<char *>(identifier.c_str()), 0);
            ASSERT_NE(node, nullptr) << identifier;
            const std::string fill = agget(node, const_cast<char *>("fillcolor"));
            EXPECT_NE(fill, notRun) << identifier;
            EXPECT_NE(legend.find("BGCOLOR=\"" + fill + "\""), std::string::npos) << identifier << " " << fill;
        }

    // Cables from outputs the frames reach carry events each second; the
    // start event's cables and the data-only one carry none. Cables from the
    // same output carry the same events.
    std::map<std::string, std::string> rateOfOutput;
    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node))
        for (Agedge_t *edge = agfstout(graph, node); edge; edge = agnxtout(graph, edge)) {
            // Every edge label must end in "/s", and strtod reads the number in front of it.
            const std::string label = agget(edge, const_cast<char *>("label"));
            const std::string from = agget(edge, const_cast<char *>("zel_from"));
            const std::string kind = agget(edge, const_cast<char *>("zel_kind"));
            ASSERT_GT(label.size(), 2u) << from;
            ASSERT_EQ(label.substr(label.size() - 2), "/s") << from;
            const double perSecond = std::strtod(label.c_str(), nullptr);
            // operator[] inserts false for a name not in the map, so such nodes count as
            // unreached. Zero is expected for data-only cables and for cables leaving nodes that
            // are neither reached nor the frame source.
            if (kind == "data-only" || !(reached[agnameof(node)] || agnameof(node) == frameSource))
                EXPECT_EQ(label, "0/s") << from << " (" << kind << ")";
            else
                EXPECT_GT(perSecond, 0) << from;
            if (kind != "data-only") {
                // emplace keeps the first label for each zel_from, so later edges from the same
                // output are compared against it.
                auto [known, added] = rateOfOutput.emplace(from, label);
                EXPECT_EQ(known->second, label) << from;
            }
        }
    // More than 30 distinct event-carrying outputs must have been seen, so the loop cannot pass
    // with almost no edges.
    EXPECT_GT(rateOfOutput.size(), 30u);
    // The parsed graph is freed only at the end; an ASSERT failure above returns before reaching
    // this line.
    agclose(graph);
}

TEST_F(GraphCommand, FailuresSayWhyAndLeaveNoFileBehind)
{
    const fs::path folder = folder_.path();
    // A dot that writes part of a picture, complains and fails.
    const fs::path failingDot = folder / "failing";
    fs::create_directories(failingDot);
    // The script named dot prints half an SVG to stdout, an error to stderr, and exits with status
    // 1.
    std::ofstream(failingDot / "dot") << "#!/bin/sh\nprintf '<svg half' \necho 'Error: <stdin>: syntax error in line 7' >&2\n"
                                         "exit 1\n";
    // owner_all makes the script executable; without it, the tool would report the cannot-run
    // error instead.
    fs::permissions(failingDot / "dot", fs::perms::owner_all);
    // An empty folder used as PATH means dot cannot be found.
    const fs::path noDot = folder / "empty";
    fs::create_directories(noDot);
    // Every failing case writes into out, which must stay empty after each one.
    const fs::path out = folder / "out";
    fs::create_directories(out);

    // Each case holds a label, a target file, a PATH override or none, a fragment expected in
    // stderr, and extra options.
    struct Case {
        const char *what;
        std::string file;
        std::optional<std::string> path;
        std::string message;
        std::vector<std::string> options = {};
    } cases[] = {
        {"dot fails", (out / "graph.svg").string(), failingDot.string(),
         "Graphviz's dot failed (ended with status 1):\nError: <stdin>: syntax error in line 7"},
        {"no dot", (out / "graph.png").string(), noDot.string(), "cannot run Graphviz's dot: No such file or directory"},
        {"no such folder", (folder / "missing" / "graph.svg").string(), std::nullopt, "cannot write '"},
        {"unknown format", (out / "graph.jpg").string(), std::nullopt, "does not end in .svg, .png or .dot"},
        {"no time to watch", (out / "graph.svg").string(), std::nullopt, "--live needs a number of seconds above 0 and at most 86400",
         {"--live", "0"}},
    };
    // Every case must exit with 1, explain itself on stderr, and leave out empty, including the
    // half SVG from the failing dot.
    for (const Case &c : cases) {
        const Result result = graph(c.file, c.path, c.options);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_TRUE(filesIn(out).empty()) << c.what << ": something was left in the folder";
    }

    // A picture that was there stays as it was when a new one fails.
    std::ofstream(out / "kept.svg") << "the old picture";
    // The failing dot writes a partial picture, yet the old content and the folder's single name
    // must survive.
    EXPECT_EQ(graph((out / "kept.svg").string(), failingDot.string()).status, 1);
    EXPECT_EQ(slurp(out / "kept.svg"), "the old picture");
    EXPECT_EQ(filesIn(out), std::set<std::string>{"kept.svg"});
}

TEST(GraphCommandWithoutPainting, SaysWhenNobodyAnswersOrTheGraphIsNotSupported)
{
    zel::test::TemporaryFolder folder("zel-graph");
    const std::string file = folder.path() + "/graph.svg";

    // Nothing binds this ipc address, so control gets no answer, and --wait 0.3 bounds how long
    // the tool waits.
    const std::string nowhere = folder.ipc("nobody");
    Result silent = runCtl({"graph", file, "--control", nowhere, "--telemetry", nowhere, "--wait", "0.3"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("did not answer within 0.3 s"), std::string::npos) << silent.err;

    // A composition that answers the request with an empty text does not support it.
    const std::string address = folder.ipc("old");
    int asked = -1;
    // The same address serves both control and telemetry, and the graph request must be the one
    // that reaches it.
    Result unsupported = answeredBy(address, "", asked, {"graph", file, "--control", address, "--telemetry", address});
    EXPECT_EQ(asked, graphRequest);
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_NE(unsupported.err.find("cannot describe its graph (request 1001 is not supported"), std::string::npos)
        << unsupported.err;

    // A graph but no telemetry to watch.
    const std::string graphText = "digraph g { a -> b; }\n";
    // The graph arrives, but with --live 1 the telemetry address is unbound, so nothing arrives
    // within 0.3 s.
    Result unwatched = answeredBy(address, graphText, asked,
                                  {"graph", file, "--live", "1", "--wait", "0.3", "--control", address, "--telemetry",
                                   nowhere});
    EXPECT_EQ(unwatched.status, 1);
    EXPECT_NE(unwatched.err.find("no telemetry arrived from " + nowhere + " within 0.3 s"), std::string::npos)
        << unwatched.err;
    // None of these failures leaves the svg behind.
    EXPECT_FALSE(fs::exists(file));
}
