/*
 * Declares ZelReal, a plain double passed by value, with its exported JSON and text forms, retain
 * and release, and the arithmetic and range helpers defined in ZelReal.cpp.
 */
#pragma once
// ZelReal: a 64-bit IEEE-754 number, with the arithmetic and range helpers
// the generic nodes use.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

// A plain double, so a value holds no resources and needs no freeing.
typedef double ZelReal;
ZEL_LIST_HANDLE(ZelReal)

ZEL_EXPORT ZelReal ZelReal_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelReal_getJson(ZelReal value);
// The summary and string forms are new texts freed with free().
ZEL_EXPORT char *ZelReal_getSummary(ZelReal value);
ZEL_EXPORT ZelReal ZelReal_makeFromString(const char *text);
ZEL_EXPORT char *ZelReal_getString(ZelReal value);
// A plain value has nothing to count, so both functions are empty.
ZEL_EXPORT void ZelReal_retain(ZelReal value);
ZEL_EXPORT void ZelReal_release(ZelReal value);

// ZelBoolean (unsigned 64-bit) results: 0 or 1.
ZEL_EXPORT uint64_t ZelReal_areEqual(ZelReal a, ZelReal b);
// Both return 0 when count is 0 or values is null.
ZEL_EXPORT ZelReal ZelReal_min(const ZelReal *values, uint64_t count);
ZEL_EXPORT ZelReal ZelReal_max(const ZelReal *values, uint64_t count);
// Returns 0 for an empty list.
ZEL_EXPORT ZelReal ZelReal_average(ZelList_ZelReal values);
ZEL_EXPORT ZelReal ZelReal_wrap(ZelReal value, ZelReal minimum, ZelReal maximum);
ZEL_EXPORT ZelReal ZelReal_random(ZelReal minimum, ZelReal maximum);
ZEL_EXPORT ZelReal ZelReal_randomWithState(unsigned short state[3], ZelReal minimum, ZelReal maximum);
ZEL_EXPORT ZelReal ZelReal_clamp(ZelReal value, ZelReal minimum, ZelReal maximum);
ZEL_EXPORT ZelReal ZelReal_makeNonzero(ZelReal value);
ZEL_EXPORT ZelReal ZelReal_add(ZelReal a, ZelReal b);
ZEL_EXPORT ZelReal ZelReal_subtract(ZelReal a, ZelReal b);
ZEL_EXPORT ZelReal ZelReal_scale(ZelReal a, ZelReal b);
ZEL_EXPORT ZelReal ZelReal_divide(ZelReal a, ZelReal b);
ZEL_EXPORT ZelReal ZelReal_Absolute(ZelReal a);
ZEL_EXPORT const char ZelReal__moduleDetails[];
