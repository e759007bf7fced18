// composition-ctl top's parts, in process: the figures made from message
// sequences (a table of them), the state shown, the graph read from the
// painting's DOT text, the plain table and the terminal screen's layout.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TopFigures.h"
#include "TopGraph.h"
#include "TopTable.h"
#include "TopTerminal.h"
#include "composition/PaintingDescription.h"
#include "engine/GraphPicture.h"
#include "engine/Identifiers.h"

using namespace ctl;

namespace {

// Node a (output a.out), node b (outputs b.out and the trigger b.fire),
// node r (renders; output r.image), and the trigger t.tick of node t.
TopGraph smallGraph()
{
    // Builds four nodes in a fixed order, because rows are compared by position elsewhere. Each
    // node brace gives identifier, title, output port identifiers and whether the node renders.
    // Each trigger pairs a port with the index of its node in nodes, so b.fire points to 1 (b) and
    // t.tick to 3 (t).
    TopGraph graph;
    graph.name = "small";
    graph.nodes = {{"a", "Alpha", {"a.out"}, false},
                   {"b", "Beta", {"b.out", "b.fire"}, false},
                   {"r", "Render", {"r.image"}, true},
                   {"t", "Ticker", {"t.tick"}, false}};
    graph.triggers = {{"b.fire", 1}, {"t.tick", 3}};
    return graph;
}

// One message fed to TopFigures::receive: its type code, the node or port identifier it names, the
// time in seconds and its text. In the cases, 1 starts a node's run, 2 finishes it, 3 updates an
// input, 4 is an output with its summary, 5 a dropped event and 6 an error.
struct Message {
    int type;
    const char *identifier;
    double at;
    const char *text = "";
};

// Expected figures for one node row; a node a case does not list is expected to show all zeros and
// an empty summary.
struct NodeFigures {
    const char *node;
    double perSecond, meanMilliseconds, longestMilliseconds;
    const char *summary = "";
};

// Expected rates for one trigger port, in events per second over the snapshot's span.
struct TriggerFigures {
    const char *port;
    double firedPerSecond, droppedPerSecond;
};

// One table row: the messages are received in order under a window of `window` seconds, then a
// snapshot taken at `now` must show these figures; `unknown` counts messages that name no node or
// port of smallGraph.
struct Case {
    const char *name;
    double window;
    std::vector<Message> messages;
    double now;
    std::vector<NodeFigures> nodes;        // the nodes not named have no runs
    std::vector<TriggerFigures> triggers;  // the triggers not named have no events
    double seconds;                        // the span the rates cover
    double framesPerSecond = 0;
    uint64_t unknown = 0;
};

// Trace of the first case: a runs from 0.10 to 0.14 (40 ms) and from 0.20 to 0.21 (10 ms), so 2
// runs over the 1 s span, mean 25 ms, longest 40. In the fourth case only the runs at 1.30 (10 ms)
// and 2.60 (100 ms) stay in the window, giving 2 / 1.75 per second, mean 55, longest 100.
const Case cases[] = {
    {"interleaved nodes are paired per node",
     2,
     {{1, "a", 0.10}, {1, "b", 0.11}, {2, "a", 0.14}, {2, "b", 0.12}, {1, "a", 0.20}, {2, "a", 0.21}},
     1.0,
     {{"a", 2, 25, 40}, {"b", 1, 10, 10}},
     {},
     1.0},
    {"a finish with no start is no run, and a start without a finish is none yet",
     2,
     {{2, "a", 0.05}, {1, "a", 0.10}, {2, "a", 0.20}, {2, "a", 0.30}, {1, "b", 0.40}},
     1.0,
     {{"a", 1, 100, 100}},
     {},
     1.0},
    {"a run is counted when it finishes, a start again replaces the start under way",
     2,
     {{1, "a", 0.10}, {1, "a", 0.30}, {2, "a", 0.35}},
     1.0,
     {{"a", 1, 50, 50}},
     {},
     1.0},
    {"runs older than the window expire; the rest is divided by the time the window covers",
     2,
     {{1, "a", 0.10}, {2, "a", 0.30}, {1, "a", 1.30}, {2, "a", 1.31}, {1, "a", 2.60}, {2, "a", 2.70}},
     3.0,
     // Window: the buckets from 1.25 s to 3.0 s (the newest is partly filled).
     {{"a", 2 / 1.75, 55, 100}},
     {},
     1.75},
    {"everything expired: rates of zero, the last output kept",
     1,
     {{1, "a", 0.10}, {2, "a", 0.20}, {4, "a.out", 0.20, "42"}, {4, "b.fire", 0.3, "7"}, {5, "b.fire", 0.4}},
     5.0,
     {{"a", 0, 0, 0, "42"}, {"b", 0, 0, 0, "7"}},
     {},
     // Four buckets: 4.25 s to 5.0 s.
     0.75},
    {"a trigger fires when it outputs or drops an event: drops count in both; the node shows the last output of any port",
     2,
     {{4, "b.fire", 0.1, "1"},
      {4, "b.fire", 0.2, "2"},
      {5, "b.fire", 0.25},
      {4, "b.out", 0.3, "out"},
      {4, "b.fire", 0.4, "3"},
      {5, "b.fire", 0.45},
      {5, "t.tick", 0.5}},
     1.0,
     {{"b", 0, 0, 0, "3"}},
     {{"b.fire", 5, 2}, {"t.tick", 1, 1}},
     1.0},
    {"frames painted are the runs of the node that renders",
     2,
     {{1, "r", 0.1}, {2, "r", 0.11}, {1, "r", 0.2}, {2, "r", 0.23}, {1, "r", 0.3}, {2, "r", 0.32}},
     0.5,
     {{"r", 6, 20, 30}},
     {},
     0.5,
     6},
    {"input updates and unknown identifiers change nothing; unknown ones are counted",
     2,
     {{3, "a.in", 0.1, "x"}, {1, "zz", 0.1}, {2, "zz", 0.2}, {4, "zz.out", 0.2, "?"}, {5, "a.out", 0.3}},
     1.0,
     {},
     {},
     1.0,
     0,
     3},
};

// Each case starts fresh figures at time 0, so before the window fills the span is the time since
// 0. Every snapshot must still list all four nodes and both triggers, even those no message named.
TEST(TopFigures, MessageSequencesGiveTheirRatesMeansAndLongest)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TopFigures figures(smallGraph(), 0, c.window);
        for (const Message &m : c.messages) figures.receive(m.type, m.identifier, m.text, m.at);
        const TopSnapshot s = figures.snapshot(c.now);
        EXPECT_NEAR(s.seconds, c.seconds, 1e-9);
        EXPECT_EQ(s.messages, c.messages.size());
        // In the last case the three zz messages are the unknown ones; a.in and the drop on a.out
        // name known ports, so they change nothing but are not counted as unknown.
        EXPECT_EQ(s.unknownMessages, c.unknown);
        ASSERT_EQ(s.nodes.size(), 4u);
        for (const TopNodeRow &row : s.nodes) {
            // The default expectation for a node the case does not name. Its c_str points into
            // row, which outlives expected.
            NodeFigures expected{row.identifier.c_str(), 0, 0, 0};
            for (const NodeFigures &n : c.nodes)
                if (row.identifier == n.node) expected = n;
            EXPECT_NEAR(row.perSecond, expected.perSecond, 1e-9) << row.identifier;
            EXPECT_NEAR(row.meanMilliseconds, expected.meanMilliseconds, 1e-6) << row.identifier;
            EXPECT_NEAR(row.longestMilliseconds, expected.longestMilliseconds, 1e-6) << row.identifier;
            // Summaries outlive the window: in the expired case a keeps 42 and b keeps 7 although
            // all their rates are 0.
            EXPECT_EQ(row.summary, expected.summary) << row.identifier;
        }
        ASSERT_EQ(s.triggers.size(), 2u);
        // In the trigger case b.fire has three outputs and two drops, so 5 fired and 2 dropped per
        // second over 1 s. t.tick's single drop counts once in each. b's summary is 3, its last
        // output on any port, which came after b.out at 0.3.
        for (const TopTriggerRow &row : s.triggers) {
            TriggerFigures expected{row.port.c_str(), 0, 0};
            for (const TriggerFigures &t : c.triggers)
                if (row.port == t.port) expected = t;
            EXPECT_NEAR(row.firedPerSecond, expected.firedPerSecond, 1e-9) << row.port;
            EXPECT_NEAR(row.droppedPerSecond, expected.droppedPerSecond, 1e-9) << row.port;
        }
        // The frame rate is present because smallGraph has a rendering node, even when it is 0. In
        // the frames case r's three runs in 0.5 s give 6 per second, with durations 10, 30 and 20
        // ms for a mean of 20 and a longest of 30.
        ASSERT_TRUE(s.framesPerSecond.has_value());
        EXPECT_NEAR(*s.framesPerSecond, c.framesPerSecond, 1e-9);
    }
}

