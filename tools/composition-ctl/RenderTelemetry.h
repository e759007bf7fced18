#pragma once
// What render reads in the painting's telemetry. For each event of the
// hand-tracking trigger the engine reports, in this order: the trigger's
// output port updated (its summary is the frame's id) once the event has
// claimed every node it reaches, or instead the event dropped when a node was
// still held (by the previous event, or the display refresh's); then, among
// the nodes' executions, the held canvas's input port (Hold Value's newValue)
// updated with an event and, last, the hold node's execution that takes it.
// Every event runs every node it reaches, so a frame that changes nothing
// (no hand, or a hand that paints at opacity 0) gives the same messages.
// The start event ends the same way, without a trigger update.
#include <cstdint>
#include <vector>

#include "RunnerLinks.h"

namespace ctl::render {

inline constexpr char kReceivedFramePort[] = "zel_leap_receive__ReceiveLeapFrame__runtime__receivedFrame";
inline constexpr char kHeldCanvasPort[] = "zel_data_hold_ZelImage__HoldValue2__runtime__newValue_event";
inline constexpr char kHoldNode[] = "zel_data_hold_ZelImage__HoldValue2";
// The id of the last frame that reached the graph (an output port).
inline constexpr char kFrameIdPort[] = "zel_leap_get_frame__GetFrameValues2__runtime__id_event";

struct PaintSignal {
    enum class Kind {
        None,           // nothing render waits for
        Statistics,     // the half-second statistics: the link is up
        Arrived,        // a frame reached the graph (frameId: its id)
        Dropped,        // a frame met a busy graph and never ran
        CanvasHeld,     // the hold node has taken an event's new canvas
        StopRequested,  // the composition asks its runner to stop it
    } kind = Kind::None;
    int64_t frameId = 0;
};

// Reads the telemetry messages one by one, in the order they arrive.
class PaintSignals {
public:
    PaintSignal read(const std::vector<Frame> &message);

private:
    bool canvasArrived_ = false;  // newValue updated with an event; the hold node has not run since
};

}  // namespace ctl::render
