#pragma once
// What a hand-tracking device reports for one frame, in its own units
// (millimetres, mm/s, seconds), before conversion into ZelLeapFrame. Every
// frame source (tracking service, replay, pointer) fills these records; the
// converter (FrameConverter.h) is the one place that turns them into scene
// units.
#include <cstdint>
#include <vector>

#include "type/geometry/ZelPoint.h"

// The device's interaction box: the region where tracking is reliable. Its
// width (size.x, millimetres) maps to 2 scene units on every axis and its
// centre to the origin.
typedef struct {
    ZelPoint3d center;
    ZelPoint3d size;
} ZelLeapInteractionBox;

namespace zel::leap {

// Three unit vectors: x across the palm towards the little finger (away from
// the thumb, for either hand), y out of the back of the hand, z from the
// fingers towards the wrist. A left hand's basis is therefore left-handed: its
// x is the negation of y x z.
struct Basis {
    ZelPoint3d x{1, 0, 0};
    ZelPoint3d y{0, 1, 0};
    ZelPoint3d z{0, 0, 1};
};

struct DevicePointable {
    int64_t id = -1;
    int64_t handId = -1;
    bool isTool = false;
    int fingerKind = 0;  // 0 thumb ... 4 pinky (tools: as sent)
    float length = 0;
    float width = 0;
    ZelPoint3d direction{0, 0, -1};
    ZelPoint3d stabilizedTipPosition{0, 0, 0};
    ZelPoint3d tipVelocity{0, 0, 0};
    float timeVisible = 0;
    float touchDistance = 0;
    int touchZone = 0;  // 0 none, 1 hovering, 2 touching
    bool isExtended = false;
};

struct DeviceHand {
    int64_t id = 0;
    Basis basis;
    bool isLeft = false;
    ZelPoint3d stabilizedPalmPosition{0, 0, 0};
    ZelPoint3d palmVelocity{0, 0, 0};
    float sphereRadius = 0;
    ZelPoint3d sphereCenter{0, 0, 0};
    float palmWidth = 0;
    ZelPoint3d wristPosition{0, 0, 0};
    float pinchStrength = 0;
    float grabStrength = 0;
    float timeVisible = 0;
    float confidence = 0;
    std::vector<DevicePointable> fingers;
};

struct DeviceFrame {
    bool valid = false;
    int64_t id = 0;
    int64_t timestamp = 0;  // microseconds, the device's clock
    ZelLeapInteractionBox box{};
    std::vector<DeviceHand> hands;
    std::vector<DevicePointable> pointables;
};

}  // namespace zel::leap
