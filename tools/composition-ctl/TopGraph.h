#pragma once
// What `composition-ctl top` needs from the composition's graph (the DOT text
// of control request 1001): telemetry carries identifiers only, so the nodes
// to list, their titles, which output ports belong to which node, which of
// them are triggers and which node paints the frames all come from here.
// The text is read with Graphviz's own parser (GraphPicture.h says which
// attributes carry what).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

struct TopNode {
    std::string identifier;            // the node identifier (its DOT node ID)
    std::string title;                 // zel_title: the class title ("Scale")
    std::vector<std::string> outputs;  // zel_outputs: output port identifiers, triggers included
    bool renders = false;              // zel_renders: each execution paints a frame
};

struct TopTrigger {
    std::string port;  // the trigger port identifier
    size_t node = 0;   // index of its node in TopGraph::nodes
};

struct TopGraph {
    std::string name;                  // the composition's name (the graph's)
    std::vector<TopNode> nodes;        // in the graph's order
    std::vector<TopTrigger> triggers;  // in node order, then port order (zel_triggers)
};

// The nodes and triggers of `dotText`; nullopt, with `problem` set, when
// Graphviz cannot read it.
std::optional<TopGraph> readTopGraph(const std::string &dotText, std::string *problem);

}  // namespace ctl