// Rows follow the graph's node and trigger order and carry titles and the rendering mark; with no
// rendering node the frame rate is absent rather than zero.
TEST(TopFigures, RowsKeepTheGraphsOrderTitlesAndTheRenderingMark)
{
    const TopSnapshot s = TopFigures(smallGraph(), 0).snapshot(1);
    std::vector<std::string> order;
    for (const TopNodeRow &row : s.nodes) order.push_back(row.identifier + "/" + row.title + (row.renders ? "*" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"a/Alpha", "b/Beta", "r/Render*", "t/Ticker"}));
    EXPECT_EQ(s.triggers[0].port, "b.fire");
    EXPECT_EQ(s.triggers[1].port, "t.tick");
    TopGraph none = smallGraph();
    none.nodes[2].renders = false;
    EXPECT_FALSE(TopFigures(none, 0).snapshot(1).framesPerSecond.has_value()) << "no node renders: no frame rate";
}

// Figures begin at 10.0 with a 3 s window. The five runs starting at 10.05, 10.15 … 10.45 give, at
// 10.5, 5 runs over 0.5 s (10 per second) and ten messages over 0.5 s (20 per second).
TEST(TopFigures, RatesBeforeTheWindowFillsAreOverTheTimeSinceTheFiguresBegan)
{
    TopFigures figures(smallGraph(), 10.0, 3);
    for (double at = 10.05; at < 10.5; at += 0.1) {
        figures.receive(1, "a", "", at);
        figures.receive(2, "a", "", at + 0.001);
    }
    const TopSnapshot s = figures.snapshot(10.5);
    EXPECT_NEAR(s.seconds, 0.5, 1e-9);
    EXPECT_NEAR(s.nodes[0].perSecond, 10, 1e-9);
    EXPECT_NEAR(s.messagesPerSecond, 20, 1e-9);
    // A snapshot taken at the very start time covers no span, and the rate is expected to be 0.
    EXPECT_DOUBLE_EQ(TopFigures(smallGraph(), 10.0).snapshot(10.0).nodes[0].perSecond, 0) << "no time, no rate";
}

