/*
 * Converts a ZelWindowProperty to and from JSON, summaries and strings; its type field says which
 * of its other fields matter. Reading takes the type from the first key found in a fixed order and
 * fills that type's fields. Writing emits just the keys of the current type, all of which the
 * reader accepts, so reading a written value gives the same type back. Retain and release cover
 * both heap texts, the title and the screen's name, whatever the type.
 */
#include "type/window/ZelWindowProperty.h"

#include <cstdlib>
#include <cstring>

#include "heap/ZelHeap.h"
#include "type/TypeModuleOf.h"
#include "type/ZelBoolean.h"
#include "type/ZelJson.h"

namespace {

// The value of `key` (possibly null) when the object holds the key.
bool lookUp(json_object *json, const char *key, json_object **value)
{
    *value = nullptr;
    // A non-object input matches no key, so makeFromJson falls through to the None type.
    return json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, key, value);
}

}  // namespace

ZelWindowProperty ZelWindowProperty_makeFromJson(struct json_object *json)
{
    ZelWindowProperty property;
    // Zeroing every field leaves the unused fields of a type at zero, including the title and
    // screen name pointers, which retain and release touch for every type.
    std::memset(&property, 0, sizeof property);
    property.type = ZelWindowPropertyType_None;
    // The first key present decides the type.
    json_object *value = nullptr, *second = nullptr;
    // Order matters: an object holding both "title" and "width" reads as a Title property, and its
    // width is ignored.
    if (lookUp(json, "title", &value)) {
        property.type = ZelWindowPropertyType_Title;
        property.title = ZelText_makeFromJson(value);
    } else if (lookUp(json, "fullScreen", &value)) {
        property.type = ZelWindowPropertyType_FullScreen;
        property.fullScreen = ZelBoolean_makeFromJson(value);
        // The second key is optional: a missing screen stays zeroed (id 0 and a null name, not the
        // −1 default), and a missing top or height stays 0.
        if (lookUp(json, "screen", &second))
            property.screen = ZelScreen_makeFromJson(second);
    } else if (lookUp(json, "left", &value)) {
        property.type = ZelWindowPropertyType_Position;
        property.left = ZelInteger_makeFromJson(value);
        if (lookUp(json, "top", &second))
            property.top = ZelInteger_makeFromJson(second);
    } else if (lookUp(json, "width", &value)) {
        property.type = ZelWindowPropertyType_Size;
        property.width = ZelInteger_makeFromJson(value);
        if (lookUp(json, "height", &second))
            property.height = ZelInteger_makeFromJson(second);
    } else if (lookUp(json, "aspectRatio", &value)) {
        property.type = ZelWindowPropertyType_AspectRatio;
        property.aspectRatio = ZelReal_makeFromJson(value);
    } else if (lookUp(json, "aspectRatioReset", &value)) {
        property.type = ZelWindowPropertyType_AspectRatioReset;  // the value is not read
    } else if (lookUp(json, "resizable", &value)) {
        property.type = ZelWindowPropertyType_Resizable;
        property.resizable = ZelBoolean_makeFromJson(value);
    } else if (lookUp(json, "cursor", &value)) {
        property.type = ZelWindowPropertyType_Cursor;
        property.cursor = ZelCursor_makeFromJson(value);
    }
    return property;
}

