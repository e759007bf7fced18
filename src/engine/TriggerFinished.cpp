// The per-trigger "event finished" hooks, kept apart from the scheduler: the
// engine only calls notifyTriggerFinished where a firing leaves the graph.
#include "engine/TriggerFinished.h"

#include <atomic>
#include <mutex>

#include "engine/TriggerCallbacks.h"

namespace zel::engine {
namespace {

struct Hook {
    TriggerFinishedHook function = nullptr;
    void *context = nullptr;
};

std::mutex hookMutex;
Hook hooks[maxTriggers];
std::atomic<size_t> hookCount{0};  // hooks set: spares the lock when there are none

}  // namespace

void setTriggerFinishedHook(size_t trigger, TriggerFinishedHook hook, void *context)
{
    if (trigger >= maxTriggers) return;
    std::lock_guard<std::mutex> lock(hookMutex);
    if (hooks[trigger].function) hookCount.fetch_sub(1);
    hooks[trigger] = {hook, context};
    if (hook) hookCount.fetch_add(1);
}

void removeTriggerFinishedHooks(void *context)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    for (Hook &hook : hooks)
        if (hook.function && hook.context == context) {
            hook = {};
            hookCount.fetch_sub(1);
        }
}

void notifyTriggerFinished(size_t trigger, bool dropped)
{
    if (trigger >= maxTriggers || hookCount.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(hookMutex);
    if (hooks[trigger].function) hooks[trigger].function(hooks[trigger].context, dropped);
}

}  // namespace zel::engine
