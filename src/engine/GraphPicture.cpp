// The graph picture of a composition description (GraphPicture.h).
//
// Nodes are HTML-like tables rather than records: their cells can be
// coloured one by one, which marks trigger and published ports. The graph
// runs left to right, so cables leave outputs on the right side of a node
// and enter inputs on the left side.
#include "engine/GraphPicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "composition/CompositionInterface.h"
#include "engine/DescriptionLookup.h"
#include "engine/Engine.h"
#include "engine/Identifiers.h"

namespace zel::engine {

namespace {

// How each kind of cable is drawn: solid dark for data with its event,
// dashed orange for an event alone, dotted blue for data alone.
struct CableLook {
    const char *kind;
    const char *attributes;
    const char *colour;
    const char *sample;
    const char *legend;
};

const CableLook &lookOf(CableKind kind)
{
    static const CableLook looks[] = {
        {"data+event", "style=solid color=\"#303030\" penwidth=1.2", "#303030", "———", "data and event"},
        {"event-only", "style=dashed color=\"#d06a00\" arrowhead=empty", "#d06a00", "- - -", "event only"},
        {"data-only", "style=dotted color=\"#2a6fbf\" penwidth=1.6 arrowhead=odot", "#2a6fbf", "· · ·", "data only"},
    };
    switch (kind) {
    case CableKind::EventOnly: return looks[1];
    case CableKind::DataOnly: return looks[2];
    case CableKind::DataAndEvent: break;
    }
    return looks[0];
}

const char headerColour[] = "#dde6f0";
const char triggerNodeHeaderColour[] = "#f3d7b6";
const char triggerPortColour[] = "#fbe6cf";
const char publishedPortColour[] = "#fff0a0";

// `text` made representable in a DOT quoted string. Graphviz reads a pair of
// backslashes there as two backslashes and a backslash before '"' as a quote,
// so an odd run of backslashes just before a quote or the closing quote
// cannot be written: such a run gets one more backslash. Line breaks become
// "\n", so every statement stays on one line. Port cell names go through
// this too, so a cable's port reference and the cell's PORT name agree.
std::string dotSafe(const std::string &text)
{
    std::string out;
    size_t run = 0;  // backslashes just written
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if ((c == '"' || c == '\0') && run % 2 == 1) out += '\\';
        if (c == '\0') break;
        if (c == '\n') {
            out += "\\n";
            run = 0;
            continue;
        }
        out += c;
        run = c == '\\' ? run + 1 : 0;
    }
    return out;
}

// A DOT quoted string.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : dotSafe(text)) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Text inside an HTML-like label (or one of its attribute values).
std::string html(const char *text)
{
    std::string out;
    for (const char *c = text ? text : ""; *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *c;
        }
    }
    return out;
}

// Cell port names: inputs and outputs apart, since a node may have an input
// and an output of the same name.
std::string inputCell(const char *port) { return dotSafe(std::string("in_") + (port ? port : "")); }
std::string outputCell(const char *port) { return dotSafe(std::string("out_") + (port ? port : "")); }

// The published ports connected to the port with identifier `identifier`.
std::vector<const PublishedPort *> publishedAt(const std::vector<PublishedPort> &published,
                                               const std::string &identifier, bool isInput)
{
    std::vector<const PublishedPort *> found;
    for (const PublishedPort &port : published) {
        if (port.isInput != isInput) continue;
        for (const std::string &connected : port.connectedPortIdentifiers)
            if (connected == identifier) {
                found.push_back(&port);
                break;
            }
    }
    return found;
}

// One port's cell: its name, in grey for the event-only `refresh`, on a
// coloured background when it is a trigger or published (with the published
// names in italics on the outer side).
std::string portCell(const char *name, const std::string &identifier, bool isInput, bool isTrigger, bool isRefresh,
                     const std::vector<PublishedPort> &published)
{
    std::vector<const PublishedPort *> names = publishedAt(published, identifier, isInput);
    std::string text = isRefresh ? "<FONT COLOR=\"#808080\">" + html(name) + "</FONT>" : html(name);
    for (const PublishedPort *port : names)
        text = isInput ? "<I>" + html(port->name.c_str()) + "</I> ▸ " + text
                       : text + " ▸ <I>" + html(port->name.c_str()) + "</I>";
    std::string cell = "<TD PORT=\"" + html((isInput ? inputCell(name) : outputCell(name)).c_str()) + "\" ALIGN=\"" +
                       (isInput ? "LEFT" : "RIGHT") + "\"";
    if (!names.empty())
        cell += std::string(" BGCOLOR=\"") + publishedPortColour + "\"";
    else if (isTrigger)
        cell += std::string(" BGCOLOR=\"") + triggerPortColour + "\"";
    return cell + ">" + text + "</TD>";
}

