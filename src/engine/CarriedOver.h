#pragma once
// Which nodes keep their state across a live replacement. A host that replaces
// a running composition by an edited one sets `compositionDiff` (a JSON array
// describing added, removed and renamed nodes) for the duration.
#include <cstddef>

#include "platform/ZelExport.h"

namespace zel::engine {
// The longest composition difference read: 16 MiB, as for state texts (it
// names only the nodes and ports that change, so it is far shorter than the
// composition's state text). A longer one is refused (logged once) and counts
// as no difference, before json-c would parse it at every lookup.
inline constexpr size_t maxCompositionDiffSize = size_t(16) << 20;

// True while a usable difference is set: a JSON array no longer than the limit.
bool compositionDiffIsSet();
}  // namespace zel::engine

ZEL_EXPORT char *compositionDiff;

// True only while a difference is set and it does not name the node as added
// or removed; false for every node when no (valid) difference is set: none,
// one that is not a JSON array, or one longer than maxCompositionDiffSize.
ZEL_EXPORT bool isNodeInBothCompositions(const char *nodeName);

// The old composition's node and port that the new composition's `nodeName`
// and `portName` take their value from, as malloc'd texts in both outputs; both
// null when the difference maps no such pair (only a complete pair counts).
ZEL_EXPORT void mapFromReplacementNodeAndPort(const char *nodeName, const char *portName, char **outNodeName,
                                              char **outPortName);
