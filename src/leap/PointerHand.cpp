// The pointer-driven hand's state and frames.
#include "leap/PointerHand.h"

#include <algorithm>
#include <cmath>

#include "leap/TrackingJson.h"
#include "type/color/ZelColor.h"

namespace zel::leap {

void PointerHand::apply(const platform::PointerEvent &event, double now)
{
    using Kind = platform::PointerEvent::Kind;
    // Only events with a positive content size and finite coordinates, and never Leave, move the
    // hand, so it keeps its last place once the pointer leaves; until such an event arrives width_
    // stays 0 and frame() adds no hand.
    if (event.kind != Kind::Leave && event.contentWidth > 0 && event.contentHeight > 0 &&
        std::isfinite(event.x) && std::isfinite(event.y)) {
        x_ = event.x;
        y_ = event.y;
        width_ = event.contentWidth;
        height_ = event.contentHeight;
    }
    switch (event.kind) {
    case Kind::ButtonPress:
        // Only a fresh left press restarts visibleSince_ and takes a new hand id, so each press
        // shows as a new hand whose time visible starts at zero.
        if (event.button == 1 && !left_) {
            left_ = true;
            visibleSince_ = now;
            ++handId_;
        } else if (event.button == 3) {
            right_ = true;
        }
        break;
    case Kind::ButtonRelease:
        if (event.button == 1) left_ = false;
        if (event.button == 3) right_ = false;
        break;
    case Kind::Scroll:
        if (std::isfinite(event.scrollDelta))
            roll_ = std::clamp(roll_ + event.scrollDelta * degreesPerNotch, 0.0, maxRollDegrees);
        break;
    case Kind::Leave:
        left_ = right_ = false;
        break;
    case Kind::Motion: break;
    }
}

platform::PointerHint PointerHand::hint() const
{
    const ZelColor color = ZelColor_makeWithHSLA(hue(), 1, 0.5, 1);
    return {true, color.r, color.g, color.b};
}

DeviceFrame PointerHand::frame(double now)
{
    DeviceFrame frame;
    frame.valid = true;
    frame.id = ++frameId_;
    frame.timestamp = static_cast<int64_t>(now * 1e6);
    frame.box = box();
    // A frame without a hand is still a valid frame; it is what tells the release.
    if (!left_ || width_ <= 0) return frame;

    const float half = frame.box.size.x / 2;
    // Example: content 800 by 600 px, pointer at (600, 100): sceneX = 1200 / 800 - 1 = 0.5, sceneY
    // = (300 - 100) * 2 / 800 = 0.5, so with half = 117.62 mm the palm lands at (58.81, 258.81,
    // 0).
    const double sceneX = 2 * x_ / width_ - 1;
    const double sceneY = (height_ / 2 - y_) * 2 / width_;
    DeviceHand hand;
    hand.id = handId_;
    hand.stabilizedPalmPosition = {static_cast<float>(frame.box.center.x + sceneX * half),
                                   static_cast<float>(frame.box.center.y + sceneY * half), frame.box.center.z};
    // Rolled about z by the wheel: the palm faces down, the fingers point away.
    const double angle = roll_ * M_PI / 180;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    hand.basis.x = {c, s, 0};
    hand.basis.y = {-s, c, 0};
    hand.basis.z = {0, 0, 1};
    hand.sphereRadius = 40;
    hand.sphereCenter = hand.stabilizedPalmPosition;
    hand.palmWidth = defaultPalmWidth;
    hand.wristPosition = hand.stabilizedPalmPosition;
    // Pinch is all or nothing, following the right button.
    hand.pinchStrength = right_ ? 1 : 0;
    hand.timeVisible = static_cast<float>(std::max(0.0, now - visibleSince_));
    hand.confidence = 1;
    frame.hands.push_back(hand);
    return frame;
}

}  // namespace zel::leap
