// Writing and applying composition state texts.
//
// Each node's statement is a printf template derived from the node's entry in
// the description (class, version, title, port layout, tint,
// trigger throttling), with one "%s" per value: every data input, then the
// instance-data address of a stateful node. Serialising fills the templates
// with the escaped current values.
#include "engine/Serialisation.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/CarriedOver.h"
#include "engine/Engine.h"
#include "engine/EngineInternal.h"
#include "engine/HandOver.h"
#include "engine/StateText.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

namespace zel::engine {

using namespace internal;

namespace {

// Literal text inside a printf template.
std::string literal(const char *text)
{
    std::string out;
    for (const char *c = text ? text : ""; *c; ++c) {
        if (*c == '%') out += '%';
        out += *c;
    }
    return out;
}

std::string escapedLiteral(const char *text)
{
    char *escaped = transcodeToGraphvizIdentifier(text);
    std::string out = literal(escaped);
    std::free(escaped);
    return out;
}

const TriggerSpec *findTrigger(const Description &description, const char *node, const char *port)
{
    for (const TriggerSpec &trigger : description.triggers)
        if (std::strcmp(trigger.port.node, node) == 0 && std::strcmp(trigger.port.port, port) == 0) return &trigger;
    return nullptr;
}

std::string makeTemplate(const Description &description, const NodeSpec &node)
{
    const NodeClass &nodeClass = *node.nodeClass;
    std::string label = escapedLiteral(nodeClass.title) + "|<instanceData>instanceData\\l|<refresh>refresh\\l";
    auto field = [&](const char *port, const char *end) {
        const std::string name = escapedLiteral(port);
        label += "|<" + name + ">" + name + end;
    };
    for (const PortSpec &port : nodeClass.inputs) field(port.name, "\\l");
    for (const PortSpec &port : nodeClass.outputs) field(port.name, "\\r");

    std::string statement = escapedLiteral(node.name) + " [type=\"" + escapedLiteral(nodeClass.key) +
                            "\" version=\"" + escapedLiteral(nodeClass.version) + "\" label=\"" + label + "\"";
    if (node.tint) statement += " fillcolor=\"" + escapedLiteral(node.tint) + "\"";
    for (const PortSpec &port : nodeClass.inputs)
        if (port.type) statement += " _" + escapedLiteral(port.name) + "=\"%s\"";
    for (const PortSpec &port : nodeClass.outputs) {
        if (!port.trigger) continue;
        const TriggerSpec *trigger = findTrigger(description, node.name, port.name);
        const bool drop = trigger && trigger->throttling == Throttling::Drop;
        statement += " _" + escapedLiteral(port.name) + "_eventThrottling=\"" + (drop ? "drop" : "enqueue") + "\"";
    }
    if (nodeClass.stateful) statement += " _instanceData=\"%s\"";
    return statement + "];";
}

// The templates of a description's nodes, in node order. Made at each
// serialisation (a few dozen short strings): a cache keyed by the description's
// address could outlive a description and serve another one at that address.
std::vector<std::string> templates(const Description &description)
{
    std::vector<std::string> made;
    made.reserve(description.nodes.size());
    for (const NodeSpec &node : description.nodes) made.push_back(makeTemplate(description, node));
    return made;
}

// printf with a run-time template of "%s" conversions only.
std::string format(const std::string &pattern, const std::vector<char *> &values)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
        } else if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {  // "%s"
            out += next < values.size() && values[next] ? values[next] : "";
            ++next;
            ++i;
        }
    }
    return out;
}

char *copy(const std::string &text)
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// A whole lower-case or upper-case hexadecimal number, as "%lx" writes it.
bool parseAddress(const char *text, uintptr_t *address)
{
    if (!text || !*text || std::strlen(text) > 2 * sizeof(uintptr_t)) return false;
    for (const char *c = text; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 16);
    if (errno != 0 || *end) return false;
    *address = static_cast<uintptr_t>(value);
    return true;
}

// Gives `node` the instance data at the address `text`, while every node is
// held. Only a live block of the node's own class that no other node of this
// composition holds is taken. A block handed over by the replaced composition
// comes with the reference that composition held; any other block is retained.
// The block the node had is finalised by its class before it is released.
void adoptInstanceData(Composition &c, Node &node, const char *text)
{
    const char *name = node.entry->name;
    uintptr_t address = 0;
    if (!parseAddress(text, &address)) {
        ZEL_LOG("State text: the instance data of '%s' is not an address ('%s'); ignored.", name, text);
        return;
    }
    void *instance = reinterpret_cast<void *>(address);
    // The node's own, or none (the replaced composition had not initialised its nodes).
    if (instance == node.instance || !instance) return;
    if (!zel::heap::isLive(instance, instanceDataKind(node.nodeClass->key))) {
        ZEL_LOG("State text: %s is not live instance data of class '%s' (node '%s'); ignored.", text,
                node.nodeClass->key, name);
        return;
    }
    for (auto &other : c.nodes) {
        if (other.get() != &node && other->instance == instance) {
            ZEL_LOG("State text: %s is the instance data of node '%s'; not given to '%s' too.", text,
                    other->entry->name, name);
            return;
        }
    }
    const bool handedOver = takeHandedOverBlock(instance);
    if (void *replaced = node.instance) {
        if (node.nodeClass->instanceFini) node.nodeClass->instanceFini(&replaced);
        ZelReleaseF(replaced, "", 0, "setInstanceDataValue");
    }
    node.instance = instance;
    if (!handedOver) ZelRetainF(instance, "", 0, "setInstanceDataValue");
}

