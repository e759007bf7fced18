// The consistency check of a composition description: names, types, claim
// sets, chains, and the orders the scheduler and port access rely on.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/DescriptionLookup.h"
#include "engine/Engine.h"
#include "type/TypeModule.h"

namespace zel::engine {

namespace {

// Builds the "Instance.port" text used in problem messages; a missing node or port name shows as
// "?", so a malformed reference still yields a readable message.
std::string portName(const PortRef &port)
{
    return std::string(port.node ? port.node : "?") + "." + (port.port ? port.port : "?");
}

// Joins claim indices with ", " in the set's ascending order, e.g. {5, 2} gives "2, 5".
std::string claimList(const std::set<int> &claims)
{
    std::string text;
    for (int claim : claims) text += (text.empty() ? "" : ", ") + std::to_string(claim);
    return text;
}

// Where a step sits in a trigger's chains.
struct StepAt {
    // `chain` indexes trigger.chains and `position` indexes that chain's steps.
    size_t chain, position;
};

// The chains every chain of `trigger` waits for, directly or through others
// (dependencies name earlier chains only; unknown names are reported elsewhere).
std::vector<std::set<size_t>> chainsBefore(const TriggerSpec &trigger)
{
    // before[c] holds the indices of every chain that chain c waits for; a chain never appears in
    // its own set.
    std::vector<std::set<size_t>> before(trigger.chains.size());
    for (size_t c = 0; c < trigger.chains.size(); ++c)
        for (const char *dependency : trigger.chains[c].dependsOn)
            for (size_t d = 0; d < c; ++d)
                if (dependency && std::strcmp(trigger.chains[d].name, dependency) == 0) {
                    // One pass yields the full closure because a dependency is matched only among
                    // chains d < c, whose sets are already complete. Example: chain 1 depends on 0
                    // and chain 2 on 1, giving before[1] = {0} and before[2] = {1, 0}.
                    before[c].insert(d);
                    before[c].insert(before[d].begin(), before[d].end());
                }
    return before;
}

// Within one trigger's reach:
//  - every event-carrying cable is followed: some step of its destination
//    runs after some step of its source (later in the same chain, or in a
//    chain that waits for the source's chain). The cable's event is taken by
//    the first such step in listed order; a cable from the trigger port is
//    taken by the destination's first step.
//  - every step that can send covers, in its downstream claim set, each node
//    its outgoing cables lead to. A hold node sends only from a step that
//    takes an event on `refresh`; a step reached only through its other
//    inputs sends nothing and needs no downstream claims.
void checkStepsFollowCables(const Description &description, const TriggerSpec &trigger, const NodeSpec &triggerNode,
                            const std::set<std::string> &reached, std::vector<std::string> &problems)
{
    const std::string label = portName(trigger.port);
    const std::vector<std::set<size_t>> before = chainsBefore(trigger);
    std::map<std::string, std::vector<StepAt>> stepsOf;  // in listed order
    for (size_t c = 0; c < trigger.chains.size(); ++c)
        for (size_t p = 0; p < trigger.chains[c].steps.size(); ++p)
            if (const char *node = trigger.chains[c].steps[p].node) stepsOf[node].push_back({c, p});
    // Two steps in the same chain count only when the later one's position is strictly greater.
    // Across chains, any position counts once the later step's chain waits for the earlier step's
    // chain.
    auto runsAfter = [&](StepAt later, StepAt earlier) {
        return (later.chain == earlier.chain && later.position > earlier.position) ||
               before[later.chain].count(earlier.chain) > 0;
    };

    // Inputs whose events each step takes, keyed by (chain, position).
    std::map<std::pair<size_t, size_t>, std::vector<int>> taken;
    for (const CableSpec &cable : description.cables) {
        // A data-only cable carries no event, so no step takes it and it constrains no step order.
        if (cable.kind == CableKind::DataOnly) continue;
        // Only the trigger's own port counts here. Another output of the trigger node is handled
        // like any other cable, and only if that node is in `reached`.
        const bool fromTrigger = std::strcmp(cable.from.node, triggerNode.name) == 0 &&
                                 std::strcmp(cable.from.port, trigger.port.port) == 0;
        // Cables from nodes this trigger never reaches lie outside its events.
        if (!fromTrigger && !reached.count(cable.from.node)) continue;
        auto destination = stepsOf.find(cable.to.node);
        if (destination == stepsOf.end()) continue;  // an unclaimed or unstepped node is reported elsewhere
        const NodeSpec *to = findNodeSpec(description, cable.to.node);
        // The input index counts `refresh` as 0, so the declared inputs start at 1 (see the type
        // lookup in checkDescription).
        const int input = findInput(*to->nodeClass, cable.to.port);
        const StepAt *taker = nullptr;
        if (fromTrigger) {
            taker = &destination->second.front();
        } else {
            auto source = stepsOf.find(cable.from.node);
            if (source == stepsOf.end()) continue;
            // The destination's steps are the outer loop, so the first listed destination step
            // that runs after any source step takes the event.
            for (const StepAt &candidate : destination->second) {
                for (const StepAt &sent : source->second)
                    if (runsAfter(candidate, sent)) {
                        taker = &candidate;
                        break;
                    }
                if (taker) break;
            }
            if (!taker) {
                problems.push_back("cable " + portName(cable.from) + " -> " + portName(cable.to) + " in " + label +
                                   ": no step of " + cable.to.node + " runs after a step of " + cable.from.node +
                                   " (same chain later, or a chain depending on its chain)");
                continue;
            }
        }
        // Records which input's event this step takes. The send check below reads these records to
        // tell a hold node's `refresh` step from its other steps.
        taken[{taker->chain, taker->position}].push_back(input);
    }

    for (const auto &[name, steps] : stepsOf) {
        const NodeSpec *node = findNodeSpec(description, name.c_str());
        if (!node) continue;
        // The claim indices of nodes fed by this node's event-carrying cables; unclaimed
        // destinations (-1) need no downstream claim.
        std::set<int> destinations;
        for (const CableSpec &cable : description.cables)
            if (cable.kind != CableKind::DataOnly && name == cable.from.node)
                if (const NodeSpec *to = findNodeSpec(description, cable.to.node); to && to->claimIndex >= 0)
                    destinations.insert(to->claimIndex);
        for (const StepAt &at : steps) {
            const StepSpec &step = trigger.chains[at.chain].steps[at.position];
            const std::vector<int> &inputs = taken[{at.chain, at.position}];
            // A hold node sends only when the step took an event on input 0 (`refresh`). A hold
            // step with no recorded inputs, or only data inputs such as 2, is skipped.
            const bool sends = node->nodeClass->outputRule != OutputEventRule::HoldValue ||
                               std::find(inputs.begin(), inputs.end(), 0) != inputs.end();
            if (!sends) continue;
            std::set<int> missing;
            for (int claim : destinations)
                if (std::find(step.downstream.begin(), step.downstream.end(), claim) == step.downstream.end())
                    missing.insert(claim);
            if (!missing.empty())
                problems.push_back("step " + name + " of chain " + trigger.chains[at.chain].name + " in " + label +
                                   " sends to claim indices " + claimList(missing) +
                                   " that its downstream claims do not cover");
        }
    }
}

// Port access claims a list builder and its receiver together, the lower
// node index first, and the engine takes the builder's index to be the lower.
void checkListBuilderClaimsFirst(const Description &description, const NodeSpec &builder,
                                 std::vector<std::string> &problems)
{
    // A receiver that is unknown, unclaimed, or whose claim index is not strictly above the
    // builder's is reported; "none" marks a receiver without a claim index.
    if (builder.claimIndex < 0) return;  // never executes in an event: claimed with its receiver only
    for (const CableSpec &cable : description.cables) {
        if (std::strcmp(cable.from.node, builder.name) != 0 ||
            std::strcmp(cable.from.port, builder.nodeClass->outputs[0].name) != 0)
            continue;
        const NodeSpec *receiver = findNodeSpec(description, cable.to.node);
        // Only a receiver whose claim index is strictly greater than the builder's passes.
        if (receiver && receiver->claimIndex > builder.claimIndex) continue;
        problems.push_back("list builder " + std::string(builder.name) + " has claim index " +
                           std::to_string(builder.claimIndex) + ", not below its receiver " + cable.to.node + "'s (" +
                           (receiver && receiver->claimIndex >= 0 ? std::to_string(receiver->claimIndex) : "none") +
                           "): port access claims the lower index first");
    }
}

}  // namespace

std::vector<std::string> checkDescription(const Description &description)
{
    // Problems accumulate as texts; an empty result means the description passed every check.
    std::vector<std::string> problems;
    auto problem = [&](std::string text) { problems.push_back(std::move(text)); };
    std::set<std::string> names;
    std::map<int, const NodeSpec *> byClaim;

    for (const NodeSpec &node : description.nodes) {
        if (!node.name || !node.nodeClass || !node.nodeClass->key) {
            problem("a node without a name or class");
            continue;
        }
        if (!names.insert(node.name).second) problem(std::string("node '") + node.name + "' is listed twice");
        // Unclaimed nodes (-1) may share that value; only real claim indices must be unique.
        if (node.claimIndex >= 0 && !byClaim.emplace(node.claimIndex, &node).second)
            problem(std::string("claim index ") + std::to_string(node.claimIndex) + " is used twice");
        if (node.nodeClass->stateful && !node.nodeClass->instanceInit)
            problem(std::string("stateful node '") + node.name + "' has no instance init");
        auto checkTypes = [&](const std::vector<PortSpec> &ports) {
            for (const PortSpec &port : ports)
                if (port.type && !type::findTypeModule(port.type))
                    problem(std::string("no type module '") + port.type + "' for " + node.name + "." + port.name);
        };
        checkTypes(node.nodeClass->inputs);
        checkTypes(node.nodeClass->outputs);
        for (const Constant &constant : node.constants) {
            int input = findPortIndex(node.nodeClass->inputs, constant.port);
            if (input < 0 || !node.nodeClass->inputs[static_cast<size_t>(input)].type)
                problem(std::string("constant for unknown data input ") + node.name + "." + constant.port);
        }
    }
    // Stops here because the later passes look nodes up by name and dereference their classes,
    // which would fail on a node without a class.
    if (!problems.empty()) return problems;
    // byClaim holds distinct non-negative indices in order, so the largest being size - 1 means 0
    // to n-1 are all present. Example: {0, 1, 3} has largest 3 but size 3, and 4 != 3 is reported.
    if (!byClaim.empty() && byClaim.rbegin()->first + 1 != static_cast<int>(byClaim.size()))
        problem("claim indices are not 0 to n-1");

    // Cables, and the adjacency used to find what a trigger reaches.
    std::map<std::string, std::vector<std::string>> next;
    // `next` follows a node's every event-carrying output, while `fromPort` starts a trigger's
    // walk from its single port, keyed "node.port".
    std::map<std::string, std::vector<std::string>> fromPort;
    for (const CableSpec &cable : description.cables) {
        const NodeSpec *from = findNodeSpec(description, cable.from.node);
        const NodeSpec *to = findNodeSpec(description, cable.to.node);
        if (!from || !to) {
            problem(std::string("cable between unknown nodes ") + (cable.from.node ? cable.from.node : "?") + " -> " +
                    (cable.to.node ? cable.to.node : "?"));
            continue;
        }
        int output = findPortIndex(from->nodeClass->outputs, cable.from.port);
        int input = findInput(*to->nodeClass, cable.to.port);
        if (output < 0 || input < 0) {
            problem(std::string("cable between unknown ports ") + from->name + "." + cable.from.port + " -> " +
                    to->name + "." + cable.to.port);
            continue;
        }
        const PortSpec &source = from->nodeClass->outputs[static_cast<size_t>(output)];
        // Input 0 is `refresh`, which carries no data, so a data cable into it fails the type
        // comparison below.
        const char *destinationType = input == 0 ? nullptr : to->nodeClass->inputs[static_cast<size_t>(input - 1)].type;
        // Both data-and-event and data-only cables need a named type on each end, and the two
        // names must match exactly.
        if (cable.kind != CableKind::EventOnly &&
            (!source.type || !destinationType || std::strcmp(source.type, destinationType) != 0))
            problem(std::string("data cable between different types ") + from->name + "." + cable.from.port + " -> " +
                    to->name + "." + cable.to.port);
        if (cable.kind != CableKind::DataOnly) {
            next[from->name].push_back(to->name);
            fromPort[std::string(from->name) + "." + cable.from.port].push_back(to->name);
        }
    }
    // Stops here because the trigger pass assumes every cable's nodes and ports resolve.
    if (!problems.empty()) return problems;

    for (const TriggerSpec &trigger : description.triggers) {
        const NodeSpec *node = findNodeSpec(description, trigger.port.node);
        int output = node ? findPortIndex(node->nodeClass->outputs, trigger.port.port) : -1;
        // When the node is unknown, `output` is -1 and the `||` short-circuits before `node` is
        // dereferenced.
        if (output < 0 || !node->nodeClass->outputs[static_cast<size_t>(output)].trigger) {
            problem(std::string("unknown trigger port ") + (trigger.port.node ? trigger.port.node : "?") + "." +
                    (trigger.port.port ? trigger.port.port : "?"));
            continue;
        }
        const std::string label = std::string(node->name) + "." + trigger.port.port;
        for (size_t i = 1; i < trigger.claims.size(); ++i)
            if (trigger.claims[i] <= trigger.claims[i - 1]) problem("claims of " + label + " do not ascend");
        std::set<int> claimed(trigger.claims.begin(), trigger.claims.end());
        if (node->claimIndex < 0 || !claimed.count(node->claimIndex))
            problem("trigger " + label + " does not claim its own node");

        // What the trigger's events reach: everything downstream of its port.
        std::set<std::string> reached;
        // Depth-first walk over event-carrying cables. The trigger node itself joins `reached`
        // only if some cable loops back to it.
        std::vector<std::string> pending = fromPort[label];
        while (!pending.empty()) {
            std::string name = pending.back();
            pending.pop_back();
            if (!reached.insert(name).second) continue;
            for (const std::string &to : next[name]) pending.push_back(to);
        }
        // The expected claim set is the trigger's node plus every claimed node it reaches. It is
        // compared as a set, so ordering and duplicates are covered only by the ascent check
        // above.
        std::set<int> downstream{node->claimIndex};
        for (const std::string &name : reached) {
            const NodeSpec *entry = findNodeSpec(description, name.c_str());
            if (entry->claimIndex >= 0) downstream.insert(entry->claimIndex);
        }
        if (downstream != claimed) problem("claims of " + label + " are not its node and the nodes it reaches");

        std::map<std::string, int> stepsPerNode;
        std::set<std::string> stepped;
        for (size_t c = 0; c < trigger.chains.size(); ++c) {
            const ChainSpec &chain = trigger.chains[c];
            for (const char *dependency : chain.dependsOn) {
                bool earlier = false;
                // Only chains listed earlier qualify. A chain naming itself or a later chain is
                // reported, which also rules out dependency cycles.
                for (size_t d = 0; d < c; ++d) earlier = earlier || std::strcmp(trigger.chains[d].name, dependency) == 0;
                if (!earlier)
                    problem("chain " + std::string(chain.name) + " of " + label + " depends on " + dependency +
                            ", which is not an earlier chain");
            }
            for (const StepSpec &step : chain.steps) {
                const NodeSpec *entry = findNodeSpec(description, step.node);
                // A step must name a node inside the trigger's claim set; otherwise it is reported
                // and skipped for the step counts.
                if (!entry || entry->claimIndex < 0 || !claimed.count(entry->claimIndex)) {
                    problem("step " + std::string(step.node ? step.node : "?") + " of " + label + " is not claimed");
                    continue;
                }
                stepsPerNode[entry->name]++;
                stepped.insert(entry->name);
                // Each step's downstream claims must strictly ascend and stay within the trigger's
                // claims.
                for (size_t i = 0; i < step.downstream.size(); ++i) {
                    if (i > 0 && step.downstream[i] <= step.downstream[i - 1])
                        problem("downstream claims of " + std::string(entry->name) + " in " + label + " do not ascend");
                    if (!claimed.count(step.downstream[i]))
                        problem("downstream claims of " + std::string(entry->name) + " in " + label +
                                " leave the trigger's claim set");
                }
            }
        }
        // A node is kept after every step but its last one.
        std::map<std::string, int> seen;
        for (const ChainSpec &chain : trigger.chains)
            for (const StepSpec &step : chain.steps) {
                if (!step.node || !stepsPerNode.count(step.node)) continue;
                // `later` is false only at the node's last step in listed order across all chains.
                // Example: a node with three steps must be kept, kept, then not kept.
                const bool later = ++seen[step.node] < stepsPerNode[step.node];
                if (later != step.kept)
                    problem("step " + std::string(step.node) + " of " + label +
                            (later ? " must be kept (the node has a later step)" : " is kept but has no later step"));
            }
        for (const std::string &name : reached) {
            const NodeSpec *entry = findNodeSpec(description, name.c_str());
            // A reached, claimed node with no step would stay claimed after the event, so it is
            // reported.
            if (entry->claimIndex >= 0 && !stepped.count(name))
                problem("node " + name + " is claimed by " + label + " but never released by a step");
        }
        // Runs for every valid trigger, even after problems found above for that trigger; its
        // lookups rely only on the resolved cables and nodes.
        checkStepsFollowCables(description, trigger, *node, reached, problems);
    }

    for (const char *name : description.listBuilders) {
        const NodeSpec *node = findNodeSpec(description, name);
        if (!node || node->nodeClass->outputs.empty()) {
            problem(std::string("unknown list builder ") + (name ? name : "?"));
            continue;
        }
        int cables = 0;
        // Each comparison adds 0 or 1, counting cables that leave the builder's first output.
        for (const CableSpec &cable : description.cables)
            cables += std::strcmp(cable.from.node, name) == 0 &&
                      std::strcmp(cable.from.port, node->nodeClass->outputs[0].name) == 0;
        if (cables != 1) problem(std::string("list builder ") + name + " is not connected to exactly one input");
        // The claim-order check runs even when the cable count is wrong.
        checkListBuilderClaimsFirst(description, *node, problems);
    }
    for (const char *name : description.initOrder) {
        const NodeSpec *node = findNodeSpec(description, name);
        // Only names that are unknown or not stateful are reported; omissions and repeats in the
        // init order pass.
        if (!node || !node->nodeClass->stateful) problem(std::string("init order names a node that is not stateful: ") + (name ? name : "?"));
    }
    // Names here are only checked to exist, not to be trigger nodes.
    for (const char *name : description.triggerStartOrder)
        if (!findNodeSpec(description, name))
            problem(std::string("trigger start order names an unknown node: ") + (name ? name : "?"));
    return problems;
}

}  // namespace zel::engine
