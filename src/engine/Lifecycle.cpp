// The composition's lifecycle, exported through CompositionInterface.h: setup
// builds the active description and gives every port its initial value,
// nodeInstanceInit makes the stateful nodes' instance data, trigger start and
// stop connect and disconnect the trigger sources while every node is held,
// nodeInstanceFini disposes of instance data and port values (carried-over
// nodes excepted), and cleanup takes the composition down once no worker or
// event can reach it any more.
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "composition/CompositionInterface.h"
#include "engine/CarriedOver.h"
#include "engine/EngineInternal.h"
#include "engine/HandOver.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

namespace zel::engine {

namespace internal {

std::atomic<Composition *> running{nullptr};
std::shared_mutex firingLock;

void Composition::releasePorts(Node &node, bool inputs, bool outputs)
{
    if (outputs)
        for (Port &port : node.outputs)
            if (port.type && !port.trigger) port.type->release(port.value);
    if (inputs)
        for (Port &port : node.inputs)
            if (port.type) port.type->release(port.value);
}

namespace {

constexpr const char *queueLabelPrefix = "org.compositionapp";

// Runs a class entry point that may replace the node's instance data, then
// retains the instance data it left and releases the one it found, under the
// heap label `label`.
template <typename EntryPoint>
void callWithInstance(Node &node, const char *label, EntryPoint entryPoint)
{
    void *previous = node.instance;
    entryPoint(&node.instance);
    ZelRetainF(node.instance, "", 0, label);
    ZelReleaseF(previous, "", 0, label);
}

// Visits the trigger nodes in their order with every node claimed by a new
// event, so that no event can execute a node meanwhile.
template <typename Visit>
void visitTriggerNodesHoldingAll(Composition &c, Visit visit)
{
    c.claimAll(c.newEventId());
    for (Node *node : c.triggerNodes) visit(*node);
    c.unclaimAll();
}

std::atomic<const Description *> activeDescriptionSlot{nullptr};

}  // namespace

}  // namespace internal

using namespace internal;

void setActiveDescription(const Description *description)
{
    activeDescriptionSlot.store(description, std::memory_order_release);
}

const Description *activeDescription() { return activeDescriptionSlot.load(std::memory_order_acquire); }

const Description *setUpDescription()
{
    Composition *composition = runningComposition();
    return composition ? composition->description : nullptr;
}

void **instanceSlot(const char *nodeName)
{
    Composition *composition = runningComposition();
    if (!composition || !nodeName) return nullptr;
    for (auto &node : composition->nodes)
        if (node->nodeClass->stateful && std::strcmp(node->entry->name, nodeName) == 0) return &node->instance;
    return nullptr;
}

const void *instanceDataKind(const char *classKey)
{
    // Interned keys: the address of a key's entry is its kind for good.
    static std::mutex mutex;
    static std::set<std::string> keys;
    std::lock_guard<std::mutex> lock(mutex);
    return &*keys.insert(classKey ? classKey : "").first;
}

}  // namespace zel::engine

// ---------------------------------------------------------------------------
// The exported lifecycle.

using namespace zel::engine;
using namespace zel::engine::internal;

void setup(void)
{
    if (runningComposition()) {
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

    c.evaluateListBuilders();

    for (Trigger &trigger : c.triggers) {
        std::string label = std::string(queueLabelPrefix) + ".composition." + trigger.port->identifier;
        trigger.queue = zel::dispatch::queueCreate(label.c_str());
    }
    running.store(built.release(), std::memory_order_release);
}

void nodeInstanceInit(void)
{
    Composition *c = runningComposition();
    if (!c) return;
    for (Node *node : c->initOrder) {
        // A carried-over node takes the instance data of the node it replaces
        // when the state text is applied (zelUnserialize).
        if (isNodeInBothCompositions(node->entry->name)) {
            node->awaitingAdoption = true;
            continue;
        }
        // A state text applied before initialisation gave it a block already.
        if (node->instance) continue;
        node->instance = node->nodeClass->instanceInit ? node->nodeClass->instanceInit() : nullptr;
        // Tagged with its class, so that an address read back from a state
        // text is taken only for a block of the same class.
        zel::heap::setKind(node->instance, instanceDataKind(node->nodeClass->key));
        ZelRetainF(node->instance, "", 0, "initNode");
    }
}

void nodeInstanceTriggerStart(void)
{
    Composition *c = runningComposition();
    if (!c) return;
    c->triggersStarted = true;
    c->handingOver = false;
    visitTriggerNodesHoldingAll(*c, [](Node &node) {
        if (!node.nodeClass->triggerStart) return;
        std::vector<size_t> triggers;
        for (const Port &port : node.outputs)
            if (port.trigger) triggers.push_back(port.triggerNumber < 0 ? SIZE_MAX : size_t(port.triggerNumber));
        callWithInstance(node, "", [&](void **instance) { node.nodeClass->triggerStart(instance, triggers.data()); });
    });
}

void nodeInstanceTriggerStop(void)
{
    Composition *c = runningComposition();
    if (!c) return;
    visitTriggerNodesHoldingAll(*c, [](Node &node) {
        if (node.nodeClass->triggerStop) callWithInstance(node, "", node.nodeClass->triggerStop);
    });
    c->triggersStarted = false;
    // Wait for the trigger callbacks already queued, then for the events under way.
    for (Trigger &trigger : c->triggers) zel::dispatch::sync(trigger.queue, [] {});
    c->claimAll(c->newEventId());
    c->unclaimAll();
}

void nodeInstanceFini(void)
{
    Composition *c = runningComposition();
    if (!c) return;
    for (auto &node : c->nodes) {
        c->releasePorts(*node, false, true);
        // Only a composition whose state was taken for its replacement spares
        // its carried-over nodes: the replacing one, stopped before it took
        // over, finalises everything it initialised or adopted.
        if (c->handingOver && isNodeInBothCompositions(node->entry->name)) {
            // Its instance data and input values go to the replacing
            // composition (at cleanup, through the hand-over record).
            node->spared = true;
            continue;
        }
        if (node->nodeClass->stateful) {
            const char *label = node->finiLabel.c_str();
            callWithInstance(*node, label, [&](void **instance) {
                if (node->nodeClass->instanceFini) node->nodeClass->instanceFini(instance);
            });
            ZelReleaseF(node->instance, "", 0, label);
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
    if (!c) {
        // No composition was set up to take over what a replaced one left.
        letGoOfHandOver();
        return;
    }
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
    // What a replaced composition spared goes to its successor; otherwise
    // whatever a predecessor left and this composition never took over is
    // let go of now.
    if (c->handingOver)
        depositHandOver(*c);
    else
        letGoOfHandOver();
    delete c;
}
