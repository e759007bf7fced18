#pragma once
// A composition described as data: node classes with their ports, node
// instances with their constants and claim indices, cables, triggers with
// their claim sets and chains, and list builders. The engine (Engine.h) runs
// whichever description is active; the painting composition and the test
// fixtures are each one such table.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::engine {

struct NodeCall;

// A port of a node class. `type` names the value's type module ("ZelReal");
// nullptr marks a port that carries no data (an event-only trigger such as
// Fire on Start's `started`). Every class also has the event-only input
// `refresh`, which the engine adds in front of the declared inputs.
struct PortSpec {
    const char *name;
    const char *type = nullptr;
    bool trigger = false;  // outputs only: a port through which the node fires events
};

// Which outputs an executed node sends its event through.
enum class OutputEventRule : uint8_t {
    Default,      // every output, whenever the node executes
    HoldValue,    // the first output only when `refresh` received the event
    SelectInput,  // pass = refresh or `which`; see Execution.cpp
};

// A node class: its identity, ports and entry points, bound to the engine
// through small adapters (one per class, in src/node).
struct NodeClass {
    const char *key;      // "zel.math.scale.ZelReal"
    const char *title;    // "Scale"
    const char *version;  // "2.0.0"
    std::vector<PortSpec> inputs;   // in port order, without `refresh`
    std::vector<PortSpec> outputs;  // in port order, trigger ports included
    bool stateful = false;
    OutputEventRule outputRule = OutputEventRule::Default;
    // Each execution paints one frame (Render Layers to Image): what a runner
    // counts as frames painted. The graph picture marks such nodes.
    bool rendersFrames = false;
    // Stateful classes: returns new instance data (registered, count 0).
    void *(*instanceInit)() = nullptr;
    // nodeEvent (stateless) or nodeInstanceEvent (stateful), called with the slots.
    void (*event)(const NodeCall &call) = nullptr;
    void (*instanceFini)(void **instance) = nullptr;
    // `triggers` holds the engine's trigger number for each trigger port of
    // the class, in port order; adapters turn them into C callbacks with
    // triggerCallback<T>() (TriggerCallbacks.h).
    void (*triggerStart)(void **instance, const size_t *triggers) = nullptr;
    void (*triggerStop)(void **instance) = nullptr;
};

// The slots of one node handed to its class adapter. Indices follow the
// class's declared ports (`refresh` excluded).
struct NodeCall {
    void **instance;           // address of the instance-data slot (stateful classes)
    void *const *inputs;       // address of each input's value
    const bool *inputEvents;   // event flag of each input
    void *const *outputs;      // address of each output's value slot
    bool *outputEvents;        // output event flag of each output

    template <typename T>
    T &in(size_t i) const { return *static_cast<T *>(inputs[i]); }
    bool inEvent(size_t i) const { return inputEvents[i]; }
    template <typename T>
    T *out(size_t i) const { return static_cast<T *>(outputs[i]); }
    bool *outEvent(size_t i) const { return &outputEvents[i]; }
};

struct Constant {
    const char *port;
    const char *text;  // parsed by the port type's makeFromString at setup
};

// A node instance. Nodes are listed in the composition's node order.
struct NodeSpec {
    const char *name;  // instance name, e.g. "Scale3"
    const NodeClass *nodeClass;
    int claimIndex;    // position in the claim order, or -1 for none
    std::vector<Constant> constants = {};
    const char *tint = nullptr;  // the node's fill colour in state texts ("green"), or none
};

// `Instance.port`. Event-only inputs are addressed as "refresh".
struct PortRef {
    const char *node;
    const char *port;
};

enum class CableKind : uint8_t {
    DataAndEvent,
    EventOnly,  // sets the destination's event flag, copies no data
    DataOnly,   // copies data, carries no event
};

struct CableSpec {
    PortRef from;
    PortRef to;
    CableKind kind = CableKind::DataAndEvent;
};

enum class Throttling : uint8_t { Enqueue, Drop };

// One node step of a chain: the node, then the claim indices of the nodes
// its outputs can still reach in this event (ascending). `kept` marks a step
// after which the node stays claimed because the event reaches it again.
struct StepSpec {
    const char *node;
    std::vector<int> downstream;
    bool kept = false;
};

struct ChainSpec {
    const char *name;
    std::vector<const char *> dependsOn;  // names of earlier chains of the same trigger
    std::vector<StepSpec> steps;
};

struct TriggerSpec {
    PortRef port;
    Throttling throttling;
    std::vector<int> claims;  // ascending: the trigger's node and everything downstream
    std::vector<ChainSpec> chains;
};

struct Description {
    const char *name;
    std::vector<NodeSpec> nodes;
    std::vector<CableSpec> cables;      // in transmission order
    std::vector<TriggerSpec> triggers;  // in the order their queues are created
    // List-making nodes evaluated once at setup, in this order; each is
    // connected by a cable from its first output to exactly one input.
    std::vector<const char *> listBuilders = {};
    // Stateful nodes in the order nodeInstanceInit visits them; empty: node order.
    std::vector<const char *> initOrder = {};
    // Trigger nodes in the order trigger start and stop visit them; empty: node order.
    std::vector<const char *> triggerStartOrder = {};
    // Heap labels of the stateful nodes' finalisation, one per stateful node
    // in node order (the order finalisation visits them). A node without one
    // is labelled "finiNode" followed by its position among the stateful nodes.
    std::vector<const char *> finiLabels = {};
};

}  // namespace zel::engine
