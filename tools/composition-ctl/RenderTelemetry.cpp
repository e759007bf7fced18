/*
 * Turns each telemetry message into the one signal render waits for, keeping a flag across calls
 * so that a held-canvas input update with an event, followed later by the hold node's finished
 * execution, gives CanvasHeld once.
 */
#include "RenderTelemetry.h"

#include <cstdlib>
#include <string>

namespace ctl::render {

PaintSignal PaintSignals::read(const std::vector<Frame> &message)
{
    if (message.empty()) return {};
    const int type = message[0].asInt();
    auto text = [&](size_t i) { return i < message.size() ? message[i].text().value_or("") : std::string(); };
    switch (type) {
    case Statistics: return {PaintSignal::Kind::Statistics};
    case StopRequested: return {PaintSignal::Kind::StopRequested};
    case OutputPortUpdated:
        if (text(1) == kReceivedFramePort) {
            const std::string summary = text(3);
            // The summary is the frame's id as decimal text; strtoll gives 0 when it does not
            // start with a number.
            return {PaintSignal::Kind::Arrived, std::strtoll(summary.c_str(), nullptr, 10)};
        }
        break;
    case EventDropped:
        if (text(1) == kReceivedFramePort) return {PaintSignal::Kind::Dropped};
        break;
    case InputPortUpdated:
        // [id, event, data, summary]: a value set by hand comes without an event.
        if (text(1) == kHeldCanvasPort && message.size() > 2 && message[2].asBool()) canvasArrived_ = true;
        break;
    case NodeExecutionFinished:
        if (canvasArrived_ && text(1) == kHoldNode) {
            // Cleared so that a later execution of the hold node, without a new canvas event
            // before it, gives None.
            canvasArrived_ = false;
            return {PaintSignal::Kind::CanvasHeld};
        }
        break;
    default: break;
    }
    return {};
}

}  // namespace ctl::render
