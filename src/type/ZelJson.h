#pragma once
// The one JSON writer of the value types. Every type prints its JSON form
// through these helpers so that all text forms share one shape: json-c's plain
// printing (no spaces, members in insertion order, "/" escaped as "\/") with
// reals written as "%f" (six decimals) and strings escaping every control
// byte other than \b \t \n \r as "\u00XX".
//
// json-c 0.16 formats a real into a 128-byte buffer and silently cuts the
// result at 127 characters, so 1e300 would print as a wrong number. Reals made
// with zel::json::newReal carry a serializer of our own that prints the whole
// "%f" form and otherwise writes exactly what json-c writes (including its
// "NaN", "Infinity" and "-Infinity" for non-finite values).
#include <json-c/json.h>

namespace zel::json {

// Sets json-c's global real format to "%f". Runs once at load time; safe to
// call again (the helpers below call it before printing).
void initialise();

// A new JSON real that prints as the whole "%f" form of `value`.
json_object *newReal(double value);

// A new JSON string of `text` (null: empty). It prints like json-c's strings
// ("\"", "\\", "\/", \b \t \n \r as such) except that every other byte below
// 0x20 prints as "\u00" and two lowercase hex digits; json-c alone would print
// form feed as "\f".
json_object *newString(const char *text);

// Prints `value` as json-c's plain form (flags 0) into a new text freed with
// free(). A null value prints as "null". Never returns null.
char *toString(json_object *value);

// Same as toString, then drops `value` (json_object_put).
char *toStringAndPut(json_object *value);

// Parses `text` with json_tokener_parse; null text or text that is not JSON
// gives null. The caller drops the result with json_object_put.
json_object *parse(const char *text);

// A newly allocated copy of `text` (null gives an empty text), freed with free().
char *duplicate(const char *text);

// The text forms of a value type, written once for every type:
//
//     ZelColor ZelColor_makeFromString(const char *text)
//     {
//         return zel::json::makeFromString<ZelColor_makeFromJson>(text);
//     }
//     char *ZelColor_getString(ZelColor color) { return zel::json::getString<ZelColor_getJson>(color); }
//
// makeFromString parses `text` (see parse) and reads the value with
// MakeFromJson, which is handed null when the text is null or not JSON.
template <auto MakeFromJson>
auto makeFromString(const char *text)
{
    json_object *json = parse(text);
    auto value = MakeFromJson(json);
    json_object_put(json);
    return value;
}

// getString prints the JSON form GetJson makes of `value` (see toStringAndPut).
template <auto GetJson, typename T>
char *getString(T value)
{
    return toStringAndPut(GetJson(value));
}

}  // namespace zel::json
