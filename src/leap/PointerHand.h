#pragma once
// The mouse over a composition window as a right hand: visible while the left
// button is held, pinching while the right button is held, the wheel rolling
// it about z (10 degrees a notch, within +-80 degrees). The hand lands under
// the pointer: scene x = 2 px / W - 1, y = (H / 2 - py) * 2 / W (W, H the
// content size), mapped back into millimetres through the interaction box
// below, so the converter gives these scene coordinates again.
#include <cstdint>

#include "leap/DeviceFrame.h"
#include "platform/PointerInput.h"

namespace zel::leap {

class PointerHand {
public:
    static constexpr double degreesPerNotch = 10;
    static constexpr double maxRollDegrees = 80;
    static ZelLeapInteractionBox box() { return {{0, 200, 0}, {235.247f, 235.247f, 147.751f}}; }

    // Takes one pointer event; `now` in seconds on any steady clock.
    void apply(const platform::PointerEvent &event, double now);
    // True while a button is held: frames flow.
    bool active() const { return left_ || right_; }
    bool handVisible() const { return left_; }
    double rollDegrees() const { return roll_; }
    // The frame for the current state (a new frame id each call).
    DeviceFrame frame(double now);

private:
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    bool left_ = false, right_ = false;
    double roll_ = 0;
    double visibleSince_ = 0;
    int64_t handId_ = 0;
    int64_t frameId_ = 0;
};

}  // namespace zel::leap
