// The composition composition-app runs until the painting graph's node
// classes exist: a graph with no nodes, run by the engine through the whole
// life cycle (setup, start, pause, stop, cleanup).
#include "engine/Engine.h"

namespace {

const zel::engine::Description emptyComposition{
    .name = "empty",
    .nodes = {},
    .cables = {},
    .triggers = {},
};
const zel::engine::RegisterDescription registration{emptyComposition};

}  // namespace