// The node's table: a header with the class title and the instance name,
// then one row per port pair, inputs on the left (`refresh` first) and
// outputs on the right, the shorter column padded with empty cells.
std::string nodeStatement(const NodeSpec &node, const std::vector<PublishedPort> &published)
{
    const NodeClass &nodeClass = *node.nodeClass;
    const std::string identifier = nodeIdentifier(nodeClass.key, node.name);

    std::vector<std::string> inputs = {
        portCell("refresh", portIdentifier(identifier, "refresh", false), true, false, true, published)};
    for (const PortSpec &port : nodeClass.inputs)
        inputs.push_back(portCell(port.name, portIdentifier(identifier, port.name, false), true, false, false, published));
    std::vector<std::string> outputs;
    std::string triggers, outputIdentifiers;
    for (const PortSpec &port : nodeClass.outputs) {
        const std::string portId = portIdentifier(identifier, port.name, port.trigger);
        outputs.push_back(portCell(port.name, portId, false, port.trigger, false, published));
        if (port.trigger) triggers += (triggers.empty() ? "" : " ") + portId;
        outputIdentifiers += (outputIdentifiers.empty() ? "" : " ") + portId;
    }

    const char *header = triggers.empty() ? headerColour : triggerNodeHeaderColour;
    std::string label =
        std::string("<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"2\" COLOR=\"#5a5a5a\">"
                    "<TR><TD COLSPAN=\"2\" CELLPADDING=\"4\" BGCOLOR=\"") +
        header + "\"><B>" + html(nodeClass.title) + "</B><BR/><FONT POINT-SIZE=\"8\" COLOR=\"#505050\">" +
        html(node.name) + "</FONT></TD></TR>";
    for (size_t row = 0; row < std::max(inputs.size(), outputs.size()); ++row)
        label += "<TR>" + (row < inputs.size() ? inputs[row] : "<TD></TD>") +
                 (row < outputs.size() ? outputs[row] : "<TD></TD>") + "</TR>";
    label += "</TABLE>";

    return "  " + quoted(identifier) + " [zel_title=" + quoted(nodeClass.title ? nodeClass.title : "") +
           " zel_triggers=" + quoted(triggers) + " zel_outputs=" + quoted(outputIdentifiers) +
           (nodeClass.rendersFrames ? " zel_renders=\"true\"" : "") + " tooltip=" +
           quoted(std::string(nodeClass.key ? nodeClass.key : "") + " " + (nodeClass.version ? nodeClass.version : "")) +
           " label=<" + label + ">];\n";
}

// One end of a cable: the node's identifier and the port's, and where the
// edge attaches. A node the description does not hold is drawn by its name.
struct CableEnd {
    std::string node, port, cell;
    const NodeSpec *entry = nullptr;  // the node's entry in the description, when it has one
};

CableEnd cableEnd(const Description &description, const PortRef &ref, bool isInput)
{
    const NodeSpec *node = findNodeSpec(description, ref.node);
    if (!node || !node->nodeClass) return {ref.node ? ref.node : "", "", ""};
    const std::string identifier = nodeIdentifier(node->nodeClass->key, node->name);
    bool isTrigger = false;
    if (!isInput) {
        const int index = findPortIndex(node->nodeClass->outputs, ref.port);
        isTrigger = index >= 0 && node->nodeClass->outputs[static_cast<size_t>(index)].trigger;
    }
    return {identifier, portIdentifier(identifier, ref.port, isTrigger),
            isInput ? inputCell(ref.port) : outputCell(ref.port), node};
}

