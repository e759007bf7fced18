// Reading state texts with Graphviz. The context is made with the dot layout
// and core plugins preloaded (linked in, see CMakeLists.txt), so Graphviz
// needs no plugin configuration file and loads nothing from disk.
#include "engine/StateText.h"

#include <graphviz/gvc.h>
#include <graphviz/gvplugin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/CarriedOver.h"
#include "engine/GraphvizRead.h"
#include "log/ZelLog.h"

extern "C" {
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
extern gvplugin_library_t gvplugin_core_LTX_library;
}

GVC_t *graphvizContext = nullptr;

namespace {

lt_symlist_t preloadedPlugins[] = {
    {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
    {"gvplugin_core_LTX_library", &gvplugin_core_LTX_library},
    {nullptr, nullptr},
};

// Graphviz's complaints (syntax errors, layout warnings) go to the log, one
// line per message: Graphviz hands a message over in fragments (the syntax
// error, then the text near it, ...), so fragments are gathered until a line
// ends. Only one state text is read at a time, so one buffer serves.
std::string pendingMessage;

void logGraphvizLine(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) ZEL_LOG("Graphviz: %s", line.c_str());
}

int logGraphvizMessage(char *message)
{
    pendingMessage += message ? message : "";
    for (size_t end; (end = pendingMessage.find('\n')) != std::string::npos;) {
        logGraphvizLine(pendingMessage.substr(0, end));
        pendingMessage.erase(0, end + 1);
    }
    return 0;
}

// Logs what is left of a message that did not end its line.
void flushGraphvizMessage()
{
    logGraphvizLine(std::move(pendingMessage));
    pendingMessage.clear();
}

// The record field whose port name is `port`, searching nested fields too.
bool hasField(const field_t *field, const char *port, int depth = 0)
{
    if (!field || depth > 64) return false;
    if (field->id && std::strcmp(field->id, port) == 0) return true;
    for (int i = 0; i < field->n_flds; ++i)
        if (hasField(field->fld[i], port, depth + 1)) return true;
    return false;
}

bool isRecord(Agnode_t *node)
{
    const shape_desc *shape = ND_shape(node);
    return shape && shape->name && (std::strcmp(shape->name, "record") == 0 || std::strcmp(shape->name, "Mrecord") == 0);
}

// Each pair of backslashes becomes one.
char *unescape(const char *text)
{
    const size_t length = std::strlen(text);
    char *out = static_cast<char *>(std::malloc(length + 1));
    if (!out) return nullptr;
    char *to = out;
    for (size_t i = 0; i < length; ++i) {
        *to++ = text[i];
        if (text[i] == '\\' && text[i + 1] == '\\') ++i;
    }
    *to = '\0';
    return out;
}

}  // namespace

Agraph_t *openGraphvizGraph(const char *text)
{
    if (!text) return nullptr;
    if (strnlen(text, zel::engine::maxStateTextSize + 1) > zel::engine::maxStateTextSize) {
        ZEL_LOG("The state text is longer than %zu bytes; nothing applied.", zel::engine::maxStateTextSize);
        return nullptr;
    }
    if (graphvizContext) {
        ZEL_LOG("A state text is already open; only one can be read at a time.");
        return nullptr;
    }
    agseterrf(logGraphvizMessage);
    agseterr(AGWARN);
    GVC_t *context = gvContextPlugins(preloadedPlugins, 0);
    if (!context) return nullptr;
    Agraph_t *graph = zel::engine::readDotText(text);
    flushGraphvizMessage();
    if (!graph) {
        ZEL_LOG("The state text is not a graph; nothing applied.");
        gvFreeContext(context);
        return nullptr;
    }
    agattr(graph, AGRAPH, const_cast<char *>("rankdir"), const_cast<char *>("LR"));
    agattr(graph, AGNODE, const_cast<char *>("shape"), const_cast<char *>("Mrecord"));
    const int laidOut = gvLayout(context, graph, "dot");
    flushGraphvizMessage();
    if (laidOut != 0) {
        ZEL_LOG("The state text could not be laid out; nothing applied.");
        agclose(graph);
        gvFreeContext(context);
        return nullptr;
    }
    graphvizContext = context;
    return graph;
}

char *getConstantValueFromGraphviz(Agraph_t *graph, const char *nodeName, const char *portName)
{
    if (!graph || !nodeName || !portName) return nullptr;
    char *mappedNode = nullptr;
    char *mappedPort = nullptr;
    mapFromReplacementNodeAndPort(nodeName, portName, &mappedNode, &mappedPort);
    if (mappedNode) {
        nodeName = mappedNode;
        portName = mappedPort;
    }
    char *value = nullptr;
    Agnode_t *node = agnode(graph, const_cast<char *>(nodeName), 0);
    if (node && isRecord(node) && hasField(static_cast<const field_t *>(ND_shape_info(node)), portName)) {
        const std::string attribute = std::string("_") + portName;
        // An attribute that only other nodes set reads as "" here: absent too.
        const char *text = agget(node, const_cast<char *>(attribute.c_str()));
        if (text && *text) value = unescape(text);
    }
    std::free(mappedNode);
    std::free(mappedPort);
    return value;
}

void closeGraphvizGraph(Agraph_t *graph)
{
    if (!graph) return;
    if (graphvizContext) gvFreeLayout(graphvizContext, graph);
    agclose(graph);
    if (graphvizContext) gvFreeContext(graphvizContext);
    graphvizContext = nullptr;
}
