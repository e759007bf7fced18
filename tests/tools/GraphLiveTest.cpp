// Telemetry figures drawn on the painting's graph, in process: nodes filled
// by the step of the scale their mean time falls in, cables labelled with
// events per second from their output's count, and the pairing of started
// and finished messages per node.
#include <graphviz/cgraph.h>
#include <gtest/gtest.h>

#include <string>

#include "GraphLive.h"
#include "LiveFigures.h"
#include "composition/PaintingDescription.h"
#include "engine/GraphPicture.h"
#include "engine/GraphvizRead.h"
#include "engine/Identifiers.h"

namespace {

using ctl::LiveFigures;

std::string identifierOf(const char *instance)
{
    // Maps an instance name to the identifier used in the graph and in telemetry; an unknown name
    // gives an empty string.
    for (const zel::engine::NodeSpec &node : zel::composition::paintingDescription().nodes)
        if (std::string(node.name) == instance) return zel::engine::nodeIdentifier(node.nodeClass->key, node.name);
    return {};
}

std::string get(void *object, const char *name)
{
    const char *value = agget(object, const_cast<char *>(name));
    // agget yields null for an undeclared attribute, so null is turned into "" to let comparisons
    // work.
    return value ? value : "";
}

// The background colour of the legend cell whose text starts with `text`.
std::string legendColour(const std::string &legend, const std::string &text)
{
    // Matching from ">" finds only cell text, and rfind then finds the nearest cell opener before
    // it.
    const size_t at = legend.find(">" + text);
    if (at == std::string::npos) return {};
    const size_t cell = legend.rfind("<TD BGCOLOR=\"", at);
    if (cell == std::string::npos) return {};
    // 13 is the length of the text searched for above, so start points at the colour's first
    // character.
    const size_t start = cell + 13;
    return legend.substr(start, legend.find('"', start) - start);
}

// The label of the first edge whose zel_from is `from` and zel_kind `kind`.
std::string edgeLabel(Agraph_t *graph, const std::string &from, const std::string &kind)
{
    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node))
        for (Agedge_t *edge = agfstout(graph, node); edge; edge = agnxtout(graph, edge))
            if (get(edge, "zel_from") == from && get(edge, "zel_kind") == kind) return get(edge, "label");
    // A visible marker is returned so that a missing edge is not mistaken for an empty label.
    return "(no such edge)";
}

}  // namespace

TEST(GraphLive, NodesTakeTheScaleStepOfTheirMeanTimeAndCablesTheirOutputsRate)
{
    LiveFigures figures;
    // Rates are counts divided by these 2 s: 30 frames give 15/s, and 3 transform events give
    // 1.5/s.
    figures.seconds = 2;
    // Render 9 ms, frame values 3 ms, Scale 0.5 ms: a 0-10 ms scale in five steps.
    const struct {
        const char *node;
        double start, end;
    } runs[] = {{"RenderLayersToImage", 0, 8}, {"RenderLayersToImage", 20, 30}, {"GetFrameValues2", 0, 3},
                {"Scale3", 0, 0.5}};
    for (const auto &run : runs) {
        figures.nodeStarted(identifierOf(run.node), run.start);
        figures.nodeFinished(identifierOf(run.node), run.end);
    }
    const std::string frames = identifierOf("ReceiveLeapFrame") + "__runtime__receivedFrame";
    const std::string transform = identifierOf("GetHandValues2") + "__runtime__transform_event";
    const std::string windowProperties = identifierOf("MakeList4") + "__runtime__list_event";
    for (int i = 0; i < 30; ++i) figures.outputSent(frames);
    for (int i = 0; i < 3; ++i) figures.outputSent(transform);
    // list_event is sent 7 times, but its cable is data-only, so its label must still read 0/s.
    for (int i = 0; i < 7; ++i) figures.outputSent(windowProperties);

    std::string problem;
    const std::string text =
        ctl::drawLiveFigures(zel::engine::graphPicture(zel::composition::paintingDescription()), figures, &problem);
    ASSERT_EQ(problem, "");
    Agraph_t *graph = zel::engine::readDotText(text.c_str());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(agnnodes(graph), 33);
    EXPECT_EQ(agnedges(graph), 41);
    const std::string legend = get(graph, "label");

    // ApplyMask and ReceiveLeapFrame never started, so both take the not-run colour.
    const struct {
        const char *node, *step;
    } fills[] = {{"RenderLayersToImage", "8–10 ms"}, {"GetFrameValues2", "2–4 ms"}, {"Scale3", "0–2 ms"},
                 {"ApplyMask", "not run"}, {"ReceiveLeapFrame", "not run"}};
    for (const auto &fill : fills) {
        Agnode_t *node = agnode(graph, const_cast<char *>(identifierOf(fill.node).c_str()), 0);
        ASSERT_NE(node, nullptr) << fill.node;
        const std::string colour = legendColour(legend, fill.step);
        EXPECT_NE(colour, "") << fill.step << " is not in the legend: " << legend;
        EXPECT_EQ(get(node, "fillcolor"), colour) << fill.node;
    }
    Agnode_t *render = agnode(graph, const_cast<char *>(identifierOf("RenderLayersToImage").c_str()), 0);
    EXPECT_NE(get(render, "tooltip").find("1.0/s, mean 9.0 ms, longest 10.0 ms"), std::string::npos)
        << get(render, "tooltip");

    EXPECT_EQ(edgeLabel(graph, frames, "data+event"), "15/s");
    EXPECT_EQ(edgeLabel(graph, transform, "data+event"), "1.5/s");
    EXPECT_EQ(edgeLabel(graph, windowProperties, "data-only"), "0/s") << "no event crosses a data-only cable";
    EXPECT_EQ(edgeLabel(graph, identifierOf("FireOnStart") + "__runtime__started", "event-only"), "0/s");
    agclose(graph);
}

TEST(GraphLive, TextGraphvizCannotReadIsRefused)
{
    std::string problem;
    // Truncated DOT yields an empty result, with the reason written to problem.
    EXPECT_EQ(ctl::drawLiveFigures("digraph { a -> ", LiveFigures{}, &problem), "");
    EXPECT_NE(problem.find("not DOT text"), std::string::npos) << problem;
}

TEST(LiveFigures, RunsArePairedPerNodeAndAFinishWithoutItsStartIsNotCounted)
{
    LiveFigures figures;
    figures.nodeFinished("b", 5);  // started before the watch
    figures.nodeStarted("a", 10);
    figures.nodeStarted("b", 11);  // a and b overlap
    figures.nodeFinished("a", 14);
    figures.nodeFinished("b", 12);
    figures.nodeStarted("a", 20);
    figures.nodeFinished("a", 21);
    figures.nodeFinished("a", 30);  // no start of its own

    ASSERT_EQ(figures.nodes.count("a"), 1u);
    // a's runs at 10–14 and 20–21 pair up as 4 ms and 1 ms, giving a mean of 2.5 and a longest of
    // 4; the unmatched finish at 30 is ignored.
    EXPECT_EQ(figures.nodes["a"].runs, 2u);
    EXPECT_DOUBLE_EQ(figures.nodes["a"].meanMilliseconds(), 2.5);
    EXPECT_DOUBLE_EQ(figures.nodes["a"].longestMilliseconds, 4);
    // Only b's run at 11–12 counts, giving 1 ms; its overlap with a does not disturb the pairing.
    EXPECT_EQ(figures.nodes["b"].runs, 1u);
    EXPECT_DOUBLE_EQ(figures.nodes["b"].meanMilliseconds(), 1);
}