// statistics takes user and system CPU times in microseconds and the time they were taken; a
// percentage needs at least two samples.
TEST(TopFigures, CpuUseIsTheCpuTimeBetweenStatisticsOverTheTimeBetweenThem)
{
    TopFigures figures(smallGraph(), 0, 2);
    EXPECT_FALSE(figures.snapshot(0).cpuPercent.has_value());
    figures.statistics(1000000, 0, 0.5);
    EXPECT_FALSE(figures.snapshot(0.6).cpuPercent.has_value()) << "one message is no rate";
    // From 0.5 s to 1.0 s: 400000 µs user and 100000 µs system is 0.5 s of CPU in 0.5 s, so 100 %,
    // split 80 and 20.
    figures.statistics(1400000, 100000, 1.0);
    TopSnapshot s = figures.snapshot(1.1);
    ASSERT_TRUE(s.cpuPercent.has_value());
    EXPECT_NEAR(*s.cpuPercent, 100, 1e-9);
    EXPECT_NEAR(*s.userPercent, 80, 1e-9);
    EXPECT_NEAR(*s.systemPercent, 20, 1e-9);
    EXPECT_EQ(*s.lastStatisticsAt, 1.0);
    // Samples older than the window leave: 1.0 s to 3.0 s, 0.2 s of CPU.
    figures.statistics(1500000, 100000, 2.0);
    figures.statistics(1600000, 100000, 3.0);
    s = figures.snapshot(3.0);
    EXPECT_NEAR(*s.cpuPercent, 10, 1e-9);
    // Another process at the same address: its CPU time starts low again.
    figures.statistics(1000, 0, 3.5);
    // A total lower than the last one starts the samples over, so with a single sample there is no
    // percentage again.
    EXPECT_FALSE(figures.snapshot(3.6).cpuPercent.has_value());
}

