#pragma once
// State transfer for a host that replaces a running composition by an edited
// one in its own process: the host sets `compositionDiff` (engine/CarriedOver.h),
// pauses the old composition, takes its state text with zelSerialize, stops it
// without finishing the heap, starts the new one and applies the text with
// zelUnserialize.
#include "platform/ZelExport.h"

// The state text of the set-up composition (malloc'd; the caller frees it),
// or null when none is set up. No event may be running.
ZEL_EXPORT char *zelSerialize(void);
// Applies a state text to the set-up composition. Values and addresses that
// do not fit are logged and ignored.
ZEL_EXPORT void zelUnserialize(const char *serializedComposition);
// `originalString` with a backslash before every '"' and '\' (malloc'd).
ZEL_EXPORT char *zelTranscodeToGraphvizIdentifier(const char *originalString);
