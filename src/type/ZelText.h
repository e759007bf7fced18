#pragma once
// ZelText: an immutable, reference-counted, zero-terminated UTF-8 text.
// Lengths and positions count UTF-16 code units and are 1-based. Null is a
// valid text and reads as empty in most operations.
//
// Texts that are not valid UTF-8: wherever a text is read as characters
// (length, substring, comparison, search, replace, truncation, summary), each
// ill-formed byte sequence reads as one U+FFFD replacement character (ICU's
// substitution, one per maximal ill-formed subsequence), so such a text
// counts, cuts and compares as its repaired form and results built from it are
// valid UTF-8. ZelText_append skips entries that are not valid UTF-8. Texts
// are never rejected, and byte-level operations (make, trim, JSON and text
// forms) keep the bytes as they are.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

typedef const char *ZelText;
ZEL_LIST_HANDLE(ZelText)

ZEL_EXPORT ZelText ZelText_make(const char *bytes);
ZEL_EXPORT ZelText ZelText_makeWithMaxLength(const char *bytes, uint64_t maxLength);
ZEL_EXPORT uint64_t ZelText_length(ZelText text);
ZEL_EXPORT ZelText ZelText_substring(ZelText text, int32_t startIndex, int32_t length);
ZEL_EXPORT ZelText ZelText_append(ZelText *texts, uint64_t count);
ZEL_EXPORT ZelText ZelText_replace(ZelText text, ZelText find, ZelText replacement);
ZEL_EXPORT ZelText ZelText_trim(ZelText text);
ZEL_EXPORT ZelText ZelText_truncateWithEllipsis(ZelText text, uint64_t maxLength);
ZEL_EXPORT uint64_t ZelText_findLastOccurrence(ZelText text, ZelText substring);
// ZelBoolean (unsigned 64-bit) results: 0 or 1.
ZEL_EXPORT uint64_t ZelText_areEqual(ZelText a, ZelText b);
ZEL_EXPORT uint64_t ZelText_isLessThan(ZelText a, ZelText b);
// A plain allocated text (not registered with the heap), freed with free().
ZEL_EXPORT char *ZelText_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

ZEL_EXPORT ZelText ZelText_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelText_getJson(ZelText text);
ZEL_EXPORT char *ZelText_getSummary(ZelText text);
ZEL_EXPORT ZelText ZelText_makeFromString(const char *text);
ZEL_EXPORT char *ZelText_getString(ZelText text);
ZEL_EXPORT void ZelText_retain(ZelText text);
ZEL_EXPORT void ZelText_release(ZelText text);
ZEL_EXPORT const char ZelText__moduleDetails[];