struct json_object *ZelWindowProperty_getJson(ZelWindowProperty p)
{
    json_object *json = json_object_new_object();
    // None and any unknown type write an empty object.
    switch (p.type) {
    case ZelWindowPropertyType_Title:
        json_object_object_add(json, "title", ZelText_getJson(p.title));
        break;
    case ZelWindowPropertyType_FullScreen:
        json_object_object_add(json, "fullScreen", json_object_new_boolean(p.fullScreen != 0));
        json_object_object_add(json, "screen", ZelScreen_getJson(p.screen));
        break;
    case ZelWindowPropertyType_Position:
        json_object_object_add(json, "left", json_object_new_int64(p.left));
        json_object_object_add(json, "top", json_object_new_int64(p.top));
        break;
    case ZelWindowPropertyType_Size:
        json_object_object_add(json, "width", json_object_new_int64(p.width));
        json_object_object_add(json, "height", json_object_new_int64(p.height));
        break;
    case ZelWindowPropertyType_AspectRatio:
        json_object_object_add(json, "aspectRatio", zel::json::newReal(p.aspectRatio));
        break;
    case ZelWindowPropertyType_AspectRatioReset:
        // Always written as true, since reading checks only that the key is present.
        json_object_object_add(json, "aspectRatioReset", json_object_new_boolean(1));
        break;
    case ZelWindowPropertyType_Resizable:
        json_object_object_add(json, "resizable", json_object_new_boolean(p.resizable != 0));
        break;
    case ZelWindowPropertyType_Cursor:
        json_object_object_add(json, "cursor", ZelCursor_getJson(p.cursor));
        break;
    default:
        break;
    }
    return json;
}

char *ZelWindowProperty_getSummary(ZelWindowProperty p)
{
    switch (p.type) {
    case ZelWindowPropertyType_Title:
        // A null title shows as empty quotes.
        return ZelText_format("Change Window Title: \"%s\"", p.title ? p.title : "");
    case ZelWindowPropertyType_FullScreen: {
        if (!p.fullScreen)
            return ZelText_format("Change to Windowed");
        // The screen summary is freed with free once it has been copied into the new summary.
        char *screen = ZelScreen_getSummary(p.screen);
        char *summary = ZelText_format("Change to Fullscreen<br>%s", screen ? screen : "");
        std::free(screen);
        return summary;
    }
    case ZelWindowPropertyType_Position:
        return ZelText_format("Change Window Position: (%lld, %lld)", static_cast<long long>(p.left),
                              static_cast<long long>(p.top));
    case ZelWindowPropertyType_Size:
        return ZelText_format("Change Window Size: (%lld, %lld)", static_cast<long long>(p.width),
                              static_cast<long long>(p.height));
    case ZelWindowPropertyType_AspectRatio:
        return ZelText_format("Change Window Aspect Ratio: %g", p.aspectRatio);
    case ZelWindowPropertyType_AspectRatioReset:
        return ZelText_format("Reset Window Aspect Ratio");
    case ZelWindowPropertyType_Resizable:
        return ZelText_format(p.resizable ? "Enable Window Resizing" : "Disable Window Resizing");
    case ZelWindowPropertyType_Cursor: {
        char *cursor = ZelCursor_getSummary(p.cursor);
        char *summary = ZelText_format("Change mouse cursor to %s", cursor ? cursor : "");
        std::free(cursor);
        return summary;
    }
    default:
        return ZelText_format("(unknown window property)");
    }
}

ZelWindowProperty ZelWindowProperty_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelWindowProperty_makeFromJson>(text);
}

char *ZelWindowProperty_getString(ZelWindowProperty p) { return zel::json::getString<ZelWindowProperty_getJson>(p); }

void ZelWindowProperty_retain(ZelWindowProperty p)
{
    // Both texts are retained for every type; for a property read from JSON, fields its type does
    // not use are zero.
    ZelRetainF(p.title, "ZelWindowProperty", 0, "");
    ZelRetainF(p.screen.name, "ZelWindowProperty", 0, "");
}

void ZelWindowProperty_release(ZelWindowProperty p)
{
    ZelReleaseF(p.title, "ZelWindowProperty", 0, "");
    ZelReleaseF(p.screen.name, "ZelWindowProperty", 0, "");
}

const char ZelWindowProperty__moduleDetails[] =
    "{\"title\":\"Window Property\",\"description\":\"A window setting, such as its title, or whether it is "
    "full-screen.\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZelBoolean\",\"ZelCursor\","
    "\"ZelInteger\",\"ZelReal\",\"ZelScreen\",\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelWindowProperty)
