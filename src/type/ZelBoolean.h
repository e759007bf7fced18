#pragma once
// ZelBoolean: an unsigned 64-bit integer, 0 false, anything else true.
// Operations that produce a boolean produce 0 or 1.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

typedef uint64_t ZelBoolean;
ZEL_LIST_HANDLE(ZelBoolean)

ZEL_EXPORT ZelBoolean ZelBoolean_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelBoolean_getJson(ZelBoolean value);
ZEL_EXPORT char *ZelBoolean_getSummary(ZelBoolean value);
ZEL_EXPORT ZelBoolean ZelBoolean_makeFromString(const char *text);
ZEL_EXPORT char *ZelBoolean_getString(ZelBoolean value);
ZEL_EXPORT void ZelBoolean_retain(ZelBoolean value);
ZEL_EXPORT void ZelBoolean_release(ZelBoolean value);
ZEL_EXPORT ZelList_ZelBoolean ZelBoolean_getAllowedValues(void);
ZEL_EXPORT const char ZelBoolean__moduleDetails[];