// Type 6 messages are errors; they are counted, and the last one's text is kept as sent, tab
// included, with its time.
TEST(TopFigures, ErrorsAreCountedWithTheLastMessageKept)
{
    TopFigures figures(smallGraph(), 0);
    figures.receive(6, "first", "first", 0.1);
    figures.receive(6, "second\tline", "second\tline", 0.2);
    const TopSnapshot s = figures.snapshot(1);
    EXPECT_EQ(s.errors, 2u);
    EXPECT_EQ(s.lastError, "second\tline");
    EXPECT_DOUBLE_EQ(s.lastErrorAt, 0.2);
}

// topState takes the snapshot, the time now, the time the figures began (0 here) and the pause
// state from the control link if known. The rows set a 2 s silence limit: statistics last seen at
// 1.0 count as lost at 3.5, and with none at all the start at 0 counts, so the link is lost at
// 2.5.
TEST(TopState, FromStatisticsTheLinkAndThePauseKnown)
{
    const auto at = [](std::optional<double> statistics, std::optional<double> closed,
                       std::optional<double> stopRequested) {
        TopSnapshot s;
        s.lastStatisticsAt = statistics;
        s.linkClosedAt = closed;
        s.stopRequestedAt = stopRequested;
        return s;
    };
    const struct {
        const char *name;
        TopSnapshot snapshot;
        double now;
        std::optional<bool> paused;
        TopState state;
    } rows[] = {
        {"statistics arriving", at(1.0, {}, {}), 2.0, std::nullopt, TopState::Running},
        {"statistics arriving, paused", at(1.0, {}, {}), 2.0, true, TopState::Paused},
        {"statistics arriving, unpaused", at(1.0, {}, {}), 2.0, false, TopState::Running},
        {"no statistics for more than 2 s", at(1.0, {}, {}), 3.5, true, TopState::LinkLost},
        {"none yet, just begun", at({}, {}, {}), 1.0, std::nullopt, TopState::Running},
        {"none for 2 s since the start", at({}, {}, {}), 2.5, std::nullopt, TopState::LinkLost},
        {"the link closed after the last statistics", at(1.0, 1.2, {}), 1.3, std::nullopt, TopState::Stopped},
        {"closed, then statistics again", at(1.0, 0.5, {}), 1.3, std::nullopt, TopState::Running},
        {"silent after asking to stop", at(1.0, {}, 1.0), 3.5, std::nullopt, TopState::Stopped},
        {"asked to stop, still sending", at(3.0, {}, 1.0), 3.5, std::nullopt, TopState::Running},
    };
    // States are compared by name so a failure prints readable text. A stop request turns silence
    // into Stopped instead of LinkLost, and a link closed before the last statistics does not
    // count.
    for (const auto &row : rows)
        EXPECT_EQ(stateName(topState(row.snapshot, row.now, 0, row.paused)), std::string(stateName(row.state)))
            << row.name;
}

// The painting's DOT picture must give back its 33 nodes in description order with their titles
// and output counts, a single rendering node, and exactly the description's trigger ports, each
// tied to its node's index.
TEST(TopGraph, ThePaintingsGraphGivesItsNodesTitlesTriggersAndTheNodeThatRenders)
{
    const zel::engine::Description &painting = zel::composition::paintingDescription();
    std::string problem;
    const std::optional<TopGraph> graph = readTopGraph(zel::engine::graphPicture(painting), &problem);
    ASSERT_TRUE(graph) << problem;
    EXPECT_EQ(graph->name, "painting");
    ASSERT_EQ(graph->nodes.size(), 33u);
    std::set<std::string> triggers;
    std::vector<std::string> renderers;
    for (size_t n = 0; n < painting.nodes.size(); ++n) {
        const zel::engine::NodeSpec &described = painting.nodes[n];
        const std::string identifier = zel::engine::nodeIdentifier(described.nodeClass->key, described.name);
        EXPECT_EQ(graph->nodes[n].identifier, identifier);
        EXPECT_EQ(graph->nodes[n].title, described.nodeClass->title);
        EXPECT_EQ(graph->nodes[n].outputs.size(), described.nodeClass->outputs.size()) << identifier;
        for (const zel::engine::PortSpec &port : described.nodeClass->outputs)
            if (port.trigger) triggers.insert(zel::engine::portIdentifier(identifier, port.name, true));
        if (graph->nodes[n].renders) renderers.push_back(described.name);
    }
    EXPECT_EQ(renderers, std::vector<std::string>{"RenderLayersToImage"});
    std::set<std::string> read;
    for (const TopTrigger &trigger : graph->triggers) {
        read.insert(trigger.port);
        // A trigger's port identifier begins with its node's identifier and "__", which checks the
        // node index it was given.
        EXPECT_EQ(trigger.port.rfind(graph->nodes[trigger.node].identifier + "__", 0), 0u) << trigger.port;
    }
    EXPECT_EQ(read, triggers);
    EXPECT_EQ(graph->triggers.size(), 4u);
}

