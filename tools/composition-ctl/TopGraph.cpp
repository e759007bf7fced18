/*
 * Parses the composition's DOT text with Graphviz into a TopGraph. Each node gives its identifier,
 * title, output ports and render flag from its zel_ attributes. Each word of its zel_triggers
 * becomes a trigger that points at the index this node is about to take in the node list.
 */
#include "TopGraph.h"

#include <graphviz/cgraph.h>

#include <sstream>

#include "engine/GraphvizRead.h"

namespace ctl {

namespace {

// A node attribute's value; empty when the graph declares no such attribute.
std::string attribute(Agnode_t *node, const char *name)
{
    const char *value = agget(node, const_cast<char *>(name));
    return value ? value : "";
}

std::vector<std::string> words(const std::string &list)
{
    std::vector<std::string> found;
    std::istringstream in(list);
    // Splits on whitespace, so an empty or missing attribute gives an empty list.
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

}  // namespace

std::optional<TopGraph> readTopGraph(const std::string &dotText, std::string *problem)
{
    Agraph_t *graph = zel::engine::readDotText(dotText.c_str());
    if (!graph) {
        *problem = "the composition's graph is not DOT text that Graphviz can read";
        return std::nullopt;
    }
    TopGraph read;
    read.name = agnameof(graph) ? agnameof(graph) : "";
    for (Agnode_t *node = agfstnode(graph); node; node = agnxtnode(graph, node)) {
        TopNode entry;
        entry.identifier = agnameof(node);
        entry.title = attribute(node, "zel_title");
        entry.outputs = words(attribute(node, "zel_outputs"));
        entry.renders = attribute(node, "zel_renders") == "true";
        for (const std::string &port : words(attribute(node, "zel_triggers")))
            read.triggers.push_back({port, read.nodes.size()});
        read.nodes.push_back(std::move(entry));
    }
    agclose(graph);
    return read;
}

}  // namespace ctl
