#pragma once
// ZelUrl: a resource location held as a ZelText. It may be a full URL with a
// scheme, an absolute file path, a path relative to the home directory ("~…")
// or a relative path. ZelUrl_normalize turns any of these into a full URL;
// ZelUrl_fetch downloads the whole content behind a URL into memory.
#include <cstdint>
#include <string>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/ZelText.h"

typedef const char *ZelUrl;

ZEL_EXPORT ZelUrl ZelUrl_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelUrl_getJson(ZelUrl url);
ZEL_EXPORT char *ZelUrl_getSummary(ZelUrl url);
ZEL_EXPORT ZelUrl ZelUrl_makeFromString(const char *text);
ZEL_EXPORT char *ZelUrl_getString(ZelUrl url);
ZEL_EXPORT void ZelUrl_retain(ZelUrl url);
ZEL_EXPORT void ZelUrl_release(ZelUrl url);
ZEL_EXPORT const char ZelUrl__moduleDetails[];

// A new registered text: every reserved byte (0x01–0x1F, "$&+,:;=?@#", the
// space and "%") written as "%" and two lowercase hexadecimal digits.
ZEL_EXPORT ZelText ZelUrl_escapePosixPath(ZelText path);

// A new registered URL text (count 0). A URL with a scheme is kept; absolute
// and home-relative paths become file URLs. A relative path is resolved
// against the working directory when it names something there, otherwise
// against the application's resources directory (../share/composition-app
// beside the executable) when that exists; a path for saving (isSave true)
// always resolves against the working directory. One trailing "/" is removed.
ZEL_EXPORT ZelUrl ZelUrl_normalize(ZelUrl url, uint64_t isSave);

// The decoded file path of a file URL as a new text, or null when the URL is
// null or does not start with "file://".
ZEL_EXPORT ZelText ZelUrl_getPosixPath(ZelUrl url);

// ZelBoolean: true unless the URL is empty, has a scheme, is an absolute file
// path or starts with "~".
ZEL_EXPORT uint64_t ZelUrl_isRelativePath(ZelUrl url);

// Fetches the whole content behind `url` (normalised first). On success
// (ZelBoolean true) writes an allocated block, freed by the caller with
// free(), and its length; a transfer that delivered no bytes gives no block
// (null) and length 0. On failure logs why, leaves data and length untouched
// and returns false. Blocks the calling thread; safe on any thread.
ZEL_EXPORT uint64_t ZelUrl_fetch(ZelUrl url, void **data, unsigned int *length);
ZEL_EXPORT const char ZelUrlFetch__moduleDetails[];

namespace zel::url {

// The application's resources directory as a real path ("" when there is none).
std::string resourcesDirectory();

}  // namespace zel::url
