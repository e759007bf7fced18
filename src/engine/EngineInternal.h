#pragma once
// The engine's inner state, shared by its units and nothing else: the
// composition built from a description (Build.cpp), how it runs events
// (Execution.cpp, Triggers.cpp), its lifecycle (Lifecycle.cpp) and port
// access (PortAccess.cpp).
//
// Scheduling in short: every claimable node has a semaphore (count 1) and the
// id of the event that holds it. A trigger's worker, on the trigger's serial
// queue, takes a new event id and claims the trigger's whole claim set in
// ascending node index before any node runs (blocking for enqueue triggers,
// one attempt each for drop triggers); then it launches the trigger's chains
// on the global queue, each started once the chains it depends on have
// finished. A chain executes its nodes in order, transmits their outputs
// along the cables and releases each node after its last step in the event.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/Description.h"
#include "engine/Engine.h"
#include "engine/Telemetry.h"
#include "platform/dispatch/Dispatch.h"
#include "type/TypeModule.h"

namespace zel::engine::internal {

// Value slots: aligned, zero-filled storage of a type's valueSize.
inline void *allocateSlot(size_t size)
{
    size_t rounded = (size + 15) / 16 * 16;
    if (rounded == 0) rounded = 16;
    void *slot = ::operator new(rounded, std::align_val_t(16));
    std::memset(slot, 0, rounded);
    return slot;
}

inline void freeSlot(void *slot)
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

// Stores `value` in `slot` of a port of type `type`: the new value is
// retained, then the value it replaces released.
inline void storeValue(const type::TypeModule *type, void *slot, const void *value)
{
    type->retain(value);
    SavedValue old(slot, type->valueSize);
    std::memcpy(slot, value, type->valueSize);
    type->release(old.get());
}

struct Node;

struct Cable {
    Node *to;
    size_t input;  // index into Node::inputs (0 is refresh)
    CableKind kind;
};

struct Port {
    const char *name = "";
    std::string identifier;
    const type::TypeModule *type = nullptr;  // nullptr: no data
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
    dispatch::Semaphore *guard = nullptr;  // the claim semaphore, or the node's own for unclaimable nodes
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
    // Live replacement: the node's state goes to the next composition (its
    // finalisation left it), or the node waits for the instance data of the
    // composition it replaces (its initialisation skipped it).
    bool spared = false;
    bool awaitingAdoption = false;
    std::string finiLabel;  // stateful nodes: the heap label of their finalisation
    // Select Input's ports (indices into inputs).
    size_t whichInput = 0, falseInput = 0, trueInput = 0;

    ~Node();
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
    dispatch::Queue *queue = nullptr;
};

struct ClaimSlot {
    dispatch::Semaphore *semaphore = nullptr;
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
    dispatch::Semaphore *eventIdLock = nullptr;
    uint64_t lastEventId = 0;
    std::atomic<size_t> eventsUnderWay{0};
    // Trigger workers queued by fire() that have not finished yet. A worker
    // reads its trigger, so cleanup waits for this to reach 0 before the
    // composition is freed.
    std::atomic<size_t> queuedWorkers{0};
    bool portsReleased = false;
    // Trigger sources are connected (between trigger start and stop).
    bool triggersStarted = false;
    // Serialised while a composition difference was set: finalisation spares
    // the carried-over nodes for the composition that replaces this one.
    bool handingOver = false;

    ~Composition();

    // Claims (Triggers.cpp).
    uint64_t newEventId();
    bool claim(size_t index, uint64_t event, bool blocking);
    void unclaim(size_t index);
    void claimAll(uint64_t event);
    void unclaimAll();

    // Execution and transmission (Execution.cpp).
    bool execute(Node &node);
    void transmit(Node &node, bool executed);
    void transmitCable(const Port &from, const Cable &cable, const char *summary, Telemetry *sink);
    // `whileRunning`: the composition is running (a port was set by hand), so the
    // receiving input is written under its node's guard and the evaluation is reported.
    void evaluateListBuilder(Node &node, bool whileRunning = false);
    // Every list builder once, with its output event flags cleared afterwards.
    void evaluateListBuilders();

    // Triggers, workers and chains (Triggers.cpp).
    void fire(size_t trigger, const void *value);
    void work(Trigger &trigger, void *cell);
    void runChains(Trigger &trigger, size_t chain, const std::shared_ptr<EventRun> &run);

    // Lifecycle (Lifecycle.cpp).
    void releasePorts(Node &node, bool inputs, bool outputs);
};

// Builds a composition from a description that passed checkDescription():
// nodes with their ports and value slots, cables, triggers with their chains,
// and the node orders of the lifecycle. Values are not initialised yet.
std::unique_ptr<Composition> build(const Description &description);

// The composition that is set up, or nullptr (Lifecycle.cpp).
extern std::atomic<Composition *> running;
// Held shared while a firing reaches the running composition and counts its
// worker, and exclusively while cleanup takes the composition away: once
// cleanup has it, every worker that will ever be queued has been counted,
// and a later firing finds no composition.
extern std::shared_mutex firingLock;

inline Composition *runningComposition() { return running.load(std::memory_order_acquire); }

// Whether the composition is paused (trigger workers discard firings then).
bool paused();

}  // namespace zel::engine::internal
