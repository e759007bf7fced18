#pragma once
// composition-ctl's commands that are more than one request. Each returns the
// process's exit status; each reports a failure through `fail`.
#include <sys/types.h>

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

// Starts `program` (looked for on PATH when it names no folder) with `args`,
// for a command's own use: with this process's environment less the names in
// `unset` and with `set` ("NAME=value") added, its standard input from
// /dev/null, its standard output and error into `logPath`, in a process group
// of its own (a Ctrl-C at the terminal reaches composition-ctl only) and sent
// SIGTERM should composition-ctl die first. Its pid, or -1 with `problem` set
// when it cannot be started (a program that cannot be run included).
pid_t startPrivateProgram(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &unset, const std::vector<std::string> &set,
                          const std::string &logPath, std::string *problem);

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
// render RECORDING.jsonl OUT.mov [--fps N] [--quiet]: renders a hand-tracking
// recording through the painting, headless, into a movie, every frame once.
int renderMovie(void *context, const Options &o);

}  // namespace ctl
