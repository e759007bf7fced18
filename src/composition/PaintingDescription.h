#pragma once
// The painting composition's description, the graph composition-app runs.
#include "engine/Description.h"

namespace zel::composition {

const engine::Description &paintingDescription();

}  // namespace zel::composition
