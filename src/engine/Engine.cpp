// The engine: instantiates the active description at setup, runs events
// through it, and takes it down at cleanup.
//
// Scheduling in short: every claimable node has a semaphore (count 1) and the
// id of the event that holds it. A trigger's worker, on the trigger's serial
// queue, takes a new event id and claims the trigger's whole claim set in
// ascending node index before any node runs (blocking for enqueue triggers,
// one attempt each for drop triggers); then it launches the trigger's chains
// on the global queue, each started once the chains it depends on have
// finished. A chain executes its nodes
// in order, transmits their outputs along the cables and releases each node
// after its last step in the event.
#include "engine/Engine.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <thread>
#include <chrono>

#include "composition/CompositionInterface.h"
#include "engine/CarriedOver.h"
#include "engine/DescriptionLookup.h"
#include "engine/Identifiers.h"
#include "engine/Telemetry.h"
#include "engine/TriggerFinished.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

// The runtime's paused flag, when the runtime is part of the program.
extern "C" {
extern bool isPaused __attribute__((weak));
}

namespace zel::engine {

namespace detail {
std::atomic<Telemetry *> telemetry{nullptr};
}

namespace {

using namespace zel::dispatch;
using zel::type::TypeModule;

constexpr const char *queueLabelPrefix = "org.compositionapp";

// Value slots: aligned, zero-filled storage of a type's valueSize.
void *allocateSlot(size_t size)
{
    size_t rounded = (size + 15) / 16 * 16;
    if (rounded == 0) rounded = 16;
    void *slot = ::operator new(rounded, std::align_val_t(16));
    std::memset(slot, 0, rounded);
    return slot;
}

void freeSlot(void *slot)
{
    if (slot) ::operator delete(slot, std::align_val_t(16));
}

// A copy of a value that is about to be overwritten, kept until it has been released.
class SavedValue {
public:
    SavedValue(const void *value, size_t size)
        : data_(size <= sizeof(inline_) ? inline_ : static_cast<unsigned char *>(allocateSlot(size)))
    {
        std::memcpy(data_, value, size);
    }
    ~SavedValue()
    {
        if (data_ != inline_) freeSlot(data_);
    }
    SavedValue(const SavedValue &) = delete;
    SavedValue &operator=(const SavedValue &) = delete;
    const void *get() const { return data_; }

private:
    alignas(16) unsigned char inline_[256];
    unsigned char *data_;
};

struct Node;

struct Cable {
    Node *to;
    size_t input;  // index into Node::inputs (0 is refresh)
    CableKind kind;
};

struct Port {
    const char *name = "";
    std::string identifier;
    const TypeModule *type = nullptr;  // nullptr: no data
    void *value = nullptr;
    bool trigger = false;
    int triggerNumber = -1;
    std::vector<Cable> cables;  // outputs: in transmission order
};

struct Node {
    const NodeSpec *entry = nullptr;
    const NodeClass *nodeClass = nullptr;
    std::string identifier;
    size_t order = 0;
    int claim = -1;
    Semaphore *guard = nullptr;  // the claim semaphore, or the node's own for unclaimable nodes
    bool ownsGuard = false;
    std::vector<Port> inputs;  // inputs[0] is refresh
    std::vector<Port> outputs;
    std::unique_ptr<bool[]> inputEvents;
    std::unique_ptr<bool[]> outputEvents;
    std::vector<void *> inputSlots;
    std::vector<void *> outputSlots;
    std::vector<size_t> previousOffsets;  // per output: where its value is remembered during execution
    std::vector<unsigned char> previous;
    void *instance = nullptr;
    // Select Input's ports (indices into inputs).
    size_t whichInput = 0, falseInput = 0, trueInput = 0;

