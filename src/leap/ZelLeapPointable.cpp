/*
 * Implements the ZelLeapPointable type module. Reading from JSON begins with a default pointable
 * (id -1, a finger, touch zone none, every number zero) and overwrites each member that is
 * present. The two enumeration fields are range-checked before the cast, so input out of range
 * keeps the default instead of reaching an undefined conversion. Writing emits every field, with
 * the enumerations as plain ints. Retain and release do nothing.
 */
#include "leap/ZelLeapPointable.h"

#include <cstdint>

#include <cmath>

#include "type/TypeModuleOf.h"
#include "type/ZelBoolean.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/geometry/ZelJsonRead.h"

ZelLeapPointable ZelLeapPointable_make(ZelInteger id, ZelLeapPointableType type, ZelReal length, ZelReal width,
                                       ZelPoint3d direction, ZelPoint3d tipPosition, ZelPoint3d tipVelocity,
                                       ZelReal timeVisible, ZelReal touchDistance, ZelLeapTouchZone touchZone,
                                       uint64_t isExtended)
{
    // The field order must match the struct in ZelLeapPointable.h.
    return {id,          type,        length,        width,     direction, tipPosition,
            tipVelocity, timeVisible, touchDistance, touchZone, isExtended};
}

ZelLeapPointable ZelLeapPointable_makeFromJson(struct json_object *json)
{
    ZelLeapPointable p = ZelLeapPointable_make(-1, ZelLeapPointableType_Finger, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                               0, 0, ZelLeapTouchZone_None, 0);
    using zel::json::member;
    if (json_object *value = member(json, "id"))
        p.id = ZelInteger_makeFromJson(value);
    // The type is read as an integer and kept as read, even a number the
    // enumeration's table does not name (its writers print such numbers);
    // only a number the 32-bit enumeration cannot hold gives the default.
    if (json_object *value = member(json, "type")) {
        const ZelInteger type = ZelInteger_makeFromJson(value);
        // Example: 3 is stored as 3 whether or not the enumeration names it, while 5000000000
        // exceeds INT32_MAX, so the type stays ZelLeapPointableType_Finger.
        if (type >= INT32_MIN && type <= INT32_MAX) p.type = static_cast<ZelLeapPointableType>(type);
    }
    if (json_object *value = member(json, "length"))
        p.length = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "width"))
        p.width = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "direction"))
        p.direction = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "tipPosition"))
        p.tipPosition = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "tipVelocity"))
        p.tipVelocity = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "timeVisible"))
        p.timeVisible = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "touchDistance"))
        p.touchDistance = ZelReal_makeFromJson(value);
    // Read as a real and truncated toward zero, kept as read like the type.
    // A real beyond the 32-bit range (or NaN) cannot be converted (undefined
    // behaviour) and gives the default.
    if (json_object *value = member(json, "touchZone")) {
        // Example: 2.7 truncates to 2 and -1.9 to -1, while 3e10 exceeds INT32_MAX and leaves
        // ZelLeapTouchZone_None.
        const double zone = std::trunc(ZelReal_makeFromJson(value));
        // The cast goes through int32_t, which is defined for every value that passed the check,
        // before the value becomes the enumeration.
        if (zone >= INT32_MIN && zone <= INT32_MAX) p.touchZone = static_cast<ZelLeapTouchZone>(static_cast<int32_t>(zone));
    }
    // A missing isExtended leaves 0, read as not extended.
    if (json_object *value = member(json, "isExtended"))
        p.isExtended = ZelBoolean_makeFromJson(value);
    return p;
}

struct json_object *ZelLeapPointable_getJson(ZelLeapPointable p)
{
    json_object *json = json_object_new_object();
    json_object_object_add(json, "id", json_object_new_int64(p.id));
    // The type is written as a 32-bit int, which the range check in makeFromJson always accepts,
    // so an unnamed type number survives a round trip.
    json_object_object_add(json, "type", json_object_new_int(p.type));
    json_object_object_add(json, "length", zel::json::newReal(p.length));
    json_object_object_add(json, "width", zel::json::newReal(p.width));
    json_object_object_add(json, "direction", ZelPoint3d_getJson(p.direction));
    json_object_object_add(json, "tipPosition", ZelPoint3d_getJson(p.tipPosition));
    json_object_object_add(json, "tipVelocity", ZelPoint3d_getJson(p.tipVelocity));
    json_object_object_add(json, "timeVisible", zel::json::newReal(p.timeVisible));
    json_object_object_add(json, "touchDistance", zel::json::newReal(p.touchDistance));
    json_object_object_add(json, "touchZone", json_object_new_int(p.touchZone));
    // Any nonzero stored value is written as true.
    json_object_object_add(json, "isExtended", json_object_new_boolean(p.isExtended != 0));
    return json;
}

// The summary is the id alone. A pointable read from JSON without an id shows "-1".
char *ZelLeapPointable_getSummary(ZelLeapPointable p) { return ZelText_format("%lld", static_cast<long long>(p.id)); }

ZelLeapPointable ZelLeapPointable_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelLeapPointable_makeFromJson>(text);
}

char *ZelLeapPointable_getString(ZelLeapPointable p) { return zel::json::getString<ZelLeapPointable_getJson>(p); }
// Both do nothing, because no field of a pointable holds a reference.
void ZelLeapPointable_retain(ZelLeapPointable) {}
void ZelLeapPointable_release(ZelLeapPointable) {}

const char ZelLeapPointable__moduleDetails[] =
    "{\"title\":\"Leap Pointable\",\"description\":\"Struct of LeapPointable data.\",\"keywords\":[\"gesture\","
    "\"controller\",\"motion\",\"hand\",\"finger\",\"pointable\"],\"version\":\"1.0.0\",\"dependencies\":["
    "\"ZelInteger\",\"ZelLeapPointableType\",\"ZelLeapTouchZone\",\"ZelPoint3d\",\"ZelReal\",\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelLeapPointable)
