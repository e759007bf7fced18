#pragma once
// ZelLeapFrame: one tracking frame: the device's frame number, the hands and
// the pointables. It holds one reference to each of its two lists. Only the
// id travels through the JSON form; a frame read from JSON has null lists.
#include <cstdint>

#include <json-c/json.h>

#include "leap/ZelLeapHand.h"
#include "leap/ZelLeapPointable.h"
#include "platform/ZelExport.h"
#include "type/ZelInteger.h"

typedef struct {
    ZelInteger id;
    ZelList_ZelLeapHand hands;
    ZelList_ZelLeapPointable pointables;
} ZelLeapFrame;

// Copies the arguments; the lists are neither retained nor copied.
ZEL_EXPORT ZelLeapFrame ZelLeapFrame_make(ZelInteger id, ZelList_ZelLeapHand hands,
                                          ZelList_ZelLeapPointable pointables);
ZEL_EXPORT ZelLeapFrame ZelLeapFrame_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelLeapFrame_getJson(ZelLeapFrame value);
ZEL_EXPORT char *ZelLeapFrame_getSummary(ZelLeapFrame value);
ZEL_EXPORT ZelLeapFrame ZelLeapFrame_makeFromString(const char *text);
ZEL_EXPORT char *ZelLeapFrame_getString(ZelLeapFrame value);
ZEL_EXPORT void ZelLeapFrame_retain(ZelLeapFrame value);
ZEL_EXPORT void ZelLeapFrame_release(ZelLeapFrame value);
ZEL_EXPORT const char ZelLeapFrame__moduleDetails[];