    ~Node()
    {
        for (Port &port : inputs) freeSlot(port.value);
        for (Port &port : outputs) freeSlot(port.value);
        if (ownsGuard) release(guard);
    }
};

struct Step {
    Node *node;
    std::vector<int> downstream;
    bool kept;
};

struct Chain {
    std::vector<size_t> dependsOn;
    std::vector<size_t> dependents;  // later chains that list this one
    std::vector<Step> steps;
};

struct Trigger {
    Node *node = nullptr;
    Port *port = nullptr;
    Throttling throttling = Throttling::Enqueue;
    std::vector<int> claims;
    std::vector<Chain> chains;
    Queue *queue = nullptr;
};

struct ClaimSlot {
    Semaphore *semaphore = nullptr;
    std::atomic<uint64_t> claimed{0};
};

class Composition;

// One event's chains. Each chain counts the chains it still waits for; the
// chain that finishes last among a chain's dependencies starts it. The event
// has left the graph when the last chain lets go of the run.
struct EventRun {
    Composition *composition;
    uint64_t event;
    size_t trigger = SIZE_MAX;  // for the trigger's "event finished" hook
    std::unique_ptr<std::atomic<size_t>[]> waitingFor;
    ~EventRun();
};

class Composition {
public:
    const Description *description = nullptr;
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<ClaimSlot[]> claims;
    size_t claimCount = 0;
    std::vector<Trigger> triggers;
    std::vector<Node *> listBuilders;
    std::vector<Node *> initOrder;
    std::vector<Node *> triggerNodes;
    Semaphore *eventIdLock = nullptr;
    uint64_t lastEventId = 0;
    std::atomic<size_t> eventsUnderWay{0};
    // Trigger workers queued by fire() that have not finished yet. A worker
    // reads its trigger, so cleanup waits for this to reach 0 before the
    // composition is freed.
    std::atomic<size_t> queuedWorkers{0};
    bool portsReleased = false;
    std::vector<Node *> sparedInputs;  // carried-over nodes whose inputs finalisation left

    ~Composition()
    {
        for (size_t i = 0; i < claimCount; ++i) release(claims[i].semaphore);
        release(eventIdLock);
    }

    uint64_t newEventId()
    {
        semaphoreWait(eventIdLock, TIME_FOREVER);
        uint64_t id = ++lastEventId;
        semaphoreSignal(eventIdLock);
        return id;
    }

    bool claim(size_t index, uint64_t event, bool blocking)
    {
        if (index >= claimCount) return false;
        ClaimSlot &slot = claims[index];
        const int64_t limit = blocking ? NSEC_PER_MSEC : 0;
        bool ok = true;
        for (;;) {
            Time deadline = time(TIME_NOW, limit);
            if (slot.claimed.load(std::memory_order_acquire) == event || !ok) break;
            if (semaphoreWait(slot.semaphore, deadline) == 0)
                slot.claimed.store(event, std::memory_order_release);
            else
                ok = blocking;
        }
        return ok;
    }

    void unclaim(size_t index)
    {
        if (index >= claimCount) return;
        claims[index].claimed.store(0, std::memory_order_release);
        semaphoreSignal(claims[index].semaphore);
    }

    void claimAll(uint64_t event)
    {
        for (size_t i = 0; i < claimCount; ++i) claim(i, event, true);
    }
    void unclaimAll()
    {
        for (size_t i = 0; i < claimCount; ++i) unclaim(i);
    }

