// Device frame -> ZelLeapFrame: the fixed conversion from the device's
// millimetres into scene units.
#include "leap/FrameConverter.h"

#include <algorithm>
#include <cmath>

#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "type/geometry/ZelTransform.h"

double ZelLeap_zelDistanceFromLeapMillimeters(double distance, ZelLeapInteractionBox box)
{
    return distance / static_cast<double>(box.size.x) * 2;
}

ZelPoint3d ZelLeap_zelPointFromLeapVector(ZelPoint3d vector, ZelLeapInteractionBox box)
{
    return {static_cast<float>(ZelLeap_zelDistanceFromLeapMillimeters(vector.x, box)),
            static_cast<float>(ZelLeap_zelDistanceFromLeapMillimeters(vector.y, box)),
            static_cast<float>(ZelLeap_zelDistanceFromLeapMillimeters(vector.z, box))};
}

ZelPoint3d ZelLeap_zelPointFromLeapPosition(ZelPoint3d position, ZelLeapInteractionBox box)
{
    const ZelPoint3d offset{position.x - box.center.x, position.y - box.center.y, position.z - box.center.z};
    return ZelLeap_zelPointFromLeapVector(offset, box);
}

namespace zel::leap {
namespace {

ZelLeapPointable convertPointable(const DevicePointable &p, const ZelLeapInteractionBox &box, bool alwaysFinger)
{
    const ZelLeapPointableType type =
        (alwaysFinger || !p.isTool) ? ZelLeapPointableType_Finger : ZelLeapPointableType_Tool;
    const ZelLeapTouchZone zone = (p.touchZone == 1 || p.touchZone == 2) ? static_cast<ZelLeapTouchZone>(p.touchZone)
                                                                          : ZelLeapTouchZone_None;
    return ZelLeapPointable_make(p.id, type, ZelLeap_zelDistanceFromLeapMillimeters(p.length, box),
                                 ZelLeap_zelDistanceFromLeapMillimeters(p.width, box), p.direction,
                                 ZelLeap_zelPointFromLeapPosition(p.stabilizedTipPosition, box),
                                 ZelLeap_zelPointFromLeapVector(p.tipVelocity, box), p.timeVisible, p.touchDistance,
                                 zone, p.isExtended);
}

// The quaternion of a rotation given by its rows `b` (as
// ZelTransform_quaternionFromBasis reads them) when its trace is near -1.
ZelPoint4d quaternionNearHalfTurn(const float *b)
{
    const double m0 = b[0], m4 = b[4], m8 = b[8];
    double x, y, z, w;
    if (m0 >= m4 && m0 >= m8) {
        x = std::sqrt(std::max(0.0, 1 + m0 - m4 - m8)) / 2;
        w = (b[7] - b[5]) / (4 * x);
        y = (b[1] + b[3]) / (4 * x);
        z = (b[2] + b[6]) / (4 * x);
    } else if (m4 >= m8) {
        y = std::sqrt(std::max(0.0, 1 - m0 + m4 - m8)) / 2;
        w = (b[2] - b[6]) / (4 * y);
        x = (b[1] + b[3]) / (4 * y);
        z = (b[5] + b[7]) / (4 * y);
    } else {
        z = std::sqrt(std::max(0.0, 1 - m0 - m4 + m8)) / 2;
        w = (b[3] - b[1]) / (4 * z);
        x = (b[2] + b[6]) / (4 * z);
        y = (b[5] + b[7]) / (4 * z);
    }
    return {float(x), float(y), float(z), float(w)};
}

// The hand's rotation: a left hand's basis has its x vector flipped (making it
// right-handed); the quaternion comes from the rigid inverse of the basis,
// whose rotation part is the transpose.
ZelPoint4d handRotation(const DeviceHand &hand)
{
    ZelPoint3d x = hand.basis.x;
    const ZelPoint3d &y = hand.basis.y, &z = hand.basis.z;
    if (hand.isLeft) x = {-x.x, -x.y, -x.z};
    const float inverse[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    // The basis formula divides by w = sqrt(1 + trace) / 2, which is 0 for a
    // hand turned half a turn (palm up, fingers forward): 0/0, and a NaN
    // rotation would make the brush hue NaN. Near there the quaternion is
    // taken from the largest diagonal element instead (same rotation).
    const float *b = inverse;
    if (1 + b[0] + b[4] + b[8] > 0.01f) return ZelTransform_quaternionFromBasis(inverse);
    return quaternionNearHalfTurn(b);
}

}  // namespace

bool convertFrame(const DeviceFrame &frame, ZelLeapFrame *out)
{
    if (!frame.valid || !out) return false;
    const ZelLeapInteractionBox &box = frame.box;

    ZelList_ZelLeapPointable pointables = ZelListCreate_ZelLeapPointable();
    for (const DevicePointable &p : frame.pointables)
        ZelListAppendValue_ZelLeapPointable(pointables, convertPointable(p, box, false));

    ZelList_ZelLeapHand hands = ZelListCreate_ZelLeapHand();
    for (const DeviceHand &h : frame.hands) {
        ZelList_ZelLeapPointable fingers = ZelListCreate_ZelLeapPointable();
        for (const DevicePointable &f : h.fingers)
            ZelListAppendValue_ZelLeapPointable(fingers, convertPointable(f, box, true));
        const ZelLeapHand hand = ZelLeapHand_make(
            h.id, handRotation(h), ZelLeap_zelPointFromLeapPosition(h.stabilizedPalmPosition, box),
            ZelLeap_zelPointFromLeapVector(h.palmVelocity, box), ZelLeap_zelDistanceFromLeapMillimeters(h.sphereRadius, box),
            ZelLeap_zelPointFromLeapPosition(h.sphereCenter, box), ZelLeap_zelDistanceFromLeapMillimeters(h.palmWidth, box),
            ZelLeap_zelPointFromLeapPosition(h.wristPosition, box), h.pinchStrength, h.grabStrength, h.timeVisible,
            h.isLeft ? 1 : 0, h.confidence, fingers);
        ZelListAppendValue_ZelLeapHand(hands, hand);
    }
    *out = ZelLeapFrame_make(frame.id, hands, pointables);
    return true;
}

}  // namespace zel::leap
