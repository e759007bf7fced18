#pragma once
// Reading a composition state text (Serialisation.h) back with Graphviz: the
// text is parsed and laid out with the dot layout so that every node's record
// label is split into its port fields.
#include <cstddef>

#include "platform/ZelExport.h"

namespace zel::engine {
// The longest state text read back: 16 MiB. The painting's is a few KiB; a
// longer text is refused (logged) before Graphviz parses and lays it out, so
// outside input cannot make it spend unbounded memory and time.
inline constexpr size_t maxStateTextSize = size_t(16) << 20;
}  // namespace zel::engine

struct Agraph_s;
struct GVC_s;

// The Graphviz context while a state text is open (one at a time), else null.
ZEL_EXPORT struct GVC_s *graphvizContext;

// Parses and lays out a state text; null (logged) for a text that is not a
// graph or is longer than maxStateTextSize, or while another state text is open.
ZEL_EXPORT struct Agraph_s *openGraphvizGraph(const char *text);
// The value written for `portName` of `nodeName` (after mapping the pair
// through `compositionDiff`), unescaped and malloc'd; null when the node, the
// port field or the value is missing.
ZEL_EXPORT char *getConstantValueFromGraphviz(struct Agraph_s *graph, const char *nodeName, const char *portName);
ZEL_EXPORT void closeGraphvizGraph(struct Agraph_s *graph);
