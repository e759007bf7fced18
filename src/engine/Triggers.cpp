// Triggers and claims: firing a trigger queues a worker on the trigger's
// serial queue; the worker takes an event id, claims the trigger's claim set
// (blocking for enqueue triggers, one attempt each for drop triggers, which
// drop the event when a node is busy), transmits the trigger's value and
// launches its chains on the global queue, each once its dependencies have
// finished.
#include <cstdlib>

#include "engine/EngineInternal.h"
#include "engine/TriggerFinished.h"
#include "log/ZelLog.h"

// The runtime's paused flag, when the runtime is part of the program.
extern "C" {
extern bool isPaused __attribute__((weak));
}

namespace zel::engine {

namespace internal {

using namespace zel::dispatch;
using zel::type::TypeModule;

namespace {
std::atomic<const bool *> pausedFlag{&::isPaused};  // null when the runtime is not linked
}

bool paused()
{
    const bool *flag = pausedFlag.load(std::memory_order_acquire);
    return flag && __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

EventRun::~EventRun()
{
    composition->eventsUnderWay.fetch_sub(1, std::memory_order_acq_rel);
    notifyTriggerFinished(trigger);
}

uint64_t Composition::newEventId()
{
    semaphoreWait(eventIdLock, TIME_FOREVER);
    uint64_t id = ++lastEventId;
    semaphoreSignal(eventIdLock);
    return id;
}

bool Composition::claim(size_t index, uint64_t event, bool blocking)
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

void Composition::unclaim(size_t index)
{
    if (index >= claimCount) return;
    claims[index].claimed.store(0, std::memory_order_release);
    semaphoreSignal(claims[index].semaphore);
}

void Composition::claimAll(uint64_t event)
{
    for (size_t i = 0; i < claimCount; ++i) claim(i, event, true);
}

void Composition::unclaimAll()
{
    for (size_t i = 0; i < claimCount; ++i) unclaim(i);
}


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
        // Discarded unrun, like a dropped firing: a source pacing by the
        // graph sends such a value again once the composition runs.
        notifyTriggerFinished(number, true);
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

}  // namespace internal

using namespace internal;

void setPausedFlag(const bool *flag) { pausedFlag.store(flag, std::memory_order_release); }

void fireTrigger(size_t trigger, const void *value)
{
    std::shared_lock<std::shared_mutex> lock(firingLock);
    Composition *composition = runningComposition();
    // Before setup or after cleanup: a source that fires while the
    // composition is being taken down (a display refresh, a tracking frame)
    // is simply ignored.
    if (!composition) return;
    composition->fire(trigger, value);
}

void releaseNode(unsigned long long index)
{
    if (Composition *composition = runningComposition()) composition->unclaim(index);
}

unsigned long long newEventId()
{
    Composition *composition = runningComposition();
    return composition ? composition->newEventId() : 0;
}

size_t eventsUnderWay()
{
    Composition *composition = runningComposition();
    return composition ? composition->eventsUnderWay.load(std::memory_order_acquire) : 0;
}

}  // namespace zel::engine

bool waitForNode(unsigned long long index, unsigned long long event, bool blocking)
{
    zel::engine::internal::Composition *composition = zel::engine::internal::runningComposition();
    return composition && composition->claim(index, event, blocking);
}
