#pragma once
// State transfer for a host that replaces a running composition by an edited
// one in its own process (LiveReplacement.h does it), in this order:
//  1. set `compositionDiff` (engine/CarriedOver.h);
//  2. the old composition: paused (trigger stop, unless the runner had paused
//     it), its state text taken with zelSerialize, stopped without finishing
//     the heap. Its finalisation spares the carried-over nodes: their instance
//     data and input values go to the next composition (engine/HandOver.h);
//  3. the new composition: set up paused; nodeInstanceInit, which skips the
//     carried-over nodes and records them; zelUnserialize, which adopts the
//     old instance data into the recorded slots, applies the input values
//     (a constant the new build changed takes the new value) and lets go of
//     what was not taken over;
//  4. `compositionDiff` cleared;
//  5. trigger start, so carried-over trigger nodes (the window, the hand
//     listener) connect with their adopted instance data. A composition the
//     runner had paused stays paused: the runner's unpause starts its triggers.
// Runner requests that reach the control link while the old composition is
// down are carried out on the new one between 3 and 4 (values set) and at 5
// (a stop, or the last pause or unpause), before its link takes a request.
// No event runs between 2 and 5. zelUnserialize on a composition whose
// triggers have started logs and does nothing; a stop at any point finalises
// what was initialised or adopted.
#include "platform/ZelExport.h"

// The state text of the set-up composition (malloc'd; the caller frees it),
// or null when none is set up. No event may be running.
ZEL_EXPORT char *zelSerialize(void);
// Applies a state text to the set-up composition. Values and addresses that
// do not fit are logged and ignored.
ZEL_EXPORT void zelUnserialize(const char *serializedComposition);
// `originalString` with a backslash before every '"' and '\' (malloc'd).
ZEL_EXPORT char *zelTranscodeToGraphvizIdentifier(const char *originalString);
