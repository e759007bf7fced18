#pragma once
// The painting edited as a user would edit it: a grey brush (the colour's
// saturation is 0) and the hue's scaling node renamed from Scale3 to HueScale.
#include "engine/Description.h"

namespace zel::composition {

const engine::Description &paintingGreyDescription();

}  // namespace zel::composition
