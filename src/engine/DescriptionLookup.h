#pragma once
// Name lookups in a composition description, shared by the engine's build
// step and the description check.
#include <vector>

#include "engine/Description.h"

namespace zel::engine {

// The node named `name`, or nullptr.
const NodeSpec *findNodeSpec(const Description &description, const char *name);
// Position of the port named `name` in `ports`, or -1.
int findPortIndex(const std::vector<PortSpec> &ports, const char *name);
// Input index on the engine's side (0 = refresh), or -1.
int findInput(const NodeClass &nodeClass, const char *name);

}  // namespace zel::engine
