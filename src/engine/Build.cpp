// Building a composition from its description: one Node per node instance
// with a value slot per data port, the cables on their source ports, the
// triggers with their claim sets and chains (dependencies resolved to chain
// positions), and the node orders that the lifecycle visits.
#include <algorithm>
#include <map>

#include "engine/DescriptionLookup.h"
#include "engine/EngineInternal.h"
#include "engine/Identifiers.h"

namespace zel::engine::internal {

using namespace zel::dispatch;

// Each port's value slot is freed here. The guard is released only when the node made its own,
// which happens for claim index -1. Shared claim semaphores belong to the Composition.
Node::~Node()
{
    for (Port &port : inputs) freeSlot(port.value);
    for (Port &port : outputs) freeSlot(port.value);
    if (ownsGuard) release(guard);
}

// Releases the claim-slot semaphores that makeNode stored as nodes' guards. Nodes must not use
// their guard after this.
Composition::~Composition()
{
    for (size_t i = 0; i < claimCount; ++i) release(claims[i].semaphore);
    release(eventIdLock);
}

namespace {

// Only output ports can be trigger ports, and the trigger flag feeds into the identifier. Untyped
// ports such as the added refresh get no type module and no value slot.
Port makePort(const Node &node, const PortSpec &portSpec, bool isInput)
{
    Port port;
    port.name = portSpec.name;
    port.trigger = !isInput && portSpec.trigger;
    port.identifier = portIdentifier(node.identifier, portSpec.name, port.trigger);
    if (portSpec.type) {
        port.type = type::findTypeModule(portSpec.type);
        port.value = allocateSlot(port.type->valueSize);
    }
    return port;
}

std::unique_ptr<Node> makeNode(Composition &c, const NodeSpec &entry, size_t order)
{
    auto node = std::make_unique<Node>();
    node->entry = &entry;
    node->nodeClass = entry.nodeClass;
    node->identifier = nodeIdentifier(entry.nodeClass->key, entry.name);
    node->order = order;
    node->claim = entry.claimIndex;
    node->inputs.push_back(makePort(*node, PortSpec{"refresh"}, true));
    for (const PortSpec &portSpec : entry.nodeClass->inputs) node->inputs.push_back(makePort(*node, portSpec, true));
    for (const PortSpec &portSpec : entry.nodeClass->outputs) node->outputs.push_back(makePort(*node, portSpec, false));
    node->inputEvents = std::make_unique<bool[]>(node->inputs.size());
    node->outputEvents = std::make_unique<bool[]>(node->outputs.size());
    for (Port &port : node->inputs) node->inputSlots.push_back(port.value);
    // Each typed output gets a region of previous rounded up to 16 bytes. For example, sizes 8 and
    // 20 give offsets 0 and 16 and a total of 48.
    size_t offset = 0;
    for (Port &port : node->outputs) {
        node->outputSlots.push_back(port.value);
        node->previousOffsets.push_back(offset);
        if (port.type) offset += (port.type->valueSize + 15) / 16 * 16;
    }
    node->previous.resize(offset);
    if (entry.nodeClass->outputRule == OutputEventRule::SelectInput) {
        node->whichInput = static_cast<size_t>(findInput(*entry.nodeClass, "which"));
        node->falseInput = static_cast<size_t>(findInput(*entry.nodeClass, "falseOption"));
        node->trueInput = static_cast<size_t>(findInput(*entry.nodeClass, "trueOption"));
    }
    // All nodes with the same claim index use that slot's count-1 semaphore as their guard, so
    // claiming the index excludes them together.
    if (entry.claimIndex >= 0) {
        ClaimSlot &slot = c.claims[static_cast<size_t>(entry.claimIndex)];
        slot.semaphore = semaphoreCreate(1);
        node->guard = slot.semaphore;
    } else {
        node->guard = semaphoreCreate(1);
        node->ownsGuard = true;
    }
    return node;
}

// triggerNumber is the trigger's position, since c.triggers has not yet received it. Dependency
// names are resolved to chain positions, then inverted into dependents. For example, S7 depends on
// S4 and S5 and gets dependsOn {3, 4}, and chains 3 and 4 each gain dependent 6.
Trigger makeTrigger(Composition &c, const TriggerSpec &entry, std::map<std::string, Node *> &byName)
{
    Trigger trigger;
    trigger.node = byName[entry.port.node];
    int output = findPortIndex(trigger.node->nodeClass->outputs, entry.port.port);
    trigger.port = &trigger.node->outputs[static_cast<size_t>(output)];
    trigger.port->triggerNumber = static_cast<int>(c.triggers.size());
    trigger.throttling = entry.throttling;
    trigger.claims = entry.claims;
    for (const ChainSpec &chainSpec : entry.chains) {
        Chain chain;
        for (const char *dependency : chainSpec.dependsOn)
            for (size_t i = 0; i < entry.chains.size(); ++i)
                if (std::strcmp(entry.chains[i].name, dependency) == 0) chain.dependsOn.push_back(i);
        for (const StepSpec &step : chainSpec.steps)
            chain.steps.push_back(Step{byName[step.node], step.downstream, step.kept});
        trigger.chains.push_back(std::move(chain));
    }
    for (size_t i = 0; i < trigger.chains.size(); ++i)
        for (size_t dependency : trigger.chains[i].dependsOn) trigger.chains[dependency].dependents.push_back(i);
    return trigger;
}

bool hasTriggerPorts(const Node &node)
{
    for (const Port &port : node.outputs)
        if (port.trigger) return true;
    return false;
}

// The nodes named in `names`, or when there are none every node that `fits`, in node order.
template <typename Fits>
std::vector<Node *> nodeOrder(Composition &c, const std::vector<const char *> &names,
                              std::map<std::string, Node *> &byName, Fits fits)
{
    std::vector<Node *> order;
    if (names.empty()) {
        for (auto &node : c.nodes)
            if (fits(*node)) order.push_back(node.get());
    } else {
        for (const char *name : names) order.push_back(byName[name]);
    }
    return order;
}

}  // namespace

std::unique_ptr<Composition> build(const Description &description)
{
    auto composition = std::make_unique<Composition>();
    Composition &c = *composition;
    c.description = &description;
    std::map<std::string, Node *> byName;

    // claimCount is the highest claim index plus one: 31 gives 32 slots, and all -1 gives none.
    int maxClaim = -1;
    for (const NodeSpec &entry : description.nodes) maxClaim = std::max(maxClaim, entry.claimIndex);
    c.claimCount = static_cast<size_t>(maxClaim + 1);
    c.claims = std::make_unique<ClaimSlot[]>(c.claimCount);

    size_t stateful = 0;
    for (size_t order = 0; order < description.nodes.size(); ++order) {
        const NodeSpec &entry = description.nodes[order];
        std::unique_ptr<Node> node = makeNode(c, entry, order);
        // Stateful nodes are counted in node order. The nth takes finiLabels[n] when present and
        // non-null, otherwise "finiNode" followed by n + 1. A ninth stateful node with eight
        // labels gets finiNode9.
        if (entry.nodeClass->stateful) {
            node->finiLabel = stateful < description.finiLabels.size() && description.finiLabels[stateful]
                                  ? description.finiLabels[stateful]
                                  : "finiNode" + std::to_string(stateful + 1);
            ++stateful;
        }
        // A later node with a repeated name replaces the earlier one in byName.
        byName[entry.name] = node.get();
        c.nodes.push_back(std::move(node));
    }
    c.eventIdLock = semaphoreCreate(1);

    // Cables are appended to their source output in table order, which keeps each port's
    // transmission order.
    for (const CableSpec &cable : description.cables) {
        Node *from = byName[cable.from.node];
        Node *to = byName[cable.to.node];
        int output = findPortIndex(from->nodeClass->outputs, cable.from.port);
        int input = findInput(*to->nodeClass, cable.to.port);
        from->outputs[static_cast<size_t>(output)].cables.push_back(Cable{to, static_cast<size_t>(input), cable.kind});
    }

    for (const TriggerSpec &entry : description.triggers) c.triggers.push_back(makeTrigger(c, entry, byName));

    for (const char *name : description.listBuilders) c.listBuilders.push_back(byName[name]);
    // With no names given, init visits every stateful node, and trigger start visits every node
    // that has a trigger output.
    c.initOrder =
        nodeOrder(c, description.initOrder, byName, [](const Node &node) { return node.nodeClass->stateful; });
    c.triggerNodes = nodeOrder(c, description.triggerStartOrder, byName, hasTriggerPorts);
    return composition;
}

}  // namespace zel::engine::internal