std::string edgeStatement(const Description &description, const CableSpec &cable)
{
    const CableEnd from = cableEnd(description, cable.from, false);
    const CableEnd to = cableEnd(description, cable.to, true);
    const CableLook &look = lookOf(cable.kind);
    std::string statement = "  " + quoted(from.node);
    if (!from.cell.empty()) statement += ":" + quoted(from.cell) + ":e";
    statement += " -> " + quoted(to.node);
    if (!to.cell.empty()) statement += ":" + quoted(to.cell) + ":w";
    statement += " [zel_from=" + quoted(from.port) + " zel_to=" + quoted(to.port) + " zel_kind=" +
                 quoted(look.kind) + " " + look.attributes;
    // An event that reaches a hold node through a value input stops there:
    // such a cable closes a feedback loop (the painting's canvas), so it does
    // not pull its node to the right of where the loop begins.
    const bool closesLoop = to.entry && to.entry->nodeClass->outputRule == OutputEventRule::HoldValue &&
                            (!cable.to.port || std::strcmp(cable.to.port, "refresh") != 0);
    if (closesLoop) statement += " constraint=false";
    return statement + "];\n";
}

// The key to the drawing, as the graph's label (not as nodes, so the node
// statements stay one per composition node).
std::string legend()
{
    std::string row = "<TR>";
    for (CableKind kind : {CableKind::DataAndEvent, CableKind::EventOnly, CableKind::DataOnly}) {
        const CableLook &look = lookOf(kind);
        row += std::string("<TD><FONT COLOR=\"") + look.colour + "\"><B>" + look.sample + "</B></FONT> " +
               look.legend + "</TD>";
    }
    row += std::string("<TD BGCOLOR=\"") + triggerPortColour + "\">trigger port</TD>";
    row += std::string("<TD BGCOLOR=\"") + publishedPortColour + "\"><I>name</I> ▸ published port</TD>";
    return "<<TABLE BORDER=\"0\" CELLSPACING=\"6\" CELLPADDING=\"2\">" + row + "</TR></TABLE>>";
}

// The texts of a composition-interface array of `count` entries, which is freed.
std::vector<std::string> takeTexts(char **texts, unsigned int count)
{
    std::vector<std::string> out;
    if (!texts) return out;
    for (unsigned int i = 0; i < count; ++i) {
        if (texts[i]) out.emplace_back(texts[i]);
        std::free(texts[i]);
    }
    std::free(texts);
    return out;
}

std::vector<PublishedPort> interfacePublishedPorts()
{
    std::vector<PublishedPort> published;
    for (bool isInput : {true, false}) {
        const std::vector<std::string> names =
            isInput ? takeTexts(getPublishedInputPortNames(), getPublishedInputPortCount())
                    : takeTexts(getPublishedOutputPortNames(), getPublishedOutputPortCount());
        for (const std::string &name : names) {
            const char *n = name.c_str();
            published.push_back(
                {name, isInput,
                 isInput ? takeTexts(getPublishedInputPortConnectedIdentifiers(n),
                                     getPublishedInputPortConnectedIdentifierCount(n))
                         : takeTexts(getPublishedOutputPortConnectedIdentifiers(n),
                                     getPublishedOutputPortConnectedIdentifierCount(n))});
        }
    }
    return published;
}

}  // namespace

std::string graphPicture(const Description &description, const std::vector<PublishedPort> &published)
{
    std::string text = "digraph " + quoted(description.name ? description.name : "composition") + " {\n";
    text += "  graph [rankdir=LR nodesep=0.2 ranksep=0.45 fontname=\"DejaVu Sans\" fontsize=10 labelloc=b "
            "labeljust=l label=" +
            legend() + "];\n";
    // The table is as large as the node and lets the node's fill show, so a
    // runner can colour a node by setting its fillcolor alone.
    text += "  node [shape=none margin=0 width=0 height=0 style=filled fillcolor=white fontname=\"DejaVu Sans\" "
            "fontsize=10];\n";
    text += "  edge [arrowsize=0.7];\n";
    for (const NodeSpec &node : description.nodes)
        if (node.nodeClass) text += nodeStatement(node, published);
    for (const CableSpec &cable : description.cables) text += edgeStatement(description, cable);
    return text + "}\n";
}

std::string setUpGraphPicture()
{
    const Description *description = setUpDescription();
    return description ? graphPicture(*description, interfacePublishedPorts()) : std::string();
}

}  // namespace zel::engine