// Without the attributes, nodes come in order of first appearance (a, b, then c), with empty
// titles, no triggers and nothing rendering.
TEST(TopGraph, AGraphWithoutTheAttributesHasPlainNodesAndTextThatIsNotDotIsRefused)
{
    std::string problem;
    const std::optional<TopGraph> plain = readTopGraph("digraph g { a -> b; c }", &problem);
    ASSERT_TRUE(plain) << problem;
    ASSERT_EQ(plain->nodes.size(), 3u);
    EXPECT_EQ(plain->nodes[2].identifier, "c");
    EXPECT_EQ(plain->nodes[0].title, "");
    EXPECT_TRUE(plain->triggers.empty());
    EXPECT_FALSE(plain->nodes[0].renders);
    EXPECT_FALSE(readTopGraph("digraph { a -> ", &problem));
    EXPECT_NE(problem.find("not DOT text"), std::string::npos) << problem;
    // A text that stops inside a string leaves Graphviz's scanner there; the
    // graph sent after it is still read.
    EXPECT_FALSE(readTopGraph("\"", &problem));
    EXPECT_TRUE(readTopGraph("digraph g { a }", &problem)) << problem;
}

// a runs from 0.1 to 0.1125, which is 12.5 ms, and one run in the 1 s span gives 1.00. The
// output's tab and newline become spaces, so the summary stays one field on one line.
TEST(TopTable, ABlockIsATimeLineThenOneTabSeparatedLinePerNodeThenPerTrigger)
{
    TopFigures figures(smallGraph(), 0, 2);
    figures.receive(1, "a", "", 0.1);
    figures.receive(2, "a", "", 0.1125);
    figures.receive(4, "a.out", "two\tfields\nand a line", 0.2);
    figures.receive(4, "b.fire", "1", 0.3);
    figures.receive(5, "b.fire", "", 0.4);
    // The wall clock is built from whole milliseconds, so the time line must keep the .123
    // fraction.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
    const std::string block = plainBlock(figures.snapshot(1.0), wall);
    std::vector<std::string> lines;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 4 + 2) << block;
    EXPECT_EQ(lines[0], "# " + isoTime(wall));
    EXPECT_NE(lines[0].find(".123"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "a\t1.00\t12.500\t12.500\ttwo fields and a line");
    EXPECT_EQ(lines[2], "b\t0.00\t0.000\t0.000\t1");
    EXPECT_EQ(lines[3], "r\t0.00\t0.000\t0.000\t");
    // b.fire sent one event and dropped one. Drops count as firings, so it shows 2.00 fired and
    // 1.00 dropped per second. Trigger rates have two decimals; node times have three.
    EXPECT_EQ(lines[5], "b.fire\t2.00\t1.00");  // one ran, one dropped
    EXPECT_EQ(lines[6], "t.tick\t0.00\t0.00");
    EXPECT_EQ(block.back(), '\n');
}

// readableSummary turns line breaks into " · ", joins list items with commas, decodes entities and
// drops the escape character. fit pads short text with spaces and cuts long text to the width,
// with an ellipsis as its last character.
TEST(TopTerminal, SummariesBecomeOneLineAndTextIsFittedByCharacters)
{
    EXPECT_EQ(readableSummary("GL Texture (ID 4)<br>280x280"), "GL Texture (ID 4) · 280x280");
    EXPECT_EQ(readableSummary("List containing 2 items: <ul><li>110</li><li>111</li></ul>"),
              "List containing 2 items: 110, 111");
    EXPECT_EQ(readableSummary("a<br><br>b\tc &lt;d&gt; &amp;"), "a · b c <d> &");
    EXPECT_EQ(readableSummary("\x1b[2Jescape"), "[2Jescape");
    EXPECT_EQ(fit("abc", 5), "abc  ");
    EXPECT_EQ(fit("abcdef", 4), "abc…");
    // "0°, 0…" is six characters but more bytes, since ° takes two bytes in UTF-8.
    EXPECT_EQ(fit("0°, 0°, 30°", 6), "0°, 0…") << "cut between characters, not bytes";
}

