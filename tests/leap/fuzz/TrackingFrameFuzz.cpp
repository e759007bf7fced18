// libFuzzer target over the tracking-service message reader and the frame
// converter: any bytes must read without a crash, within the limits, and give
// finite scene positions and a non-zero palm width.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "leap/FrameConverter.h"
#include "leap/TrackingJson.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "log/ZelLog.h"

namespace {

void require(bool condition)
{
    if (!condition) __builtin_trap();
}

bool finite(ZelPoint3d p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// Refused inputs are logged; millions of log lines would be most of the work.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace zel::leap;
    TrackingMessage message = readTrackingMessage(reinterpret_cast<const char *>(data), size);
    if (message.kind != TrackingMessage::Kind::Frame) return 0;
    require(message.frame.hands.size() <= maxHands && message.frame.pointables.size() <= maxPointables);
    ZelLeapFrame frame{};
    require(convertFrame(message.frame, &frame));
    ZelLeapFrame_retain(frame);
    for (uint64_t i = 1; i <= ZelListGetCount_ZelLeapHand(frame.hands); ++i) {
        const ZelLeapHand hand = ZelListGetValue_ZelLeapHand(frame.hands, i);
        require(finite(hand.palmPosition) && finite(hand.palmVelocity) && finite(hand.wristPosition));
        require(hand.palmWidth > 0 && std::isfinite(hand.palmWidth));
        require(hand.pinchAmount >= 0 && hand.pinchAmount <= 1);
    }
    for (uint64_t i = 1; i <= ZelListGetCount_ZelLeapPointable(frame.pointables); ++i) {
        const ZelLeapPointable p = ZelListGetValue_ZelLeapPointable(frame.pointables, i);
        require(finite(p.tipPosition) && finite(p.tipVelocity) && p.touchZone >= 0 && p.touchZone <= 2);
    }
    ZelLeapFrame_release(frame);
    return 0;
}
