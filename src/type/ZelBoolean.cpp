/*
 * Boolean value type: it reads values from JSON or text, writes them back as JSON booleans, and
 * registers its descriptor with ZEL_TYPE_MODULE at the end. Retain and release do nothing, since a
 * value is a plain integer.
 */
#include "type/ZelBoolean.h"

#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/list/ZelList_ZelBoolean.h"

const char ZelBoolean__moduleDetails[] =
    "{\"title\":\"Boolean\",\"description\":\"A boolean (true/false) value.\",\"keywords\":[\"true\",\"false\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelBoolean\"]}";

ZelBoolean ZelBoolean_makeFromJson(struct json_object *json)
{
    // A string is judged by its first character only, so "no", "False" and "nope" all read as 0
    // before json-c's rule is tried.
    if (json_object_is_type(json, json_type_string)) {
        char first = json_object_get_string(json)[0];
        if (first == 'n' || first == 'N' || first == 'f' || first == 'F')
            return 0;
    }
    // json-c's boolean reading: a number is true when not zero, a string when
    // not empty; null, objects and arrays are false.
    return json_object_get_boolean(json) ? 1 : 0;
}

struct json_object *ZelBoolean_getJson(ZelBoolean value) { return json_object_new_boolean(value != 0); }

char *ZelBoolean_getSummary(ZelBoolean value) { return zel::json::duplicate(value ? "true" : "false"); }

ZelBoolean ZelBoolean_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelBoolean_makeFromJson>(text);
}

char *ZelBoolean_getString(ZelBoolean value) { return zel::json::getString<ZelBoolean_getJson>(value); }

void ZelBoolean_retain(ZelBoolean) {}

void ZelBoolean_release(ZelBoolean) {}

// Both values, false then true, as 0 and 1.
ZelList_ZelBoolean ZelBoolean_getAllowedValues(void)
{
    ZelList_ZelBoolean list = ZelListCreate_ZelBoolean();
    ZelListAppendValue_ZelBoolean(list, 0);
    ZelListAppendValue_ZelBoolean(list, 1);
    return list;
}

ZEL_TYPE_MODULE(ZelBoolean)
