#pragma once
// Draws figures watched from telemetry onto a composition's graph (the DOT
// text of control request 1001): each node filled by its mean time per
// execution, each cable labelled with the events per second that crossed
// it, and the colour scale added to the graph's legend (its label).
#include <string>

#include "LiveFigures.h"

namespace ctl {

// The annotated DOT text; empty, with `problem` set, when Graphviz cannot
// read `dotText`.
std::string drawLiveFigures(const std::string &dotText, const LiveFigures &figures, std::string *problem);

}  // namespace ctl