    bool execute(Node &node);
    void transmit(Node &node, bool executed);
    void transmitCable(const Port &from, const Cable &cable, const char *summary, Telemetry *sink);
    // `whileRunning`: the composition is running (a port was set by hand), so the
    // receiving input is written under its node's guard and the evaluation is reported.
    void evaluateListBuilder(Node &node, bool whileRunning = false);
    void fire(size_t trigger, const void *value);
    void work(Trigger &trigger, void *cell);
    void runChains(Trigger &trigger, size_t chain, const std::shared_ptr<EventRun> &run);
    void releasePorts(Node &node, bool inputs, bool outputs);
};

EventRun::~EventRun()
{
    composition->eventsUnderWay.fetch_sub(1, std::memory_order_acq_rel);
    notifyTriggerFinished(trigger);
}

std::atomic<const Description *> activeDescriptionSlot{nullptr};
std::atomic<Composition *> running{nullptr};
// Held shared while a firing reaches the running composition and counts its
// worker, and exclusively while cleanup takes the composition away: once
// cleanup has it, every worker that will ever be queued has been counted,
// and a later firing finds no composition.
std::shared_mutex firingLock;
std::atomic<const bool *> pausedFlag{&::isPaused};  // null when the runtime is not linked

bool paused()
{
    const bool *flag = pausedFlag.load(std::memory_order_acquire);
    return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

// ---------------------------------------------------------------------------
// Execution and transmission.

bool Composition::execute(Node &node)
{
    const size_t inputCount = node.inputs.size();
    bool received = false;
    for (size_t i = 0; i < inputCount; ++i) received = received || node.inputEvents[i];
    if (!received) return false;

    Telemetry *sink = telemetry();
    if (sink) sink->nodeExecutionStarted(node.identifier.c_str());

    const size_t outputCount = node.outputs.size();
    for (size_t i = 0; i < outputCount; ++i) {
        const Port &port = node.outputs[i];
        if (port.type && !port.trigger)
            std::memcpy(node.previous.data() + node.previousOffsets[i], port.value, port.type->valueSize);
    }
    void *previousInstance = node.instance;

    if (node.nodeClass->event) {
        NodeCall call{&node.instance, node.inputSlots.data() + 1, node.inputEvents.get() + 1,
                      node.outputSlots.data(), node.outputEvents.get()};
        node.nodeClass->event(call);
    }

    for (const Port &port : node.outputs)
        if (port.type && !port.trigger) port.type->retain(port.value);
    for (size_t i = 0; i < outputCount; ++i) {
        const Port &port = node.outputs[i];
        if (port.type && !port.trigger) port.type->release(node.previous.data() + node.previousOffsets[i]);
    }
    if (node.nodeClass->stateful) {
        ZelRetainF(node.instance, "", 0, "execute");
        ZelReleaseF(previousInstance, "", 0, "execute");
    }

    switch (node.nodeClass->outputRule) {
    case OutputEventRule::Default:
        for (size_t i = 0; i < outputCount; ++i)
            if (!node.outputs[i].trigger) node.outputEvents[i] = true;
        break;
    case OutputEventRule::HoldValue:
        for (size_t i = 0; i < outputCount; ++i)
            if (!node.outputs[i].trigger) node.outputEvents[i] = node.inputEvents[0];
        break;
    case OutputEventRule::SelectInput: {
        const bool pass = node.inputEvents[0] || node.inputEvents[node.whichInput];
        const bool optionEvent = node.inputEvents[node.falseInput] || node.inputEvents[node.trueInput];
        if (pass || !optionEvent)
            for (size_t i = 0; i < outputCount; ++i)
                if (!node.outputs[i].trigger) node.outputEvents[i] = pass;
        break;
    }
    }

    if (sink) sink->nodeExecutionFinished(node.identifier.c_str());
    return true;
}

void Composition::transmitCable(const Port &from, const Cable &cable, const char *summary, Telemetry *sink)
{
    Node &to = *cable.to;
    Port &input = to.inputs[cable.input];
    const bool data = cable.kind != CableKind::EventOnly && from.type && input.type;
    const bool event = cable.kind != CableKind::DataOnly;
    if (data) {
        from.type->retain(from.value);
        SavedValue old(input.value, input.type->valueSize);
        std::memcpy(input.value, from.value, input.type->valueSize);
        input.type->release(old.get());
    }
    if (event) to.inputEvents[cable.input] = true;
    if (!sink) return;
    if (data) {
        sink->inputPortUpdated(input.identifier.c_str(), event, true, summary ? summary : "");
    } else if (input.type) {
        char *current = input.type->getSummary(input.value);
        sink->inputPortUpdated(input.identifier.c_str(), true, false, current ? current : "");
        std::free(current);
    } else {
        sink->inputPortUpdated(input.identifier.c_str(), true, false, nullptr);
    }
}

void Composition::transmit(Node &node, bool executed)
{
    if (!executed) return;
    Telemetry *sink = telemetry();
    const size_t outputCount = node.outputs.size();
    for (size_t i = 0; i < outputCount; ++i) {
        if (!node.outputEvents[i]) continue;
        const Port &port = node.outputs[i];
        char *summary = (sink && port.type) ? port.type->getSummary(port.value) : nullptr;
        if (sink) sink->outputPortUpdated(port.identifier.c_str(), port.type != nullptr, summary ? summary : "");
        for (const Cable &cable : port.cables) transmitCable(port, cable, summary, sink);
        std::free(summary);
    }
    std::memset(node.inputEvents.get(), 0, node.inputs.size() * sizeof(bool));
    std::memset(node.outputEvents.get(), 0, node.outputs.size() * sizeof(bool));
}

// A list builder outside events: build the list from the current items, keep
// it, and copy it into the one input it is connected to. No event flag
// reaches the receiving node. At setup nothing is reported; while running
// (an item was set by hand) the evaluation and the copy are reported, and the
// receiving node's guard is held while its input changes.
void Composition::evaluateListBuilder(Node &node, bool whileRunning)
{
    if (node.outputs.empty() || !node.outputs[0].type) return;
    Telemetry *sink = whileRunning ? telemetry() : nullptr;
    if (sink) sink->nodeExecutionStarted(node.identifier.c_str());
    Port &list = node.outputs[0];
    SavedValue old(list.value, list.type->valueSize);
    if (node.nodeClass->event) {
        NodeCall call{&node.instance, node.inputSlots.data() + 1, node.inputEvents.get() + 1,
                      node.outputSlots.data(), node.outputEvents.get()};
        node.nodeClass->event(call);
    }
    list.type->retain(list.value);
    list.type->release(old.get());
    bool received = false;
    for (size_t i = 0; i < node.inputs.size(); ++i) received = received || node.inputEvents[i];
    node.outputEvents[0] = received;
    char *summary = sink ? list.type->getSummary(list.value) : nullptr;
    if (sink) {
        sink->nodeExecutionFinished(node.identifier.c_str());
        sink->outputPortUpdated(list.identifier.c_str(), true, summary ? summary : "");
    }
    for (const Cable &cable : list.cables) {
        Node &to = *cable.to;
        Port &input = to.inputs[cable.input];
        if (!input.type) continue;
        // The receiving node always comes later in the claim order, so the
        // lower guard (the list builder's) is taken first.
        if (whileRunning && to.guard != node.guard) semaphoreWait(to.guard, TIME_FOREVER);
        list.type->retain(list.value);
        SavedValue replaced(input.value, input.type->valueSize);
        std::memcpy(input.value, list.value, input.type->valueSize);
        input.type->release(replaced.get());
        if (whileRunning && to.guard != node.guard) semaphoreSignal(to.guard);
        if (sink) sink->inputPortUpdated(input.identifier.c_str(), true, true, summary ? summary : "");
    }
    std::free(summary);
}

// ---------------------------------------------------------------------------
// Triggers, workers and chains.

void Composition::fire(size_t number, const void *value)
{
    if (number >= triggers.size()) {
        ZEL_LOG("No trigger %zu in this composition.", number);
        return;
    }
    Trigger &trigger = triggers[number];
    void *cell = nullptr;
    if (trigger.port->type) {
        if (!value) {
            ZEL_LOG("Trigger '%s' fired without a value.", trigger.port->identifier.c_str());
            return;
        }
        cell = allocateSlot(trigger.port->type->valueSize);
        std::memcpy(cell, value, trigger.port->type->valueSize);
        trigger.port->type->retain(cell);
    }
    queuedWorkers.fetch_add(1, std::memory_order_acq_rel);
    async(trigger.queue, [this, &trigger, cell] {
        work(trigger, cell);
        // The last touch of the composition by this worker.
        queuedWorkers.fetch_sub(1, std::memory_order_acq_rel);
    });
}

void Composition::work(Trigger &trigger, void *cell)
{
    const TypeModule *type = trigger.port->type;
    const size_t number = size_t(&trigger - triggers.data());
    if (paused()) {
        if (cell) {
            type->release(cell);
            freeSlot(cell);
        }
        notifyTriggerFinished(number);
        return;
    }

    const uint64_t event = newEventId();
    if (trigger.throttling == Throttling::Enqueue) {
        for (int index : trigger.claims) claim(index, event, true);
    } else {
        for (size_t i = 0; i < trigger.claims.size(); ++i) {
            if (claim(trigger.claims[i], event, false)) continue;
            for (size_t j = i; j-- > 0;) unclaim(trigger.claims[j]);
            if (cell) {
                type->release(cell);
                freeSlot(cell);
            }
            if (Telemetry *sink = telemetry()) sink->eventDropped(trigger.port->identifier.c_str());
            notifyTriggerFinished(number, true);
            return;
        }
    }
    eventsUnderWay.fetch_add(1, std::memory_order_acq_rel);
    auto run = std::make_shared<EventRun>();
    run->composition = this;
    run->trigger = number;

    if (cell) {
        SavedValue old(trigger.port->value, type->valueSize);
        std::memcpy(trigger.port->value, cell, type->valueSize);
        freeSlot(cell);
        type->release(old.get());
    }
    unclaim(trigger.node->claim);

    Telemetry *sink = telemetry();
    char *summary = (sink && type) ? type->getSummary(trigger.port->value) : nullptr;
    if (sink) sink->outputPortUpdated(trigger.port->identifier.c_str(), type != nullptr, type ? (summary ? summary : "") : nullptr);
    for (const Cable &cable : trigger.port->cables) transmitCable(*trigger.port, cable, summary, sink);
    std::free(summary);

    // Chains without dependencies start now on the global queue; the others
    // start when their last dependency finishes. The worker does not wait.
    const size_t chainCount = trigger.chains.size();
    run->event = event;
    run->waitingFor = std::make_unique<std::atomic<size_t>[]>(chainCount);
    for (size_t i = 0; i < chainCount; ++i) run->waitingFor[i].store(trigger.chains[i].dependsOn.size());
    for (size_t i = 0; i < chainCount; ++i)
        if (trigger.chains[i].dependsOn.empty())
            async(globalQueue(), [this, &trigger, i, run] { runChains(trigger, i, run); });
}

// Runs chain `index`, then the chains it was the last dependency of: the
// first of them on this thread, the others as new tasks on the global queue.
void Composition::runChains(Trigger &trigger, size_t index, const std::shared_ptr<EventRun> &run)
{
    const uint64_t event = run->event;
    for (;;) {
        const Chain &chain = trigger.chains[index];
        for (const Step &step : chain.steps) {
            Node &node = *step.node;
            const bool executed = execute(node);
            for (int claimIndex : step.downstream) claim(claimIndex, event, true);
            transmit(node, executed);
            if (!step.kept && node.claim >= 0) unclaim(node.claim);
        }
        size_t next = SIZE_MAX;
        for (size_t dependent : chain.dependents) {
            if (run->waitingFor[dependent].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
            if (next == SIZE_MAX)
                next = dependent;
            else
                async(globalQueue(), [this, &trigger, dependent, run] { runChains(trigger, dependent, run); });
        }
        if (next == SIZE_MAX) return;
        index = next;
    }
}

// ---------------------------------------------------------------------------
// Building a composition from its description.

std::unique_ptr<Composition> build(const Description &description)
{
    auto composition = std::make_unique<Composition>();
    Composition &c = *composition;
    c.description = &description;
    std::map<std::string, Node *> byName;

    int maxClaim = -1;
    for (const NodeSpec &entry : description.nodes) maxClaim = std::max(maxClaim, entry.claimIndex);
    c.claimCount = static_cast<size_t>(maxClaim + 1);
    c.claims = std::make_unique<ClaimSlot[]>(c.claimCount);

    for (size_t order = 0; order < description.nodes.size(); ++order) {
        const NodeSpec &entry = description.nodes[order];
        auto node = std::make_unique<Node>();
        node->entry = &entry;
        node->nodeClass = entry.nodeClass;
        node->identifier = nodeIdentifier(entry.nodeClass->key, entry.name);
        node->order = order;
        node->claim = entry.claimIndex;
        auto makePort = [&](const PortSpec &portSpec, bool isInput) {
            Port port;
            port.name = portSpec.name;
            port.trigger = !isInput && portSpec.trigger;
            port.identifier = portIdentifier(node->identifier, portSpec.name, port.trigger);
            if (portSpec.type) {
                port.type = type::findTypeModule(portSpec.type);
                port.value = allocateSlot(port.type->valueSize);
            }
            return port;
        };
        node->inputs.push_back(makePort(PortSpec{"refresh"}, true));
        for (const PortSpec &portSpec : entry.nodeClass->inputs) node->inputs.push_back(makePort(portSpec, true));
        for (const PortSpec &portSpec : entry.nodeClass->outputs) node->outputs.push_back(makePort(portSpec, false));
        node->inputEvents = std::make_unique<bool[]>(node->inputs.size());
        node->outputEvents = std::make_unique<bool[]>(node->outputs.size());
        for (Port &port : node->inputs) node->inputSlots.push_back(port.value);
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
        if (entry.claimIndex >= 0) {
            ClaimSlot &slot = c.claims[static_cast<size_t>(entry.claimIndex)];
            slot.semaphore = semaphoreCreate(1);
            node->guard = slot.semaphore;
        } else {
            node->guard = semaphoreCreate(1);
            node->ownsGuard = true;
        }
        byName[entry.name] = node.get();
        c.nodes.push_back(std::move(node));
    }
    c.eventIdLock = semaphoreCreate(1);

    for (const CableSpec &cable : description.cables) {
        Node *from = byName[cable.from.node];
        Node *to = byName[cable.to.node];
        int output = findPortIndex(from->nodeClass->outputs, cable.from.port);
        int input = findInput(*to->nodeClass, cable.to.port);
        from->outputs[static_cast<size_t>(output)].cables.push_back(Cable{to, static_cast<size_t>(input), cable.kind});
    }

    for (const TriggerSpec &entry : description.triggers) {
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
        c.triggers.push_back(std::move(trigger));
    }

    for (const char *name : description.listBuilders) c.listBuilders.push_back(byName[name]);
    if (description.initOrder.empty()) {
        for (auto &node : c.nodes)
            if (node->nodeClass->stateful) c.initOrder.push_back(node.get());
    } else {
        for (const char *name : description.initOrder) c.initOrder.push_back(byName[name]);
    }
    auto hasTriggerPorts = [](const Node &node) {
        for (const Port &port : node.outputs)
            if (port.trigger) return true;
        return false;
    };
    if (description.triggerStartOrder.empty()) {
        for (auto &node : c.nodes)
            if (hasTriggerPorts(*node)) c.triggerNodes.push_back(node.get());
    } else {
        for (const char *name : description.triggerStartOrder) c.triggerNodes.push_back(byName[name]);
    }
    return composition;
}

void Composition::releasePorts(Node &node, bool inputs, bool outputs)
{
    if (outputs)
        for (Port &port : node.outputs)
            if (port.type && !port.trigger) port.type->release(port.value);
    if (inputs)
        for (Port &port : node.inputs)
            if (port.type) port.type->release(port.value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions.

void setActiveDescription(const Description *description)
{
    activeDescriptionSlot.store(description, std::memory_order_release);
}

const Description *activeDescription() { return activeDescriptionSlot.load(std::memory_order_acquire); }

void setPausedFlag(const bool *flag) { pausedFlag.store(flag, std::memory_order_release); }

void fireTrigger(size_t trigger, const void *value)
{
    std::shared_lock<std::shared_mutex> lock(firingLock);
    Composition *composition = running.load(std::memory_order_acquire);
    // Before setup or after cleanup: a source that fires while the
    // composition is being taken down (a display refresh, a tracking frame)
    // is simply ignored.
    if (!composition) return;
    composition->fire(trigger, value);
}

namespace {

struct Located {
    Node *node = nullptr;
    Port *port = nullptr;
};

Located locate(Composition &composition, const char *identifier, bool isInput)
{
    for (auto &node : composition.nodes)
        for (Port &port : isInput ? node->inputs : node->outputs)
            if (port.identifier == identifier) return {node.get(), &port};
    return {};
}

}  // namespace

bool findPort(const char *identifier, bool isInput, PortHandle *handle)
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !identifier || !handle) return false;
    Located found = locate(*composition, identifier, isInput);
    if (!found.port) return false;
    Port &port = *found.port;
    *handle = PortHandle{port.type, port.value, found.node->guard, port.identifier, port.trigger};
    return true;
}

bool findPortByName(const char *nodeName, const char *portName, bool isInput, PortHandle *handle)
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !nodeName || !portName || !handle) return false;
    for (auto &node : composition->nodes) {
        if (std::strcmp(node->entry->name, nodeName) != 0) continue;
        for (Port &port : isInput ? node->inputs : node->outputs)
            if (std::strcmp(port.name, portName) == 0) {
                *handle = PortHandle{port.type, port.value, node->guard, port.identifier, port.trigger};
                return true;
            }
    }
    return false;
}

void releaseNode(unsigned long long index)
{
    if (Composition *composition = running.load(std::memory_order_acquire)) composition->unclaim(index);
}

unsigned long long newEventId()
{
    Composition *composition = running.load(std::memory_order_acquire);
    return composition ? composition->newEventId() : 0;
}

const Description *setUpDescription()
{
    Composition *composition = running.load(std::memory_order_acquire);
    return composition ? composition->description : nullptr;
}

void **instanceSlot(const char *nodeName)
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !nodeName) return nullptr;
    for (auto &node : composition->nodes)
        if (node->nodeClass->stateful && std::strcmp(node->entry->name, nodeName) == 0) return &node->instance;
    return nullptr;
}

