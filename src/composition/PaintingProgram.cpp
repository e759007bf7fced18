// composition-app runs the painting composition.
#include "composition/PaintingDescription.h"
#include "engine/Engine.h"

namespace {

const zel::engine::RegisterDescription registration{zel::composition::paintingDescription()};

}  // namespace
