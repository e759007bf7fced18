#pragma once
// A composition's graph as DOT text, for a runner to draw with Graphviz: one
// node statement per node (a table with its title, instance name, input
// ports on the left and output ports on the right), one edge per cable in
// transmission order, drawn by kind, and published ports marked on the node
// ports they stand for.
//
// Besides what Graphviz draws, the statements carry what a runner needs to
// match the picture with telemetry: every node's ID is its node identifier;
// nodes have `zel_title`, `zel_triggers` (the identifiers of their trigger
// ports, separated by spaces) and `zel_outputs` (the identifiers of all their
// output ports, trigger ports included, separated by spaces), and a node
// whose every execution paints a frame (NodeClass::rendersFrames) has
// `zel_renders="true"`; edges have `zel_from` and `zel_to` (port
// identifiers) and `zel_kind` ("data+event", "event-only" or "data-only").
// A node's table lets its fill show through, so setting a node's fillcolor
// colours it.
#include <string>
#include <vector>

#include "engine/Description.h"

namespace zel::engine {

// A published port: its name, whether it is an input, and the identifiers of
// the node ports it is connected to.
struct PublishedPort {
    std::string name;
    bool isInput = true;
    std::vector<std::string> connectedPortIdentifiers;
};

// The graph of `description` as DOT text.
std::string graphPicture(const Description &description, const std::vector<PublishedPort> &published = {});

// The graph of the set-up composition, with the published ports the
// composition interface reports; empty when no composition is set up.
// Reads only immutable tables, so it may run at any time while the
// composition runs, but not while it is being set up or torn down.
std::string setUpGraphPicture();

}  // namespace zel::engine
