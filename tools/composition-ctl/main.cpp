// composition-ctl: a command-line runner for composition-app. It launches a
// composition and supervises it, and sends it control requests (stop, pause,
// unpause, get and set port values, fire triggers, published ports, its
// graph), prints its telemetry or shows a live view of it (top), over the
// program's ZeroMQ control and telemetry links.
#include <zmq.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "RenderTelemetry.h"
#include "SaveImage.h"

using namespace ctl;

namespace {

// The painting composition's canvas: what save-image saves without a port.
// It is the canvas the composition holds (the hold node's new value), which a
// pause and a live replacement keep; the rendered image of a composition that
// has just replaced another is empty until it renders.
const char *const canvasPort = render::kHeldCanvasPort;

void printText(const std::vector<Frame> &reply, const char *what)
{
    std::optional<std::string> text = reply.empty() ? std::nullopt : reply[0].text();
    if (!text)
        fail(std::string("no such ") + what + " (check the identifier)");
    std::puts(text->c_str());
}

int saveImage(void *context, const Options &o)
{
    const bool named = o.positional.size() == 2;
    const std::string port = named ? o.positional[0] : canvasPort;
    const std::string file = o.positional.back();
    // A named port is looked for among the outputs, then the inputs.
    std::optional<std::string> json;
    for (int code : named ? std::vector<int>{5, 4} : std::vector<int>{4}) {
        std::vector<Frame> reply = request(context, o, code, {Frame::ofBool(true), Frame::ofText(port)});
        json = reply.empty() ? std::nullopt : reply[0].text();
        if (json && !json->empty())
            break;
    }
    if (!json || json->empty())
        fail("no such image port '" + port + "' (check the identifier)");
    std::string problem = saveInterprocessImage(*json, file);
    if (!problem.empty())
        fail(problem);
    std::printf("saved %s\n", file.c_str());
    return 0;
}

int printPublished(void *context, const Options &o)
{
    const std::pair<const char *, int> lists[] = {{"input names", 9},    {"input types", 11},
                                                  {"input details", 12}, {"output names", 10},
                                                  {"output types", 13},  {"output details", 14}};
    for (auto [label, code] : lists) {
        std::vector<Frame> reply = request(context, o, code, {});
        std::printf("%s (%zu):\n", label, reply.size());
        for (auto &f : reply)
            std::printf("  %s\n", f.text().value_or("").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse(argc, argv);
    const std::string &c = o.command;
    auto needs = [&](size_t low, size_t high, const char *form) {
        if (o.positional.size() < low || o.positional.size() > high)
            fail(std::string("usage: composition-ctl ") + form);
    };
    // Each command checks its arguments, then names the links it uses.
    auto links = [&](bool control, bool telemetry) { resolveAddresses(o, control, telemetry); };
    void *context = zmq_ctx_new();
    int result = 0;
    if (c == "launch") {
        result = launch(context, o);
    } else if (c == "stop") {
        needs(0, 0, "stop [--timeout S]");
        links(true, false);
        const int timeout = o.timeout ? static_cast<int>(*o.timeout) : -1;
        std::string problem;
        if (!tryRequest(context, *o.control, stopWait(o.wait, timeout), 0, {Frame::ofInt(timeout)}, &problem))
            fail(problem);
    } else if (c == "pause" || c == "unpause") {
        needs(0, 0, c == "pause" ? "pause" : "unpause");
        links(true, false);
        request(context, o, c == "pause" ? 1 : 2, {});
    } else if (c == "get-input" || c == "get-output") {
        needs(1, 1, "get-input|get-output ID [--interprocess]");
        links(true, false);
        printText(request(context, o, c == "get-input" ? 4 : 5,
                          {Frame::ofBool(o.interprocess), Frame::ofText(o.positional[0])}),
                  c == "get-input" ? "input port" : "output port");
    } else if (c == "summary") {
        needs(1, 1, "summary ID [--output]");
        links(true, false);
        printText(request(context, o, o.output ? 7 : 6, {Frame::ofText(o.positional[0])}),
                  o.output ? "output port" : "input port");
    } else if (c == "set") {
        needs(2, 2, "set ID JSON");
        links(true, false);
        request(context, o, 3, {Frame::ofText(o.positional[0]), Frame::ofText(o.positional[1])});
    } else if (c == "fire") {
        needs(1, 1, "fire ID");
        links(true, false);
        request(context, o, 8, {Frame::ofText(o.positional[0])});
    } else if (c == "save-image") {
        needs(1, 2, "save-image [ID] FILE.png");
        links(true, false);
        result = saveImage(context, o);
    } else if (c == "graph") {
        needs(1, 1, "graph FILE.svg|FILE.png|FILE.dot [--live SECONDS]");
        links(true, o.live.has_value());
        result = drawGraph(context, o);
    } else if (c == "published") {
        needs(0, 0, "published");
        links(true, false);
        result = printPublished(context, o);
    } else if (c == "render") {
        needs(2, 2, "render RECORDING.jsonl OUT.mov [--fps N] [--quiet] [--program PATH]");
        result = renderMovie(context, o);
    } else if (c == "telemetry") {
        needs(0, 0, "telemetry [--json] [--type T] [--id ID] [--count N]");
        links(false, true);
        result = printTelemetry(context, o);
    } else if (c == "top") {
        needs(0, 0, "top [--window S] [--plain] [--count N]");
        links(true, true);
        result = top(context, o);
    } else {
        fail("unknown command '" + c + "' (see composition-ctl --help)");
    }
    zmq_ctx_destroy(context);
    return result;
}
