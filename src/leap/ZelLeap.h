#pragma once
// The hand-tracking listener: receives device frames from a frame source on a
// thread of its own, converts each into a ZelLeapFrame (FrameConverter.h) and
// calls the trigger with it on that thread.
//
// The source is chosen on the listener's thread from ZEL_HAND_TRACKING
// (SourceSelection.h): ws://HOST:PORT/PATH (the tracking service),
// replay:FILE[,loop][,fast], pointer or none; unset: the local tracking
// service when it answers, else the pointer when there is a display, else none.
#include <chrono>
#include <optional>

#include "leap/SourceSelection.h"
#include "leap/ZelLeapFrame.h"
#include "platform/ZelExport.h"

typedef struct ZelLeapListening ZelLeapListening;

// Starts listening; returns at once (the source is chosen and connected on
// the listener's thread).
ZEL_EXPORT ZelLeapListening *ZelLeap_startListening(void (*trigger)(ZelLeapFrame));
// Stops the source, wakes and joins the listener's thread and frees the
// handle. After it returns, `trigger` is not called again.
ZEL_EXPORT void ZelLeap_stopListening(ZelLeapListening *handle);

namespace zel::leap {

// As ZelLeap_startListening, with the source given as text in the syntax of
// ZEL_HAND_TRACKING (nullptr: read the variable).
ZelLeapListening *startListening(void (*trigger)(ZelLeapFrame), const char *source);

// Tells the listener that the event of a frame it fired has left the graph
// (finished, dropped or discarded). A `,fast` replay fires its next frame
// only then. Safe from any thread while the handle is listening.
void frameFinished(ZelLeapListening *handle, bool dropped = false);
// Tells the listener that finish reports now reach it (the hook is in place):
// a `,fast` replay sends its first frame only then (or after a second), so the
// first frames' reports are not lost.
void pacingReady(ZelLeapListening *handle);

// The source the listener chose (after the default's probe), once it has
// chosen; nothing if it has not within `limit`. For diagnostics and tests.
std::optional<SourceChoice> chosenSource(ZelLeapListening *handle, std::chrono::milliseconds limit);

}  // namespace zel::leap
