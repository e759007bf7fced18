#pragma once
// Display refresh: turns the display's refresh into callbacks. One pacing
// thread for the process wakes at absolute deadlines spaced by the main
// monitor's refresh period (60 Hz when unknown or headless) and, at each
// deadline, calls every enabled refresh block: first its timed trigger with
// the seconds since the block's first refresh ever, then its untimed callback
// with the block's context.
#include <functional>
#include <thread>

#include "platform/ZelExport.h"
#include "type/ZelReal.h"

struct ZelDisplayRefreshInternal;
typedef ZelDisplayRefreshInternal *ZelDisplayRefresh;

typedef void (*ZelDisplayRefresh_requestedFrameCallback)(ZelReal time);
typedef void (*ZelDisplayRefresh_requestedFrameWithContextCallback)(void *context, ZelReal time);

ZEL_EXPORT const char *ZelDisplayRefresh__moduleDetails;

// A new block (registered with the heap, count 0), idle.
ZEL_EXPORT ZelDisplayRefresh ZelDisplayRefresh_make(void *context);
// Starts calling the callbacks (either may be null) at every refresh.
ZEL_EXPORT void ZelDisplayRefresh_enableTriggers(ZelDisplayRefresh refresh,
                                                 ZelDisplayRefresh_requestedFrameCallback requestedFrame,
                                                 ZelDisplayRefresh_requestedFrameWithContextCallback
                                                     requestedFrameWithContext);
// Stops the callbacks; after it returns no callback of this block runs or
// will run (unless called from inside one of them, which only stops later
// refreshes).
ZEL_EXPORT void ZelDisplayRefresh_disableTriggers(ZelDisplayRefresh refresh);

namespace zel::window {
// Starts the pacing thread; std::system_error when no thread can be made.
using RefreshThreadStarter = std::thread (*)(std::function<void()> body);
// Replaces how the pacing thread is started (null: the ordinary way) and
// returns the previous starter; a seam for tests. When the thread cannot be
// started the block being enabled stays silent (logged once).
RefreshThreadStarter setRefreshThreadStarter(RefreshThreadStarter starter);
// The refresh rate the pacing thread uses, in hertz.
double displayRefreshRate();
// Sets the refresh rate (the windowing layer passes the main monitor's rate;
// 0 or less means unknown, that is 60 Hz). Takes effect at the next deadline.
void setDisplayRefreshRate(double hertz);
}  // namespace zel::window
