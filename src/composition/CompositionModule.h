#pragma once
// Composition modules: shared libraries that each hold one composition's
// description, loaded by a host (composition-host) that runs it and can
// replace it live by a rebuilt one. A module exports its description under
// one name and registers nothing when it is loaded; the node classes, types
// and runtime it refers to are the host's own.
#include "engine/Description.h"

// The name a module exports: `const Description *zelCompositionDescription(void)`.
inline constexpr const char *compositionDescriptionSymbol = "zelCompositionDescription";

using ZelCompositionDescriptionFunction = const zel::engine::Description *(*)(void);
