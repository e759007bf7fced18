#pragma once
// The hand-tracking listener. The frame source belongs to the process: the
// first start opens it, and it runs on a thread of its own (receiving device
// frames, converting each into a ZelLeapFrame, FrameConverter.h) until the
// process exits. Starting to listen attaches a trigger to it, stopping
// detaches the trigger; frames are delivered, on the source's thread, only
// to the triggers attached at the time. A runner's pause and unpause, or a
// composition replaced by a rebuilt one, thus never reopen the source: a
// WebSocket stays connected, a replay keeps its position, and the line
// naming the source is logged once.
//
// The source is chosen on its thread from ZEL_HAND_TRACKING, read at the
// start (SourceSelection.h): ws://HOST:PORT/PATH (the tracking service),
// replay:FILE[,loop][,fast], pointer or none; unset: the local tracking
// service when it answers, else the pointer when there is a display, else
// none. A start naming another source text than the open source's opens that
// source (closing open sources that no handle is attached to any more).
#include <chrono>
#include <optional>

#include "leap/SourceSelection.h"
#include "leap/ZelLeapFrame.h"
#include "platform/ZelExport.h"

typedef struct ZelLeapListening ZelLeapListening;

// Starts listening: attaches `trigger` to the process's source, opening it
// first if it is not open; returns at once (a new source is chosen and
// connected on its thread). Null when the process is exiting.
ZEL_EXPORT ZelLeapListening *ZelLeap_startListening(void (*trigger)(ZelLeapFrame));
// Stops listening: detaches the trigger (if zel::leap::detach has not) and
// frees the handle; the source goes on. After it returns, `trigger` is not
// called again.
ZEL_EXPORT void ZelLeap_stopListening(ZelLeapListening *handle);

namespace zel::leap {

// As ZelLeap_startListening, with the source given as text in the syntax of
// ZEL_HAND_TRACKING (nullptr: read the variable).
ZelLeapListening *startListening(void (*trigger)(ZelLeapFrame), const char *source);

// Stops calling the handle's trigger but keeps the handle: after it returns
// the trigger is not called again, while finish reports of frames it was
// given still reach the source through frameFinished (a frame whose event
// never ran is sent again to the next listener) until ZelLeap_stopListening
// frees the handle.
void detach(ZelLeapListening *handle);

// Tells the listener that the event of a frame it fired has left the graph
// (finished, or `dropped`: it never ran). A `,fast` replay fires its next
// frame only then, and fires a frame again whose event never ran. Safe from
// any thread until the handle is freed.
void frameFinished(ZelLeapListening *handle, bool dropped = false);
// Tells the listener that finish reports now reach it (the hook is in place):
// after each start a `,fast` replay sends its next frame only then (or after
// a second), so the reports of the frames it sends are not lost.
void pacingReady(ZelLeapListening *handle);

// The source the listener's source chose (after the default's probe), once
// it has chosen; nothing if it has not within `limit`. For diagnostics and tests.
std::optional<SourceChoice> chosenSource(ZelLeapListening *handle, std::chrono::milliseconds limit);

// Ends every open source and joins its thread; done at exit (registered
// when the first source opens), and for whoever needs no source to run any
// more. Listeners still attached receive nothing more (their stop still
// works); the next start opens the source again.
void closeSources();

}  // namespace zel::leap
