#pragma once
// ZelFont: how text is drawn: font name, point size, underline, color,
// alignment and spacing (1 meaning normal). The name is the one heap part:
// ZelFont_retain/_release retain and release it.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/ZelReal.h"
#include "type/ZelText.h"
#include "type/color/ZelColor.h"

typedef struct {
    ZelText fontName;  // may be null
    ZelReal pointSize;
    uint64_t underline;  // ZelBoolean
    ZelColor color;
    ZelHorizontalAlignment alignment;
    ZelReal characterSpacing;
    ZelReal lineSpacing;
} ZelFont;

ZEL_EXPORT ZelFont ZelFont_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelFont_getJson(ZelFont value);
ZEL_EXPORT char *ZelFont_getSummary(ZelFont value);
ZEL_EXPORT ZelFont ZelFont_makeFromString(const char *text);
ZEL_EXPORT char *ZelFont_getString(ZelFont value);
ZEL_EXPORT void ZelFont_retain(ZelFont value);
ZEL_EXPORT void ZelFont_release(ZelFont value);
ZEL_EXPORT const char ZelFont__moduleDetails[];

// The name is stored, not retained.
ZEL_EXPORT ZelFont ZelFont_make(ZelText fontName, ZelReal pointSize, uint64_t underline, ZelColor color,
                                ZelHorizontalAlignment alignment, ZelReal characterSpacing, ZelReal lineSpacing);
// ZelBoolean (unsigned 64-bit).
ZEL_EXPORT uint64_t ZelFont_areEqual(ZelFont a, ZelFont b);