void reevaluateListBuilders()
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition) return;
    for (Node *node : composition->listBuilders) composition->evaluateListBuilder(*node);
    for (Node *node : composition->listBuilders)
        std::memset(node->outputEvents.get(), 0, node->outputs.size() * sizeof(bool));
}

const void *instanceDataKind(const char *classKey)
{
    // Interned keys: the address of a key's entry is its kind for good.
    static std::mutex mutex;
    static std::set<std::string> keys;
    std::lock_guard<std::mutex> lock(mutex);
    return &*keys.insert(classKey ? classKey : "").first;
}

size_t eventsUnderWay()
{
    Composition *composition = running.load(std::memory_order_acquire);
    return composition ? composition->eventsUnderWay.load(std::memory_order_acquire) : 0;
}

// ---------------------------------------------------------------------------
// Port access by identifier.

char *readPortText(const char *identifier, bool isInput, bool lockNode, int textKind)
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !identifier) return nullptr;
    Located found = locate(*composition, identifier, isInput);
    if (!found.port || !found.port->type) return nullptr;
    const TypeModule *type = found.port->type;
    // A plain wait on the node's guard: it waits for an event that holds the
    // node, and no event id is recorded.
    if (lockNode) semaphoreWait(found.node->guard, TIME_FOREVER);
    char *text = textKind == 0   ? type->getSummary(found.port->value)
                 : textKind == 2 ? type->getInterprocessString(found.port->value)
                                 : type->getString(found.port->value);
    if (lockNode) semaphoreSignal(found.node->guard);
    return text;
}

