#pragma once
// The mouse over a composition window as a right hand: visible while the left
// button is held, pinching while the right button is held, the wheel rolling
// it about z to choose the brush's hue. The painting maps 0 to 80 degrees of
// roll onto the whole hue circle, so a notch rolls the hand 2.5 degrees: 1/32
// of the circle, wheel up one way round, wheel down the other, from 0 (red)
// to 31/32, one step short of the full circle, so that the two ends of the
// travel never give the same colour. The hand lands under
// the pointer: scene x = 2 px / W - 1, y = (H / 2 - py) * 2 / W (W, H the
// content size), mapped back into millimetres through the interaction box
// below, so the converter gives these scene coordinates again.
#include <cstdint>

#include "leap/DeviceFrame.h"
#include "platform/PointerInput.h"

namespace zel::leap {

class PointerHand {
public:
    static constexpr double hueSteps = 32;           // notches in a full hue circle
    static constexpr double fullCircleDegrees = 80;  // roll the painting maps onto the whole circle
    static constexpr double degreesPerNotch = fullCircleDegrees / hueSteps;
    static constexpr double maxRollDegrees = degreesPerNotch * (hueSteps - 1);
    static ZelLeapInteractionBox box() { return {{0, 200, 0}, {235.247f, 235.247f, 147.751f}}; }

    // Takes one pointer event; `now` in seconds on any steady clock.
    void apply(const platform::PointerEvent &event, double now);
    // True while a button is held: frames flow.
    bool active() const { return left_ || right_; }
    bool handVisible() const { return left_; }
    double rollDegrees() const { return roll_; }
    // The brush hue the roll chooses, 0 to 31/32 of the circle, and its colour
    // at full saturation and half lightness (as the painting makes it).
    double hue() const { return roll_ / fullCircleDegrees; }
    platform::PointerHint hint() const;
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
