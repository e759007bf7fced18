/*
 * Declares the pointable value type, its list handle and the functions of its type module, all of
 * which ZelLeapPointable.cpp implements.
 */
#pragma once
// ZelLeapPointable: one tracked finger or tool, in scene units. Holds nothing
// on the heap.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    ZelInteger id;
    // May hold a number the enumeration does not name, since ZelLeapPointable_makeFromJson keeps
    // any value in the 32-bit range.
    ZelLeapPointableType type;
    ZelReal length;
    ZelReal width;
    ZelPoint3d direction;  // a unit vector
    ZelPoint3d tipPosition;
    ZelPoint3d tipVelocity;
    ZelReal timeVisible;  // seconds
    ZelReal touchDistance;
    // Like type, it may hold an unnamed number read from JSON. It defaults to
    // ZelLeapTouchZone_None when the member is absent or out of range.
    ZelLeapTouchZone touchZone;
    // Zero means false. Any nonzero value is written to JSON as true.
    uint64_t isExtended;  // ZelBoolean
} ZelLeapPointable;

ZEL_LIST_HANDLE(ZelLeapPointable)

ZEL_EXPORT ZelLeapPointable ZelLeapPointable_make(ZelInteger id, ZelLeapPointableType type, ZelReal length,
                                                  ZelReal width, ZelPoint3d direction, ZelPoint3d tipPosition,
                                                  ZelPoint3d tipVelocity, ZelReal timeVisible, ZelReal touchDistance,
                                                  ZelLeapTouchZone touchZone, uint64_t isExtended);
// Missing members keep their defaults: id -1, a finger, touch zone none and zero everywhere else.
ZEL_EXPORT ZelLeapPointable ZelLeapPointable_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelLeapPointable_getJson(ZelLeapPointable value);
ZEL_EXPORT char *ZelLeapPointable_getSummary(ZelLeapPointable value);
ZEL_EXPORT ZelLeapPointable ZelLeapPointable_makeFromString(const char *text);
ZEL_EXPORT char *ZelLeapPointable_getString(ZelLeapPointable value);
ZEL_EXPORT void ZelLeapPointable_retain(ZelLeapPointable value);
ZEL_EXPORT void ZelLeapPointable_release(ZelLeapPointable value);
ZEL_EXPORT const char ZelLeapPointable__moduleDetails[];