void writeInputPort(const char *identifier, const char *valueText)
{
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !identifier) return;
    Located found = locate(*composition, identifier, true);
    if (!found.port || !found.port->type) return;  // unknown, or an event-only input (refresh)
    Node &node = *found.node;
    Port &port = *found.port;
    const TypeModule *type = port.type;

    void *parsed = allocateSlot(type->valueSize);
    type->makeFromString(valueText ? valueText : "", parsed);

    semaphoreWait(node.guard, TIME_FOREVER);
    SavedValue old(port.value, type->valueSize);
    std::memcpy(port.value, parsed, type->valueSize);
    type->retain(port.value);
    type->release(old.get());
    freeSlot(parsed);
    if (Telemetry *sink = telemetry()) {
        char *summary = type->getSummary(port.value);
        sink->inputPortUpdated(port.identifier.c_str(), false, true, summary ? summary : "");
        std::free(summary);
    }
    // The node sees the new value at its next event; a list builder, which
    // events never reach, rebuilds its list now.
    for (Node *builder : composition->listBuilders)
        if (builder == &node) composition->evaluateListBuilder(node, true);
    semaphoreSignal(node.guard);
}

void fireTriggerByHand(const char *identifier)
{
    std::shared_lock<std::shared_mutex> lock(firingLock);
    Composition *composition = running.load(std::memory_order_acquire);
    if (!composition || !identifier) return;
    Located found = locate(*composition, identifier, false);
    if (!found.port || !found.port->trigger || found.port->triggerNumber < 0) return;
    const size_t number = static_cast<size_t>(found.port->triggerNumber);
    if (!found.port->type) {
        composition->fire(number, nullptr);
        return;
    }
    // Repeat the trigger's current value; hold its node meanwhile so the value
    // cannot change while it is copied. The firing is queued only after the
    // node is released: a drop trigger's worker that found its own node still
    // held by this hand would drop the event on an idle graph.
    Node &node = *found.node;
    const TypeModule *type = found.port->type;
    void *value = allocateSlot(type->valueSize);
    const bool claimable = node.claim >= 0;
    if (claimable)
        composition->claim(static_cast<size_t>(node.claim), composition->newEventId(), true);
    else
        semaphoreWait(node.guard, TIME_FOREVER);
    std::memcpy(value, found.port->value, type->valueSize);
    type->retain(value);
    if (claimable)
        composition->unclaim(static_cast<size_t>(node.claim));
    else
        semaphoreSignal(node.guard);
    composition->fire(number, value);
    type->release(value);
    freeSlot(value);
}

}  // namespace zel::engine

