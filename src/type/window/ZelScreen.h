#pragma once
// ZelScreen: a display, by platform number, name, position, size and
// resolution. An id of −1 means the screen is not chosen by number: then a
// non-empty name picks the first screen whose name contains it, and an empty
// name stands for the default screen. The name is held: ZelScreen_retain and
// _release retain and release it.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelInteger.h"
#include "type/ZelText.h"
#include "type/geometry/ZelPoint.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    ZelInteger id;
    ZelText name;
    ZelPoint2d topLeft;
    ZelInteger width, height;
    ZelInteger dpiHorizontal, dpiVertical;
} ZelScreen;

ZEL_LIST_HANDLE(ZelScreen)

ZEL_EXPORT ZelScreen ZelScreen_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelScreen_getJson(ZelScreen value);
ZEL_EXPORT char *ZelScreen_getSummary(ZelScreen value);
ZEL_EXPORT ZelScreen ZelScreen_makeFromString(const char *text);
ZEL_EXPORT char *ZelScreen_getString(ZelScreen value);
ZEL_EXPORT void ZelScreen_retain(ZelScreen value);
ZEL_EXPORT void ZelScreen_release(ZelScreen value);
ZEL_EXPORT const char ZelScreen__moduleDetails[];
// ZelBoolean (unsigned 64-bit).
ZEL_EXPORT uint64_t ZelScreen_areEqual(ZelScreen a, ZelScreen b);

// Lookups against the platform's screens (see type/window/ZelWindowPlatform.h).
// A platform screen is an opaque pointer of the windowing layer.
ZEL_EXPORT ZelScreen ZelScreen_makeFromNSScreen(const void *screen);
ZEL_EXPORT ZelList_ZelScreen ZelScreen_getList(void);
ZEL_EXPORT ZelScreen ZelScreen_getPrimary(void);
ZEL_EXPORT ZelScreen ZelScreen_getKey(void);
// The platform screen `screen` stands for, or null (for the default screen too).
ZEL_EXPORT const void *ZelScreen_getNSScreen(ZelScreen screen);
ZEL_EXPORT const char ZelScreenCommon__moduleDetails[];
