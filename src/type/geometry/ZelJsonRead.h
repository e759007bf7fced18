#pragma once
// Small readers shared by the value types that take JSON objects and arrays
// apart. They never fail: a missing member, a value of the wrong kind or a
// null value reads as absent (nullptr), so callers keep their defaults.
#include <cstddef>

#include <json-c/json.h>

namespace zel::json {

// The member `key` of `json` when `json` is an object holding it, else nullptr.
inline json_object *member(json_object *json, const char *key)
{
    json_object *value = nullptr;
    if (json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, key, &value))
        return value;
    return nullptr;
}

// True when `json` is an object holding `key` (even with a null value).
inline bool hasMember(json_object *json, const char *key)
{
    return json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, key, nullptr);
}

// Element `index` of `json` when it is an array long enough, else nullptr.
// (json-c asserts when asked for an element of something that is not an array.)
inline json_object *element(json_object *json, size_t index)
{
    if (!json_object_is_type(json, json_type_array) || index >= json_object_array_length(json))
        return nullptr;
    return json_object_array_get_idx(json, index);
}

}  // namespace zel::json