// After the state text: an input whose constant the replacing description
// changed takes the new constant (an edit must show), every other input keeps
// the value carried over (a value a runner set survives a rebuild that did not
// touch that constant). Renamed nodes and ports are compared with their
// counterparts through the composition difference.
void applyEditedConstants(Composition &c)
{
    for (auto &node : c.nodes) {
        for (Port &port : node->inputs) {
            if (!port.type) continue;
            char *oldNode = nullptr;
            char *oldPort = nullptr;
            mapFromReplacementNodeAndPort(node->entry->name, port.name, &oldNode, &oldPort);
            const std::optional<std::string> before =
                handedOverConstant(oldNode ? oldNode : node->entry->name, oldPort ? oldPort : port.name);
            std::free(oldNode);
            std::free(oldPort);
            if (!before) continue;
            const char *text = "";
            for (const Constant &constant : node->entry->constants)
                if (std::strcmp(constant.port, port.name) == 0) text = constant.text;
            if (normalisedConstant(port.type, text) != *before) writeInputPort(port.identifier.c_str(), text);
        }
    }
}

}  // namespace

char *transcodeToGraphvizIdentifier(const char *text)
{
    if (!text) text = "";
    const size_t length = std::strlen(text);
    size_t extra = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '"' || text[i] == '\\') ++extra;
    char *out = static_cast<char *>(std::malloc(length + extra + 1));
    if (!out) return nullptr;
    char *to = out;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"' || text[i] == '\\') *to++ = '\\';
        *to++ = text[i];
    }
    *to = '\0';
    return out;
}

char *serialize()
{
    Composition *c = runningComposition();
    if (!c) return nullptr;
    const Description *description = c->description;
    // Taken while a difference is set: this composition is being replaced,
    // and its finalisation will spare the nodes the difference carries over.
    if (compositionDiffIsSet()) c->handingOver = true;
    const std::vector<std::string> patterns = templates(*description);
    std::vector<std::string> statements;
    statements.reserve(description->nodes.size());
    for (size_t n = 0; n < description->nodes.size(); ++n) {
        const NodeSpec &node = description->nodes[n];
        std::vector<char *> values;
        for (const PortSpec &port : node.nodeClass->inputs) {
            if (!port.type) continue;
            PortHandle handle;
            char *json = findPortByName(node.name, port.name, true, &handle) && handle.type
                             ? handle.type->getString(handle.value)
                             : nullptr;
            values.push_back(transcodeToGraphvizIdentifier(json ? json : ""));
            std::free(json);
        }
        if (node.nodeClass->stateful) {
            void **slot = instanceSlot(node.name);
            char address[2 * sizeof(uintptr_t) + 1];
            std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(slot ? *slot : nullptr));
            values.push_back(transcodeToGraphvizIdentifier(address));
        }
        statements.push_back(format(patterns[n], values));
        for (char *value : values) std::free(value);
    }
    size_t size = std::strlen("digraph G\n{\n") + std::strlen("}\n");
    for (const std::string &statement : statements) size += statement.size() + 1;
    std::string text;
    text.reserve(size);
    text += "digraph G\n{\n";
    for (const std::string &statement : statements) text += statement + "\n";
    text += "}\n";
    return copy(text);
}

void unserialize(const char *text)
{
    Composition *c = runningComposition();
    if (!c || !text) return;
    if (c->triggersStarted) {
        // Events may run meanwhile, and carried-over trigger nodes would stay
        // disconnected: the state text is applied before trigger start.
        ZEL_LOG("State text: the composition's triggers have started (pause it first); nothing applied.");
        return;
    }
    const Description &description = *c->description;
    if (Agraph_s *graph = openGraphvizGraph(text)) {
        std::vector<std::pair<Node *, char *>> addresses;
        for (size_t n = 0; n < description.nodes.size(); ++n) {
            const NodeSpec &nodeEntry = description.nodes[n];
            for (const PortSpec &port : nodeEntry.nodeClass->inputs) {
                if (!port.type) continue;
                char *value = getConstantValueFromGraphviz(graph, nodeEntry.name, port.name);
                if (!value) continue;
                PortHandle handle;
                if (findPortByName(nodeEntry.name, port.name, true, &handle))
                    writeInputPort(handle.identifier.c_str(), value);
                std::free(value);
            }
            if (!nodeEntry.nodeClass->stateful) continue;
            if (char *address = getConstantValueFromGraphviz(graph, nodeEntry.name, "instanceData"))
                addresses.emplace_back(c->nodes[n].get(), address);
        }
        closeGraphvizGraph(graph);
        applyEditedConstants(*c);

        // Instance data and the lists change while no control request can
        // reach a node: the nodes without a claim index first (a port write
        // takes such a list builder's guard before its receiver's), then all.
        for (auto &node : c->nodes)
            if (node->claim < 0) zel::dispatch::semaphoreWait(node->guard, zel::dispatch::TIME_FOREVER);
        c->claimAll(c->newEventId());
        for (auto &[node, address] : addresses) {
            adoptInstanceData(*c, *node, address);
            std::free(address);
        }
        c->evaluateListBuilders();
        c->unclaimAll();
        for (auto &node : c->nodes)
            if (node->claim < 0) zel::dispatch::semaphoreSignal(node->guard);
    }
    for (auto &node : c->nodes) {
        if (node->awaitingAdoption && !node->instance)
            ZEL_LOG("Node '%s' was carried over, but the state text gave it no instance data of its class; it "
                    "does nothing in this composition (a renamed node takes its state through its instanceData "
                    "port: map that port in the composition difference).",
                    node->entry->name);
        node->awaitingAdoption = false;
    }
    // Whatever the replaced composition left and this one did not take.
    letGoOfHandOver();
}

}  // namespace zel::engine
