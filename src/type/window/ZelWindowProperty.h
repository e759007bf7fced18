/*
 * Declares the value for one requested window change. The type tag picks which of the struct's
 * fields carry data. The exported functions convert the value to and from JSON and text, summarize
 * it, and retain or release what it holds.
 */
#pragma once
// ZelWindowProperty: one requested change to a window. Only the fields of its
// type are meaningful. The title and the screen's name are held.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/list/ZelListHandle.h"
#include "type/window/ZelScreen.h"

typedef enum {
    // None is -1, below the kinds numbered from 0, so a zero-filled struct reads as a Title change
    // rather than as None.
    ZelWindowPropertyType_None = -1,
    ZelWindowPropertyType_Title = 0,
    ZelWindowPropertyType_FullScreen = 1,
    ZelWindowPropertyType_Position = 2,
    ZelWindowPropertyType_Size = 3,
    ZelWindowPropertyType_AspectRatio = 4,
    ZelWindowPropertyType_AspectRatioReset = 5,
    ZelWindowPropertyType_Resizable = 6,
    ZelWindowPropertyType_Cursor = 7
} ZelWindowPropertyType;

typedef struct {
    // Held as a fixed 32-bit integer rather than the enum type; it takes the values -1 to 7 above.
    int32_t type;  // a ZelWindowPropertyType
    ZelText title;
    // A 64-bit ZelBoolean rather than a C++ bool, like resizable below.
    uint64_t fullScreen;  // ZelBoolean
    ZelScreen screen;
    ZelInteger left, top;
    ZelInteger width, height;
    ZelReal aspectRatio;
    uint64_t resizable;  // ZelBoolean
    ZelCursor cursor;
} ZelWindowProperty;

ZEL_LIST_HANDLE(ZelWindowProperty)

ZEL_EXPORT ZelWindowProperty ZelWindowProperty_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelWindowProperty_getJson(ZelWindowProperty value);
ZEL_EXPORT char *ZelWindowProperty_getSummary(ZelWindowProperty value);
ZEL_EXPORT ZelWindowProperty ZelWindowProperty_makeFromString(const char *text);
ZEL_EXPORT char *ZelWindowProperty_getString(ZelWindowProperty value);
ZEL_EXPORT void ZelWindowProperty_retain(ZelWindowProperty value);
ZEL_EXPORT void ZelWindowProperty_release(ZelWindowProperty value);
ZEL_EXPORT const char ZelWindowProperty__moduleDetails[];
