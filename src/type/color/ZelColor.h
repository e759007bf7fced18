#pragma once
// ZelColor: red, green, blue and alpha as 32-bit floats, nominally 0…1 but
// not clamped when stored. Reads several text forms ("#f00", "#ff000080",
// "1, 0, 0") and converts between RGB and HSL. Nothing is on the heap.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelText.h"
#include "type/list/ZelListHandle.h"

typedef struct {
    float r, g, b, a;
} ZelColor;

ZEL_LIST_HANDLE(ZelColor)

ZEL_EXPORT ZelColor ZelColor_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelColor_getJson(ZelColor value);
ZEL_EXPORT char *ZelColor_getSummary(ZelColor value);
ZEL_EXPORT ZelColor ZelColor_makeFromString(const char *text);
ZEL_EXPORT char *ZelColor_getString(ZelColor value);
ZEL_EXPORT void ZelColor_retain(ZelColor value);
ZEL_EXPORT void ZelColor_release(ZelColor value);
ZEL_EXPORT const char ZelColor__moduleDetails[];

// ZelBoolean (unsigned 64-bit): each component within 0.00001.
ZEL_EXPORT uint64_t ZelColor_areEqual(ZelColor a, ZelColor b);
ZEL_EXPORT ZelColor ZelColor_makeWithRGBA(double r, double g, double b, double a);
// Hue in turns (0…1).
ZEL_EXPORT ZelColor ZelColor_makeWithHSLA(double hue, double saturation, double lightness, double alpha);
ZEL_EXPORT void ZelColor_getRGBA(ZelColor color, double *r, double *g, double *b, double *a);
ZEL_EXPORT void ZelColor_getHSLA(ZelColor color, double *h, double *s, double *l, double *a);
// A new heap text (count 0): "#rrggbb", or "#rrggbbaa" when includeAlpha is true.
ZEL_EXPORT ZelText ZelColor_getHex(ZelColor color, uint64_t includeAlpha);
// The alpha-weighted average of the colors' r, g, b, and their mean alpha.
ZEL_EXPORT ZelColor ZelColor_average(ZelList_ZelColor colors);
