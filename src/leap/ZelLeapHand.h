#pragma once
// ZelLeapHand: one tracked hand, in scene units. It holds one reference to
// its fingers list: ZelLeapHand_retain/_release retain and release it.
#include <cstdint>

#include <json-c/json.h>

#include "leap/ZelLeapPointable.h"
#include "platform/ZelExport.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    ZelInteger id;
    ZelPoint4d rotation;  // a quaternion
    ZelPoint3d palmPosition;
    ZelPoint3d palmVelocity;  // scene units per second
    ZelReal sphereRadius;
    ZelPoint3d sphereCenter;
    ZelReal palmWidth;
    ZelPoint3d wristPosition;
    ZelReal pinchAmount;  // 0…1
    ZelReal grabAmount;   // 0…1
    ZelReal timeVisible;  // seconds
    uint64_t isLeftHand;  // ZelBoolean
    ZelReal confidence;   // 0…1
    ZelList_ZelLeapPointable fingers;
} ZelLeapHand;

ZEL_LIST_HANDLE(ZelLeapHand)

// Copies the arguments; the fingers list is neither retained nor copied.
ZEL_EXPORT ZelLeapHand ZelLeapHand_make(ZelInteger id, ZelPoint4d rotation, ZelPoint3d palmPosition,
                                        ZelPoint3d palmVelocity, ZelReal sphereRadius, ZelPoint3d sphereCenter,
                                        ZelReal palmWidth, ZelPoint3d wristPosition, ZelReal pinchAmount,
                                        ZelReal grabAmount, ZelReal timeVisible, uint64_t isLeftHand,
                                        ZelReal confidence, ZelList_ZelLeapPointable fingers);
ZEL_EXPORT ZelLeapHand ZelLeapHand_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelLeapHand_getJson(ZelLeapHand value);
ZEL_EXPORT char *ZelLeapHand_getSummary(ZelLeapHand value);
ZEL_EXPORT ZelLeapHand ZelLeapHand_makeFromString(const char *text);
ZEL_EXPORT char *ZelLeapHand_getString(ZelLeapHand value);
ZEL_EXPORT void ZelLeapHand_retain(ZelLeapHand value);
ZEL_EXPORT void ZelLeapHand_release(ZelLeapHand value);
ZEL_EXPORT const char ZelLeapHand__moduleDetails[];
