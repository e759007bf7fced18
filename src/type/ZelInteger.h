/*
 * Declares the signed 64-bit integer type with its contract functions, and integer helpers whose
 * random numbers come either from arc4random or from a caller-owned three-word state.
 */
#pragma once
// ZelInteger: a signed 64-bit integer, with the integer helpers the nodes use
// (min/max, wrap, random numbers with and without a caller-owned state).
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"

typedef int64_t ZelInteger;

ZEL_EXPORT ZelInteger ZelInteger_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelInteger_getJson(ZelInteger value);
ZEL_EXPORT char *ZelInteger_getSummary(ZelInteger value);
ZEL_EXPORT ZelInteger ZelInteger_makeFromString(const char *text);
ZEL_EXPORT char *ZelInteger_getString(ZelInteger value);
ZEL_EXPORT void ZelInteger_retain(ZelInteger value);
ZEL_EXPORT void ZelInteger_release(ZelInteger value);

ZEL_EXPORT ZelInteger ZelInteger_min(const ZelInteger *values, uint64_t count);
ZEL_EXPORT ZelInteger ZelInteger_max(const ZelInteger *values, uint64_t count);
// Folds a value outside minimum..maximum back in from the other end, e.g. 12 in 0..9 gives 2 and
// -1 gives 9. Values inside the range are returned unchanged.
ZEL_EXPORT ZelInteger ZelInteger_wrap(ZelInteger value, ZelInteger minimum, ZelInteger maximum);
ZEL_EXPORT ZelInteger ZelInteger_random(ZelInteger minimum, ZelInteger maximum);
ZEL_EXPORT uint32_t ZelInteger_arc4random_uniform(uint32_t bound);
// Only the low 48 bits of seed reach the state, 16 per word, so seeds that differ only above bit
// 47 give the same sequence. A null state is ignored.
ZEL_EXPORT void ZelInteger_setRandomState(unsigned short state[3], uint64_t seed);
ZEL_EXPORT ZelInteger ZelInteger_randomWithState(unsigned short state[3], ZelInteger minimum, ZelInteger maximum);
ZEL_EXPORT const char ZelInteger__moduleDetails[];
