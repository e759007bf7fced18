#pragma once
// Fixture graphs for state texts and live replacement: a trigger feeding an
// accumulator (stateful: a running total kept in its instance data) whose
// total is scaled by a constant factor, plus a stateful Hold Value.
// The "edited" graph renames the accumulator and, through a newer version of
// the scaling class, its `factor` port to `gain`.
#include <cstdlib>

#include "engine/CarriedOver.h"
#include "engine/Description.h"
#include "heap/ZelHeap.h"
#include "engine/Fixture.h"
#include "type/ZelReal.h"

namespace fixture {

inline void *makeTotal()
{
    auto *total = static_cast<double *>(std::calloc(1, sizeof(double)));
    ZelRegisterF(total, std::free, __FILE__, __LINE__, __func__, "context");
    return total;
}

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
                                    const char *factorPort)
{
    return Description{
        .name = name,
        .nodes =
            {
                {"Source", &realTrigger, 0},
                {accumulator, &accumulateReal, 1},
                {"Scale", &scale, 2, {{factorPort, "2"}, {"label", "\"x\""}}},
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
