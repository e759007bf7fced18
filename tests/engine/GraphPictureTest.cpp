// The graph picture (DOT text) of a description: the painting's is read by
// Graphviz's dot with one node per composition node and one edge per cable,
// cables are drawn by kind, trigger and published ports are marked, and odd
// names cannot break the text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "composition/PaintingDescription.h"
#include "engine/Fixture.h"
#include "engine/GraphPicture.h"
#include "engine/Identifiers.h"

using namespace zel::engine;
using zel::composition::paintingDescription;

namespace {

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isEdge(const std::string &line) { return line.find(" -> ") != std::string::npos; }
// Node statements begin with the node's quoted ID; the defaults ("graph",
// "node", "edge") are unquoted keywords.
bool isNode(const std::string &line) { return line.rfind("  \"", 0) == 0 && !isEdge(line); }

std::vector<std::string> statements(const std::string &text, bool (*kind)(const std::string &))
{
    std::vector<std::string> found;
    for (const std::string &line : linesOf(text))
        if (kind(line)) found.push_back(line);
    return found;
}

// The value of the quoted attribute `name` in a statement, as Graphviz reads
// it: a backslash and a quote make a quote, a pair of backslashes stays a
// pair, any other backslash stays; empty when absent.
std::string attribute(const std::string &statement, const std::string &name)
{
    size_t at = std::string::npos;
    for (const char *before : {" ", "["})
        if ((at = statement.find(before + name + "=\"")) != std::string::npos) break;
    if (at == std::string::npos) return {};
    std::string value;
    for (at += name.size() + 3; at < statement.size() && statement[at] != '"'; ++at) {
        const char next = at + 1 < statement.size() ? statement[at + 1] : '\0';
        if (statement[at] == '\\' && (next == '"' || next == '\\')) {
            value += next == '"' ? "\"" : "\\\\";
            ++at;
            continue;
        }
        value += statement[at];
    }
    return value;
}

// The value of the unquoted attribute `name` (style=dashed); empty when absent.
std::string bareAttribute(const std::string &statement, const std::string &name)
{
    const std::string start = " " + name + "=";
    const size_t at = statement.find(start);
    if (at == std::string::npos) return {};
    const size_t from = at + start.size();
    return statement.substr(from, statement.find_first_of(" ]", from) - from);
}

std::string nodeStatement(const std::string &text, const std::string &identifier)
{
    for (const std::string &line : statements(text, isNode))
        if (line.rfind("  \"" + identifier + "\" [", 0) == 0) return line;
    return {};
}

// The table cell of port cell `port` ("in_value", "out_x") in a node statement.
std::string cell(const std::string &statement, const std::string &port)
{
    const size_t at = statement.find("<TD PORT=\"" + port + "\"");
    if (at == std::string::npos) return {};
    return statement.substr(at, statement.find("</TD>", at) + 5 - at);
}

// The BGCOLOR of a table cell; empty when it has none.
std::string cellColour(const std::string &cell)
{
    const size_t tagEnd = cell.find('>');
    return attribute(cell.substr(0, tagEnd), "BGCOLOR");
}

struct DotResult {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs Graphviz's dot over `text` with output format `format`.
DotResult runDot(const std::string &text, const std::string &format)
{
    const std::string base = ::testing::TempDir() + "graph-picture-" + std::to_string(getpid());
    std::ofstream(base + ".gv") << text;
    const std::string command =
        "dot -T" + format + " " + base + ".gv >" + base + ".out 2>" + base + ".err";
    DotResult result;
    const int status = std::system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(base + ".out");
    result.err = slurp(base + ".err");
    for (const char *suffix : {".gv", ".out", ".err"}) std::remove((base + suffix).c_str());
    return result;
}

bool haveDot() { return std::system("command -v dot >/dev/null 2>&1") == 0; }

// Counts the lines of dot's plain output that begin with `word` ("node", "edge").
size_t plainCount(const std::string &plain, const std::string &word)
{
    size_t count = 0;
    for (const std::string &line : linesOf(plain)) count += line.rfind(word + " ", 0) == 0;
    return count;
}

std::string nodeId(const char *instance)
{
    const NodeSpec *node = nullptr;
    for (const NodeSpec &n : paintingDescription().nodes)
        if (std::string(n.name) == instance) node = &n;
    return node ? nodeIdentifier(node->nodeClass->key, node->name) : std::string();
}

}  // namespace

TEST(GraphPicture, ThePaintingHasOneNodeStatementPerNodeAndOneEdgePerCable)
{
    const std::string text = graphPicture(paintingDescription());
    EXPECT_EQ(statements(text, isNode).size(), 33u);
    EXPECT_EQ(statements(text, isEdge).size(), 41u);
    EXPECT_EQ(text.rfind("digraph \"painting\" {\n", 0), 0u) << text.substr(0, 80);
}

TEST(GraphPicture, DotLaysOutThePaintingWithEveryCableOnItsPorts)
{
    if (!haveDot()) GTEST_SKIP() << "Graphviz's dot is not installed";
    const std::string text = graphPicture(paintingDescription());
    // Laid out, so a cable naming a node or port cell that does not exist
    // shows: an extra node, or a warning about an unrecognised port.
    DotResult plain = runDot(text, "plain");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plainCount(plain.out, "node"), 33u);
    EXPECT_EQ(plainCount(plain.out, "edge"), 41u);

