// Device frame -> ZelLeapFrame: the fixed conversion from the device's
// millimetres into scene units.
#include "leap/FrameConverter.h"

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

// The hand's rotation: a left hand's basis has its x vector flipped (making it
// right-handed); the quaternion comes from the rigid inverse of the basis,
// whose rotation part is the transpose.
ZelPoint4d handRotation(const DeviceHand &hand)
{
    ZelPoint3d x = hand.basis.x;
    const ZelPoint3d &y = hand.basis.y, &z = hand.basis.z;
    if (hand.isLeft) x = {-x.x, -x.y, -x.z};
    const float inverse[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    return ZelTransform_quaternionFromBasis(inverse);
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