// ---------------------------------------------------------------------------
// The exported lifecycle.

using namespace zel::engine;

bool waitForNode(unsigned long long index, unsigned long long event, bool blocking)
{
    Composition *composition = running.load(std::memory_order_acquire);
    return composition && composition->claim(index, event, blocking);
}

void setup(void)
{
    if (running.load(std::memory_order_acquire)) {
        ZEL_LOG("The composition is already set up.");
        return;
    }
    const Description *description = activeDescription();
    if (!description) {
        ZEL_LOG("No composition description is active.");
        return;
    }
    std::vector<std::string> problems = checkDescription(*description);
    for (const std::string &text : problems)
        ZEL_LOG("Composition '%s': %s.", description->name ? description->name : "", text.c_str());
    if (!problems.empty()) return;

    std::unique_ptr<Composition> built = build(*description);
    Composition &c = *built;

    // Initial values: outputs before inputs; constants parsed, the rest from the empty text.
    for (auto &node : c.nodes)
        for (Port &port : node->outputs)
            if (port.type && !port.trigger) {
                port.type->makeFromString("", port.value);
                port.type->retain(port.value);
            }
    for (auto &node : c.nodes)
        for (Port &port : node->inputs) {
            if (!port.type) continue;
            const char *text = "";
            for (const Constant &constant : node->entry->constants)
                if (std::strcmp(constant.port, port.name) == 0) text = constant.text;
            port.type->makeFromString(text, port.value);
            port.type->retain(port.value);
        }

    for (Node *node : c.listBuilders) c.evaluateListBuilder(*node);
    for (Node *node : c.listBuilders) std::memset(node->outputEvents.get(), 0, node->outputs.size() * sizeof(bool));

    for (Trigger &trigger : c.triggers) {
        std::string label = std::string(queueLabelPrefix) + ".composition." + trigger.port->identifier;
        trigger.queue = zel::dispatch::queueCreate(label.c_str());
    }
    running.store(built.release(), std::memory_order_release);
}

