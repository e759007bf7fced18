#pragma once
// ZelWindowReference: a handle to an open OpenGL window of the windowing
// layer, itself a heap value. Its JSON form is the pointer as an integer,
// meaningful only inside the running process; reading one back accepts only
// a pointer the heap knows as a live window, so text from outside cannot
// make the program dereference an arbitrary address.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelInteger.h"
#include "type/ZelReal.h"

typedef void *ZelWindowReference;

ZEL_EXPORT ZelWindowReference ZelWindowReference_make(void *window);
ZEL_EXPORT ZelWindowReference ZelWindowReference_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelWindowReference_getJson(ZelWindowReference value);
ZEL_EXPORT char *ZelWindowReference_getSummary(ZelWindowReference value);
ZEL_EXPORT ZelWindowReference ZelWindowReference_makeFromString(const char *text);
ZEL_EXPORT char *ZelWindowReference_getString(ZelWindowReference value);
ZEL_EXPORT void ZelWindowReference_retain(ZelWindowReference value);
ZEL_EXPORT void ZelWindowReference_release(ZelWindowReference value);
ZEL_EXPORT const char ZelWindowReference__moduleDetails[];

// Content size in pixels and backing scale factor; a null window gives 0, 0, 0.
ZEL_EXPORT void ZelWindowReference_getContentSize(ZelWindowReference window, ZelInteger *width, ZelInteger *height,
                                                  float *backingScaleFactor);
// Width ÷ height of the content size in pixels (0 when there is no height).
ZEL_EXPORT ZelReal ZelWindowReference_getAspectRatio(ZelWindowReference window);
// ZelBoolean: whether the window is the main window.
ZEL_EXPORT uint64_t ZelWindowReference_isFocused(ZelWindowReference window);
