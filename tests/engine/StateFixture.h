#pragma once
// Fixture graphs for state texts and live replacement: a trigger feeding an
// accumulator (stateful: a running total kept in its instance data) whose
// total is scaled by a constant factor, plus a stateful Hold Value.
// The "edited" graph renames the accumulator and, through a newer version of
// the scaling class, its `factor` port to `gain`.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/CarriedOver.h"
#include "engine/Description.h"
#include "heap/ZelHeap.h"
#include "engine/Fixture.h"
#include "engine/TriggerCallbacks.h"
#include "type/ZelReal.h"

namespace fixture {

inline void *makeTotal()
{
    auto *total = static_cast<double *>(std::calloc(1, sizeof(double)));
    ZelRegisterF(total, std::free, __FILE__, __LINE__, __func__, "context");
    return total;
}

// Accumulator blocks finalised by their class.
inline std::atomic<int> accumulatorsFinalised{0};

inline const NodeClass accumulateReal{
    .key = "fixture.accumulate.ZelReal",
    .title = "Accumulate",
    .version = "1.0.0",
    .inputs = {{"step", "ZelReal"}},
    .outputs = {{"total", "ZelReal"}},
    .stateful = true,
    .instanceInit = makeTotal,
    .event =
        [](const NodeCall &call) {
            auto *total = static_cast<double *>(*call.instance);
            if (total) *total += call.in<ZelReal>(0);
            *call.out<ZelReal>(0) = total ? *total : 0;
        },
    .instanceFini = [](void **instance) {
        if (*instance) ++accumulatorsFinalised;
    },
};

// A trigger source kept in instance data, as a window or a hand listener
// keeps its connection: trigger start connects the block to the trigger's
// callback, trigger stop disconnects it. Tests fire through the block.
struct HeldSource {
    void (*fire)(ZelReal) = nullptr;
};

inline const NodeClass heldSource{
    .key = "fixture.source.ZelReal",
    .title = "Held Source",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {{.name = "fired", .type = "ZelReal", .trigger = true}},
    .stateful = true,
    .instanceInit =
        [] {
            auto *block = new HeldSource;
            ZelRegisterF(block, [](void *b) { delete static_cast<HeldSource *>(b); }, __FILE__, __LINE__, __func__,
                         "context");
            return static_cast<void *>(block);
        },
    .event = [](const NodeCall &) {},
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            if (auto *block = static_cast<HeldSource *>(*instance))
                block->fire = zel::engine::triggerCallback<ZelReal>(triggers[0]);
        },
    .triggerStop =
        [](void **instance) {
            if (auto *block = static_cast<HeldSource *>(*instance)) block->fire = nullptr;
        },
};

inline const NodeClass scaleByFactor{
    .key = "fixture.scale.ZelReal",
    .title = "Scale",
    .version = "1.0.0",
    .inputs = {{"value", "ZelReal"}, {"factor", "ZelReal"}, {"label", "ZelText"}},
    .outputs = {{"scaled", "ZelReal"}},
    .event = [](const NodeCall &call) { *call.out<ZelReal>(0) = call.in<ZelReal>(0) * call.in<ZelReal>(1); },
};

// The same class after its `factor` port was renamed.
inline const NodeClass scaleByGain{
    .key = "fixture.scale.ZelReal",
    .title = "Scale",
    .version = "1.1.0",
    .inputs = {{"value", "ZelReal"}, {"gain", "ZelReal"}, {"label", "ZelText"}},
    .outputs = {{"scaled", "ZelReal"}},
    .event = [](const NodeCall &call) { *call.out<ZelReal>(0) = call.in<ZelReal>(0) * call.in<ZelReal>(1); },
};

inline Description stateDescription(const char *name, const char *accumulator, const NodeClass &scale,
                                    const char *factorPort, const NodeClass &source = realTrigger,
                                    const char *label = "\"x\"")
{
    return Description{
        .name = name,
        .nodes =
            {
                {"Source", &source, 0},
                {accumulator, &accumulateReal, 1},
                {"Scale", &scale, 2, {{factorPort, "2"}, {"label", label}}},
                {"Hold", &holdReal, 3},
            },
        .cables =
            {
                {{"Source", "fired"}, {accumulator, "step"}},
                {{accumulator, "total"}, {"Scale", "value"}},
                {{"Scale", "scaled"}, {"Hold", "newValue"}},
            },
        .triggers = {{{"Source", "fired"}, Throttling::Drop, {0, 1, 2, 3},
                      {{"main", {}, {{"Source", {1, 2, 3}}, {accumulator, {2, 3}}, {"Scale", {3}}, {"Hold", {}}}}}}},
    };
}

inline const Description &originalGraph()
{
    static const Description description = stateDescription("original", "Counter", scaleByFactor, "factor");
    return description;
}

inline const Description &editedGraph()
{
    static const Description description = stateDescription("edited", "Accumulator", scaleByGain, "gain");
    return description;
}

// The same two graphs fed by a source held in instance data; the edited one
// also changes the constant of Scale's label.
inline const Description &heldOriginalGraph()
{
    static const Description description =
        stateDescription("held original", "Counter", scaleByFactor, "factor", heldSource);
    return description;
}

inline const Description &heldEditedGraph()
{
    static const Description description =
        stateDescription("held edited", "Accumulator", scaleByGain, "gain", heldSource, "\"edited\"");
    return description;
}

// The difference from originalGraph() to editedGraph().
inline constexpr const char *renamingDiff =
    R"([{"to":"Accumulator","map":"Counter","ports":[{"to":"step","map":"step"},)"
    R"({"to":"instanceData","map":"instanceData"}]},)"
    R"({"to":"Scale","map":"Scale","ports":[{"to":"gain","map":"factor"}]}])";

// Sets `compositionDiff` for a scope.
class DiffScope {
public:
    explicit DiffScope(const char *diff) { compositionDiff = diff ? strdup(diff) : nullptr; }
    ~DiffScope()
    {
        std::free(compositionDiff);
        compositionDiff = nullptr;
    }
};

}  // namespace fixture