void nodeInstanceInit(void)
{
    Composition *c = running.load(std::memory_order_acquire);
    if (!c) return;
    for (Node *node : c->initOrder) {
        if (isNodeInBothCompositions(node->entry->name)) continue;
        node->instance = node->nodeClass->instanceInit ? node->nodeClass->instanceInit() : nullptr;
        // Tagged with its class, so that an address read back from a state
        // text is taken only for a block of the same class.
        zel::heap::setKind(node->instance, instanceDataKind(node->nodeClass->key));
        ZelRetainF(node->instance, "", 0, "initNode");
    }
}

void nodeInstanceTriggerStart(void)
{
    Composition *c = running.load(std::memory_order_acquire);
    if (!c) return;
    c->claimAll(c->newEventId());
    for (Node *node : c->triggerNodes) {
        if (!node->nodeClass->triggerStart) continue;
        std::vector<size_t> triggers;
        for (const Port &port : node->outputs)
            if (port.trigger) triggers.push_back(port.triggerNumber < 0 ? SIZE_MAX : size_t(port.triggerNumber));
        void *previous = node->instance;
        node->nodeClass->triggerStart(&node->instance, triggers.data());
        ZelRetainF(node->instance, "", 0, "");
        ZelReleaseF(previous, "", 0, "");
    }
    c->unclaimAll();
}

