/*
 * Fetches the running composition's graph as DOT text over the control link and saves it to a
 * file. With a live period, it first watches telemetry and paints those figures onto the graph
 * before saving. drawGraph checks the file's extension before any request, so a wrong name fails
 * without contacting the composition.
 */
#include "Commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "GraphFile.h"
#include "GraphLive.h"
#include "LiveFigures.h"

namespace ctl {

namespace {

// Our own control request for the composition's graph as DOT text.
const int graphRequest = 1001;

}  // namespace

std::string fetchGraph(void *context, const Options &o)
{
    std::vector<Frame> reply = request(context, o, graphRequest, {});
    // An empty reply counts the same as a missing or empty text.
    std::optional<std::string> text = reply.empty() ? std::nullopt : reply[0].text();
    if (!text || text->empty())
        fail("the composition at " + *o.control + " cannot describe its graph (request " +
             std::to_string(graphRequest) + " is not supported, or no composition is set up)");
    return *text;
}

int drawGraph(void *context, const Options &o)
{
    const std::string file = o.positional[0];
    if (graphFormatOf(file).empty())
        fail("'" + file + "' does not end in .svg, .png or .dot (the extension chooses the format)");
    std::string text = fetchGraph(context, o);
    std::string problem;
    if (o.live) {
        LiveFigures figures;
        problem = watchTelemetry(context, *o.telemetry, *o.live, o.wait, &figures);
        // Annotation is tried only when the watch succeeded, and either failure ends the command.
        if (problem.empty())
            text = drawLiveFigures(text, figures, &problem);
        if (!problem.empty())
            fail(problem);
    }
    problem = writeGraphFile(text, file);
    if (!problem.empty())
        fail(problem);
    std::printf("saved %s\n", file.c_str());
    return 0;
}

}  // namespace ctl