    DotResult canon = runDot(text, "canon");
    EXPECT_EQ(canon.status, 0) << canon.err;
    EXPECT_EQ(canon.err, "");
}

TEST(GraphPicture, CablesAreEdgesBetweenTheirPortsInTransmissionOrder)
{
    const Description &painting = paintingDescription();
    const std::vector<std::string> edges = statements(graphPicture(painting), isEdge);
    ASSERT_EQ(edges.size(), painting.cables.size());

    // A sample of cables: a trigger port's identifier has no "_event".
    struct Row {
        size_t cable;
        std::string from, to;
    } rows[] = {
        {0, nodeId("FireOnStart") + "__runtime__started", nodeId("Make3DTransform2") + "__runtime__refresh_event"},
        {15, nodeId("Get3DPointValues3") + "__runtime__x_event", nodeId("HoldValue2") + "__runtime__refresh_event"},
        {31, nodeId("ReceiveLeapFrame") + "__runtime__receivedFrame", nodeId("GetFrameValues2") + "__runtime__frame_event"},
        {40, nodeId("MakeList4") + "__runtime__list_event",
         nodeId("RenderImageToWindow") + "__runtime__setWindowProperties_event"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(attribute(edges[row.cable], "zel_from"), row.from) << edges[row.cable];
        EXPECT_EQ(attribute(edges[row.cable], "zel_to"), row.to) << edges[row.cable];
    }
    // Every edge leaves its output's cell and enters its input's cell; only
    // the cable that closes the canvas loop (into the hold node's new value)
    // is left out of the left-to-right ranking.
    for (size_t i = 0; i < edges.size(); ++i) {
        const bool loop = std::string(painting.cables[i].to.node) == "HoldValue2" &&
                          std::string(painting.cables[i].to.port) == "newValue";
        EXPECT_EQ(bareAttribute(edges[i], "constraint"), loop ? "false" : "") << i << ": " << edges[i];
        const CableSpec &cable = painting.cables[i];
        const std::string from = "\"" + nodeId(cable.from.node) + "\":\"out_" + cable.from.port + "\":e -> ";
        const std::string to = "-> \"" + nodeId(cable.to.node) + "\":\"in_" + cable.to.port + "\":w ";
        EXPECT_NE(edges[i].find(from), std::string::npos) << i << ": " << edges[i];
        EXPECT_NE(edges[i].find(to), std::string::npos) << i << ": " << edges[i];
    }
}

TEST(GraphPicture, EachKindOfCableIsDrawnItsOwnWay)
{
    const Description &painting = paintingDescription();
    const std::vector<std::string> edges = statements(graphPicture(painting), isEdge);
    ASSERT_EQ(edges.size(), painting.cables.size());

    const std::map<CableKind, std::string> names = {
        {CableKind::DataAndEvent, "data+event"}, {CableKind::EventOnly, "event-only"}, {CableKind::DataOnly, "data-only"}};
    // kind -> the looks (style, colour, arrow head) its edges are drawn with
    std::map<std::string, std::set<std::string>> looks;
    std::map<std::string, size_t> counts;
    for (size_t i = 0; i < edges.size(); ++i) {
        const std::string kind = attribute(edges[i], "zel_kind");
        EXPECT_EQ(kind, names.at(painting.cables[i].kind)) << edges[i];
        looks[kind].insert(bareAttribute(edges[i], "style") + " " + attribute(edges[i], "color") + " " +
                           bareAttribute(edges[i], "arrowhead"));
        ++counts[kind];
    }
    // Cables 1-4 and 16 carry events only, cable 41 data only.
    EXPECT_EQ(counts["event-only"], 5u);
    EXPECT_EQ(counts["data-only"], 1u);
    EXPECT_EQ(counts["data+event"], 35u);
    std::set<std::string> distinct;
    for (const auto &[kind, drawn] : looks) {
        ASSERT_EQ(drawn.size(), 1u) << kind << " cables are drawn in more than one way";
        distinct.insert(*drawn.begin());
    }
    EXPECT_EQ(distinct.size(), 3u) << "two kinds of cable look the same";
    // Different line styles, not only colours, so a grey print tells them apart.
    std::set<std::string> styles;
    for (const std::string &edge : {edges[0], edges[4], edges[40]}) styles.insert(bareAttribute(edge, "style"));
    EXPECT_EQ(styles.size(), 3u);
}

TEST(GraphPicture, NodesShowTheirTitleInstanceAndEveryPort)
{
    const Description &painting = paintingDescription();
    const std::string text = graphPicture(painting);
    for (const NodeSpec &node : painting.nodes) {
        const std::string statement = nodeStatement(text, nodeIdentifier(node.nodeClass->key, node.name));
        ASSERT_FALSE(statement.empty()) << node.name;
        EXPECT_EQ(attribute(statement, "zel_title"), node.nodeClass->title);
        EXPECT_NE(statement.find(std::string("<B>") + node.nodeClass->title + "</B>"), std::string::npos) << statement;
        EXPECT_NE(statement.find(std::string(">") + node.name + "</FONT>"), std::string::npos) << statement;
        EXPECT_NE(cell(statement, "in_refresh"), "") << node.name;
        for (const PortSpec &port : node.nodeClass->inputs)
            EXPECT_NE(cell(statement, std::string("in_") + port.name).find(std::string(">") + port.name + "<"),
                      std::string::npos)
                << node.name << "." << port.name;
        for (const PortSpec &port : node.nodeClass->outputs)
            EXPECT_NE(cell(statement, std::string("out_") + port.name).find(std::string(">") + port.name + "<"),
                      std::string::npos)
                << node.name << "." << port.name;
    }
}

TEST(GraphPicture, TriggerPortsAreListedAndMarked)
{
    const Description &painting = paintingDescription();
    const std::string text = graphPicture(painting);
    std::set<std::string> listed;
    for (const std::string &statement : statements(text, isNode)) {
        std::istringstream words(attribute(statement, "zel_triggers"));
        for (std::string word; words >> word;) listed.insert(word);
    }
    std::set<std::string> expected;
    for (const TriggerSpec &trigger : painting.triggers)
        expected.insert(nodeId(trigger.port.node) + "__runtime__" + trigger.port.port);
    EXPECT_EQ(listed, expected);

    // Both of the window's trigger ports sit on the trigger colour; its data input does not.
    const std::string window = nodeStatement(text, nodeId("RenderImageToWindow"));
    const std::string colour = cellColour(cell(window, "out_requestedFrame"));
    EXPECT_NE(colour, "");
    EXPECT_EQ(cellColour(cell(window, "out_showedWindow")), colour);
    EXPECT_EQ(cellColour(cell(window, "in_image")), "");
    EXPECT_EQ(cellColour(cell(nodeStatement(text, nodeId("FireOnStart")), "out_started")), colour);
    EXPECT_EQ(cellColour(cell(nodeStatement(text, nodeId("Scale3")), "out_scaledValue")), "");
}

TEST(GraphPicture, NodesListTheirOutputIdentifiersAndTheFrameRendererIsMarked)
{
    // What composition-ctl top reads to match output telemetry with nodes and
    // to count frames painted.
    const Description &painting = paintingDescription();
    const std::string text = graphPicture(painting);
    std::vector<std::string> renderers;
    for (const NodeSpec &node : painting.nodes) {
        const std::string identifier = nodeIdentifier(node.nodeClass->key, node.name);
        const std::string statement = nodeStatement(text, identifier);
        std::vector<std::string> listed;
        std::istringstream words(attribute(statement, "zel_outputs"));
        for (std::string word; words >> word;) listed.push_back(word);
        std::vector<std::string> expected;
        for (const PortSpec &port : node.nodeClass->outputs)
            expected.push_back(portIdentifier(identifier, port.name, port.trigger));
        EXPECT_EQ(listed, expected) << node.name;
        const std::string renders = attribute(statement, "zel_renders");
        EXPECT_TRUE(renders.empty() || renders == "true") << statement;
        if (renders == "true") renderers.push_back(node.name);
    }
    EXPECT_EQ(renderers, std::vector<std::string>{"RenderLayersToImage"});
}

namespace {

// Manual fires a real into Add.a.
const Description smallGraph{
    .name = "small",
    .nodes = {{"Manual", &fixture::realTrigger, 0}, {"Add", &fixture::addReal, 1}},
    .cables = {{{"Manual", "fired"}, {"Add", "a"}}},
    .triggers = {{{"Manual", "fired"}, Throttling::Enqueue, {0, 1}, {{"M1", {}, {{"Add", {}}}}}}},
};

const std::string addNode = nodeIdentifier("fixture.add.ZelReal", "Add");

}  // namespace

TEST(GraphPicture, PublishedPortsAreMarkedOnThePortsTheyStandFor)
{
    const std::vector<PublishedPort> published = {
        {"Amount", true, {addNode + "__runtime__a_event"}},
        {"Total", false, {addNode + "__runtime__sum_event"}},
        // An output published port is looked for among outputs only.
        {"Stray", false, {addNode + "__runtime__b_event"}},
    };
    const std::string text = graphPicture(smallGraph, published);
    EXPECT_EQ(statements(text, isNode).size(), 2u) << "published ports are not nodes";
    EXPECT_EQ(statements(text, isEdge).size(), 1u);

    const std::string add = nodeStatement(text, addNode);
    const std::string amount = cell(add, "in_a");
    const std::string total = cell(add, "out_sum");
    EXPECT_NE(amount.find("<I>Amount</I>"), std::string::npos) << amount;
    EXPECT_NE(total.find("<I>Total</I>"), std::string::npos) << total;
    const std::string colour = cellColour(amount);
    EXPECT_NE(colour, "");
    EXPECT_EQ(cellColour(total), colour);
    EXPECT_EQ(cellColour(cell(add, "in_b")), "");
    EXPECT_EQ(text.find("Stray"), std::string::npos);
    const std::string fired = cell(nodeStatement(text, nodeIdentifier("fixture.trigger.ZelReal", "Manual")), "out_fired");
    EXPECT_NE(cellColour(fired), colour) << "published and trigger ports look alike";

    // Without published ports (the painting has none) no port carries the mark.
    const std::string painting = graphPicture(paintingDescription());
    for (const std::string &statement : statements(painting, isNode))
        EXPECT_EQ(statement.find("BGCOLOR=\"" + colour + "\""), std::string::npos) << statement;
    for (const std::string &statement : statements(graphPicture(smallGraph), isNode))
        EXPECT_EQ(statement.find("<I>"), std::string::npos) << statement;
}

TEST(GraphPicture, NamesThatMeanSomethingToDotOrHtmlAreEscaped)
{
    if (!haveDot()) GTEST_SKIP() << "Graphviz's dot is not installed";
    static const NodeClass oddPorts{
        .key = "fixture.odd\"key",
        .title = "Odd <b>\"title\" & \\ more",
        .version = "1.0.0",
        .inputs = {{"in<&>put\\\"", "ZelReal"}, {"e", "ZelReal"}},
        .outputs = {{"out\\", "ZelReal"}},
    };
    static const Description odd{
        .name = "odd \"graph\"",
        .nodes = {{"Manual", &fixture::realTrigger, 0}, {"Odd \"name\" <&> \\", &oddPorts, 1},
                  {"Sink\nnext line", &oddPorts, 2}},
        .cables = {{{"Manual", "fired"}, {"Odd \"name\" <&> \\", "in<&>put\\\""}},
                   {{"Odd \"name\" <&> \\", "out\\"}, {"Sink\nnext line", "e"}, CableKind::DataOnly}},
        .triggers = {},
    };
    const std::string text = graphPicture(odd);
    DotResult plain = runDot(text, "plain");
    EXPECT_EQ(plain.status, 0) << plain.err << "\n" << text;
    EXPECT_EQ(plain.err, "") << text;
    EXPECT_EQ(plainCount(plain.out, "node"), 3u) << plain.out;
    EXPECT_EQ(plainCount(plain.out, "edge"), 2u) << plain.out;
    ASSERT_EQ(statements(text, isNode).size(), 3u) << "a statement spans lines";
    EXPECT_EQ(attribute(statements(text, isNode)[1], "zel_title"), oddPorts.title);
}

TEST(GraphPicture, OnlyASetUpCompositionIsDrawn)
{
    EXPECT_EQ(setUpGraphPicture(), "");
    setActiveDescription(&smallGraph);
    EXPECT_EQ(setUpGraphPicture(), "") << "an active description that is not set up is not drawn";
    {
        fixture::Running running(smallGraph, nullptr, false);
        EXPECT_EQ(setUpGraphPicture(), graphPicture(smallGraph));
    }
    EXPECT_EQ(setUpGraphPicture(), "");
}
