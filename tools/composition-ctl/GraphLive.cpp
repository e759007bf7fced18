// The graph is read with Graphviz's own parser and written back, so the
// figures are set as attributes of the nodes, edges and graph it holds
// rather than spliced into the text.
#include "GraphLive.h"

#include <graphviz/cgraph.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/GraphvizRead.h"

namespace ctl {

namespace {

// Light to dark: short to long mean times. Nodes that did not run are grey.
const char *const scaleColours[] = {"#ffffcc", "#fed976", "#fd8d3c", "#e31a1c", "#99000d"};
constexpr int scaleSteps = sizeof scaleColours / sizeof scaleColours[0];
const char notRunColour[] = "#e8e8e8";

// The smallest 1, 2 or 5 times a power of ten that is at least `value`.
double roundUp(double value)
{
    if (value <= 0) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12)) return step * power;
    return 10 * power;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string rate(double perSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, perSecond == 0 ? "0/s" : perSecond < 10 ? "%.1f/s" : "%.0f/s", perSecond);
    return text;
}

std::string milliseconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value < 1 ? "%.3f ms" : "%.1f ms", value);
    return text;
}

// Sets attribute `name` of `object`, declaring it when the graph has none.
void set(void *object, const char *name, const std::string &value)
{
    agsafeset(object, const_cast<char *>(name), const_cast<char *>(value.c_str()), const_cast<char *>(""));
}

// Sets an HTML-like label: the string is made an HTML string first, and
// Graphviz finds that one again when the attribute is set to the same text.
void setHtmlLabel(Agraph_t *graph, const std::string &html)
{
    char *label = agstrdup_html(graph, const_cast<char *>(html.c_str()));
    agsafeset(graph, const_cast<char *>("label"), label, const_cast<char *>(""));
    agstrfree(graph, label);
}

std::string scaleLegend(double top, double seconds)
{
    std::string row = "<TR><TD ALIGN=\"LEFT\">mean time per execution over " + number(seconds) + " s:</TD>";
    row += std::string("<TD BGCOLOR=\"") + notRunColour + "\">not run</TD>";
    for (int i = 0; i < scaleSteps; ++i)
        row += std::string("<TD BGCOLOR=\"") + scaleColours[i] + "\"><FONT COLOR=\"" + (i >= 3 ? "white" : "black") +
               "\">" + number(top * i / scaleSteps) + "–" + number(top * (i + 1) / scaleSteps) + " ms</FONT></TD>";
    row += "<TD ALIGN=\"LEFT\">  cables: events per second</TD></TR>";
    return "<TABLE BORDER=\"0\" CELLSPACING=\"4\" CELLPADDING=\"2\">" + row + "</TABLE>";
}

std::string attribute(void *object, const char *name)
{
    const char *value = agget(object, const_cast<char *>(name));
    return value ? value : "";
}

}  // namespace

std::string drawLiveFigures(const std::string &dotText, const LiveFigures &figures, std::string *problem)
{
    Agraph_t *graph = zel::engine::readDotText(dotText.c_str());
    if (!graph) {
        *problem = "the composition's graph is not DOT text that Graphviz can read";
        return {};
    }
    const double seconds = figures.seconds > 0 ? figures.seconds : 1;

    double longestMean = 0;
    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node)) {
        auto found = figures.nodes.find(agnameof(node));
        if (found != figures.nodes.end()) longestMean = std::max(longestMean, found->second.meanMilliseconds());
    }
    const double top = roundUp(longestMean);

    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node)) {
        auto found = figures.nodes.find(agnameof(node));
        std::string tooltip = attribute(node, "tooltip");
        if (found == figures.nodes.end() || found->second.runs == 0) {
            set(node, "fillcolor", notRunColour);
            set(node, "tooltip", tooltip + "\nnot run");
            continue;
        }
        const NodeTimes &times = found->second;
        const int step = std::min(scaleSteps - 1, static_cast<int>(times.meanMilliseconds() / top * scaleSteps));
        set(node, "fillcolor", scaleColours[step]);
        set(node, "tooltip", tooltip + "\n" + rate(static_cast<double>(times.runs) / seconds) + ", mean " +
                                 milliseconds(times.meanMilliseconds()) + ", longest " +
                                 milliseconds(times.longestMilliseconds));
    }

    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node))
        for (Agedge_t *edge = agfstout(graph, node); edge; edge = agnxtout(graph, edge)) {
            // Every event through the output crosses each of its cables,
            // except a data-only one.
            double perSecond = 0;
            if (attribute(edge, "zel_kind") != "data-only") {
                auto sent = figures.outputEvents.find(attribute(edge, "zel_from"));
                if (sent != figures.outputEvents.end()) perSecond = static_cast<double>(sent->second) / seconds;
            }
            set(edge, "label", rate(perSecond));
            set(edge, "fontsize", "8");
            set(edge, "fontname", "DejaVu Sans");
            const std::string colour = attribute(edge, "color");
            if (!colour.empty()) set(edge, "fontcolor", colour);
        }

    // The scale above the legend the graph already has.
    const char *legend = agget(graph, const_cast<char *>("label"));
    std::string label = "<TABLE BORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"0\"><TR><TD ALIGN=\"LEFT\">" +
                        scaleLegend(top, seconds) + "</TD></TR>";
    if (legend && *legend && aghtmlstr(const_cast<char *>(legend)))
        label += std::string("<TR><TD ALIGN=\"LEFT\">") + legend + "</TD></TR>";
    label += "</TABLE>";
    setHtmlLabel(graph, label);

    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    const bool written = out && agwrite(graph, out) == 0;
    if (out) std::fclose(out);
    agclose(graph);
    std::string text = written && buffer ? std::string(buffer, size) : std::string();
    std::free(buffer);
    if (text.empty()) *problem = "could not write the annotated graph";
    return text;
}

}  // namespace ctl