// For each window size the screen must have no more lines than rows, and no line wider than the
// columns (fit leaves it unchanged). No line may carry an escape character, even from the error
// text, and the key line comes last.
TEST(TopTerminal, TheScreenFitsTheWindowWithTheKeysAtTheBottom)
{
    std::string problem;
    const std::optional<TopGraph> graph =
        readTopGraph(zel::engine::graphPicture(zel::composition::paintingDescription()), &problem);
    ASSERT_TRUE(graph) << problem;
    TopFigures figures(*graph, 0);
    figures.receive(6, "", "something failed\x1b[2J", 0.5);
    TopSnapshot snapshot = figures.snapshot(1);
    TopScreenInfo info;
    info.address = "ipc:///tmp/t";
    info.state = TopState::Paused;
    for (const auto &[columns, rows] : std::vector<std::pair<int, int>>{{200, 60}, {80, 24}, {40, 10}, {20, 3}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const std::vector<ScreenLine> screen = topScreen(snapshot, graph->name, info, columns, rows);
        ASSERT_LE(screen.size(), static_cast<size_t>(rows));
        for (const ScreenLine &line : screen) {
            EXPECT_EQ(fit(line.text, static_cast<size_t>(columns)), line.text) << "'" << line.text << "'";
            EXPECT_EQ(line.text.find('\x1b'), std::string::npos);
        }
        EXPECT_EQ(screen.back().text.rfind("q quit", 0), 0u) << screen.back().text;
        if (rows >= 10) {
            EXPECT_NE(screen[0].text.find("state: paused"), std::string::npos) << screen[0].text;
            EXPECT_NE(screen.back().text.find("p unpause"), std::string::npos);
        }
        if (rows == 60) {
            // At 60 rows nothing is cut: 33 node lines and 4 trigger lines plus nine others, with
            // the error line second to last.
            EXPECT_EQ(screen.size(), 4u + 33 + 2 + 4 + 1 + 1 + 1);
            EXPECT_NE(screen[screen.size() - 2].text.find("error: something failed"), std::string::npos);
        }
        if (rows == 24) {
            // At 24 rows the node list is cut short, and a "more nodes" line stands ten lines from
            // the bottom.
            EXPECT_NE(screen[screen.size() - 10].text.find("more nodes"), std::string::npos);
        }
    }
}

// Time orders nodes by mean time, largest first (n3 2.0, n1 1.0, n2 0.5), not by rate times mean,
// which would put n2 before n1. Rate orders by runs per second (30, 20, 10), and Name by title,
// not identifier (A n2, B n1, C n3). t2, firing 5 per second, leads under Time and Rate; t1 leads
// by name.
TEST(TopTerminal, SortingByTimeRateOrName)
{
    TopSnapshot s;
    const auto row = [](const char *identifier, const char *title, double perSecond, double mean) {
        TopNodeRow made;
        made.identifier = identifier;
        made.title = title;
        made.perSecond = perSecond;
        made.meanMilliseconds = mean;
        return made;
    };
    s.nodes = {row("n1", "B", 10, 1.0), row("n2", "A", 30, 0.5), row("n3", "C", 20, 2.0)};
    s.triggers = {{"t1", 1, 0}, {"t2", 5, 0}};
    const auto order = [&](TopSort sort) {
        sortRows(s, sort);
        std::string ids;
        for (const TopNodeRow &row : s.nodes) ids += row.identifier + " ";
        return ids + "| " + s.triggers[0].port;
    };
    EXPECT_EQ(order(TopSort::Time), "n3 n1 n2 | t2");
    EXPECT_EQ(order(TopSort::Rate), "n2 n3 n1 | t2");
    EXPECT_EQ(order(TopSort::Name), "n2 n1 n3 | t1");
    // nextSort steps Time, Rate, Name and then back to Time, so repeated steps cycle through all
    // three.
    EXPECT_EQ(nextSort(TopSort::Time), TopSort::Rate);
    EXPECT_EQ(nextSort(TopSort::Rate), TopSort::Name);
    EXPECT_EQ(nextSort(TopSort::Name), TopSort::Time);
}

}  // namespace
