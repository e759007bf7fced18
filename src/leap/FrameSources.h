#pragma once
// The frame sources. Each runs on its source's thread until the context's
// stop is requested, handing frames to SourceContext::deliver, which passes
// them to the triggers attached at that moment or discards them.
#include <chrono>
#include <string>

#include "leap/SourceContext.h"
#include "leap/SourceSelection.h"

namespace zel::leap {

// The tracking service's WebSocket (libwebsockets): connects, reads the
// version message, asks for background frames and gestures, delivers each
// frame; reconnects with back-off (100 ms doubling to 2 s) when the service
// goes away, logging once per loss and once per reconnection.
void runTrackingService(SourceContext &context, const SourceChoice &choice);

// A JSON-lines recording of service messages, paced by the frames'
// timestamps (gaps clamped to 0..1 s; frames falling due while no trigger is
// attached are discarded) or, fast, by the finish of each frame's event (the
// next frame waits while no trigger is attached); looping (a repeated pass
// follows after the recording's mean frame interval, 1/60 s when it has none)
// or once. A FIFO may be the recording: reads wait on the stop too.
void runReplay(SourceContext &context, const SourceChoice &choice);

// The mouse over a composition window as a right hand (PointerHand.h), at
// most 60 frames per second.
void runPointer(SourceContext &context);

// Whether a TCP connection to host:port opens within `limit` (interrupted by the stop).
bool probeService(SourceContext &context, const std::string &host, int port, std::chrono::milliseconds limit);

}  // namespace zel::leap