void nodeInstanceTriggerStop(void)
{
    Composition *c = running.load(std::memory_order_acquire);
    if (!c) return;
    c->claimAll(c->newEventId());
    for (Node *node : c->triggerNodes) {
        if (!node->nodeClass->triggerStop) continue;
        void *previous = node->instance;
        node->nodeClass->triggerStop(&node->instance);
        ZelRetainF(node->instance, "", 0, "");
        ZelReleaseF(previous, "", 0, "");
    }
    c->unclaimAll();
    // Wait for the trigger callbacks already queued, then for the events under way.
    for (Trigger &trigger : c->triggers) zel::dispatch::sync(trigger.queue, [] {});
    c->claimAll(c->newEventId());
    c->unclaimAll();
}

void nodeInstanceFini(void)
{
    Composition *c = running.load(std::memory_order_acquire);
    if (!c) return;
    size_t finalised = 0;
    for (auto &node : c->nodes) {
        c->releasePorts(*node, false, true);
        if (isNodeInBothCompositions(node->entry->name)) {
            // Its input values travel in the state text; the composition's
            // own copies are given back at cleanup.
            c->sparedInputs.push_back(node.get());
            continue;
        }
        if (node->nodeClass->stateful) {
            std::string label = "finiNode" + std::to_string(++finalised);
            void *previous = node->instance;
            if (node->nodeClass->instanceFini) node->nodeClass->instanceFini(&node->instance);
            ZelRetainF(node->instance, "", 0, label.c_str());
            ZelReleaseF(previous, "", 0, label.c_str());
            ZelReleaseF(node->instance, "", 0, label.c_str());
            node->instance = nullptr;
        }
        c->releasePorts(*node, true, false);
    }
    c->portsReleased = true;
}

void cleanup(void)
{
    Composition *c = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(firingLock);
        c = running.exchange(nullptr, std::memory_order_acq_rel);
    }
    if (!c) return;
    // Workers still queued on the trigger queues (firings that arrived while
    // paused, or by hand after the triggers stopped) read their trigger: let
    // them finish first. Only then is the count of events final: a worker
    // counts its event before it lets go of the queue. The last chain of an
    // event lets go of the event's run just after it released its last node;
    // wait for that too before the state goes away.
    while (c->queuedWorkers.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    while (c->eventsUnderWay.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    for (Trigger &trigger : c->triggers) {
        zel::dispatch::release(trigger.queue);
        if (trigger.port->type) trigger.port->type->release(trigger.port->value);
    }
    // A composition that never ran its nodes (stopped while still paused at
    // start) still holds its port values: give them back here.
    if (!c->portsReleased)
        for (auto &node : c->nodes) c->releasePorts(*node, true, true);
    else
        for (Node *node : c->sparedInputs) c->releasePorts(*node, true, false);
    delete c;
}
