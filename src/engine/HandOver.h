#pragma once
// What a composition taken down during a live replacement leaves to the one
// that replaces it. The replaced composition's finalisation spares its
// carried-over nodes; at cleanup their instance data (with the reference the
// composition held), their input values and the constants of its description
// go into the one hand-over record of the process. The next composition's
// zelUnserialize adopts the blocks its state text names and then lets go of
// the rest: blocks nobody adopted are finalised by their class and released,
// the spared values released (a value written by reference, such as an image
// written as its texture name, must stay alive until the state text has been
// read). A composition that is stopped before zelUnserialize ran lets go of
// the record at its cleanup. Nothing here refers to the replaced description:
// the module that held it may be unloaded meanwhile.
#include <map>
#include <optional>
#include <string>

#include "engine/EngineInternal.h"

namespace zel::engine::internal {

// Deposits what `c`, which has been serialised for a replacement, spares: the
// instance data of its spared nodes and their input values (the composition
// gives up its references to them), and every input constant of its
// description. A record left by an earlier composition is let go first.
void depositHandOver(Composition &c);

// Takes the block at `instance` out of the record, with the reference it
// carries; false when the record holds no such block.
bool takeHandedOverBlock(void *instance);

// The constant that the replaced description gave `node`.`port` (normalised:
// parsed and printed again by the port's type); nothing when there is no
// record or the replaced description had no such node or port.
std::optional<std::string> handedOverConstant(const std::string &node, const std::string &port);

// Finalises the blocks still in the record and releases them and the values.
void letGoOfHandOver();

// The text `text` parsed and printed again by `type`, so that "0" and
// "0.000000" compare equal.
std::string normalisedConstant(const type::TypeModule *type, const char *text);

}  // namespace zel::engine::internal
