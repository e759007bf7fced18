#pragma once
// composition-ctl's commands that are more than one request. Each returns the
// process's exit status; each reports a failure through `fail`.
#include <string>
#include <vector>

#include "Options.h"
#include "RunnerLinks.h"

namespace ctl {

// Sends one control request to `o.control`; fails when no answer comes
// within `o.wait` seconds.
std::vector<Frame> request(void *context, const Options &o, int code, const std::vector<Frame> &parts);

// composition-app beside this program (in the build tree or the installed
// bin/), else the name, looked for on PATH.
std::string defaultProgram();

// launch: starts composition-app with links of its own and supervises it
// until it ends (a stop request on Ctrl-C, SIGTERM or the composition's own
// stop request); records the links for the other commands.
int launch(void *context, Options &o);

// The running composition's graph as DOT text (control request 1001);
// fails when the composition cannot describe it.
std::string fetchGraph(void *context, const Options &o);

// graph FILE [--live S]: draws the graph to FILE (.svg, .png or .dot).
int drawGraph(void *context, const Options &o);

// telemetry: prints telemetry messages, one line each, until interrupted.
int printTelemetry(void *context, const Options &o);

// top [--window S] [--plain] [--count N]: a live view of the composition's
// nodes and triggers on a terminal, else a plain table every second, until
// q, SIGINT or SIGTERM (status 0).
int top(void *context, const Options &o);

}  // namespace ctl
