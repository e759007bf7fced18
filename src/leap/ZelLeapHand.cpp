/*
 * Implements the ZelLeapHand type module. ZelLeapHand_makeFromJson starts from an all-zero hand
 * and overwrites each field whose member is present, so partial JSON is accepted.
 * ZelLeapHand_getJson writes every field back, with the fingers written through the pointable
 * list's own JSON form. The string functions go through those two via the zel::json templates.
 * Retain and release touch only the fingers list, the one field that holds a reference.
 */
#include "leap/ZelLeapHand.h"

#include "heap/ZelHeap.h"
#include "leap/ZelList_ZelLeapPointable.h"
#include "type/TypeModuleOf.h"
#include "type/ZelBoolean.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/geometry/ZelJsonRead.h"

ZelLeapHand ZelLeapHand_make(ZelInteger id, ZelPoint4d rotation, ZelPoint3d palmPosition, ZelPoint3d palmVelocity,
                             ZelReal sphereRadius, ZelPoint3d sphereCenter, ZelReal palmWidth, ZelPoint3d wristPosition,
                             ZelReal pinchAmount, ZelReal grabAmount, ZelReal timeVisible, uint64_t isLeftHand,
                             ZelReal confidence, ZelList_ZelLeapPointable fingers)
{
    // The aggregate initializer follows the field order of the struct, so reordering the struct
    // means reordering this list to match.
    return {id,          rotation,   palmPosition, palmVelocity, sphereRadius, sphereCenter, palmWidth, wristPosition,
            pinchAmount, grabAmount, timeVisible,  isLeftHand,   confidence,   fingers};
}

ZelLeapHand ZelLeapHand_makeFromJson(struct json_object *json)
{
    // A hand with no id gets 0, unlike a pointable's -1. A missing isLeftHand reads as not a left
    // hand.
    ZelLeapHand h =
        ZelLeapHand_make(0, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, 0}, 0, 0, 0, 0, 0, nullptr);
    using zel::json::member;
    if (json_object *value = member(json, "id"))
        h.id = ZelInteger_makeFromJson(value);
    if (json_object *value = member(json, "rotation"))
        h.rotation = ZelPoint4d_makeFromJson(value);
    if (json_object *value = member(json, "palmPosition"))
        h.palmPosition = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "palmVelocity"))
        h.palmVelocity = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "sphereRadius"))
        h.sphereRadius = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "sphereCenter"))
        h.sphereCenter = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "palmWidth"))
        h.palmWidth = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "wristPosition"))
        h.wristPosition = ZelPoint3d_makeFromJson(value);
    if (json_object *value = member(json, "pinchAmount"))
        h.pinchAmount = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "grabAmount"))
        h.grabAmount = ZelReal_makeFromJson(value);
    if (json_object *value = member(json, "timeVisible"))
        h.timeVisible = ZelReal_makeFromJson(value);
    // Stored as the ZelBoolean integer. ZelLeapHand_getJson turns any nonzero value back into
    // true.
    if (json_object *value = member(json, "isLeftHand"))
        h.isLeftHand = ZelBoolean_makeFromJson(value);
    if (json_object *value = member(json, "confidence"))
        h.confidence = ZelReal_makeFromJson(value);
    // Always a list, empty when the JSON has none.
    json_object *fingers = member(json, "fingers");
    // Every hand read from JSON therefore has a list that ZelLeapHand_release can release, even
    // when the member is absent.
    h.fingers = fingers ? ZelList_ZelLeapPointable_makeFromJson(fingers) : ZelListCreate_ZelLeapPointable();
    return h;
}

struct json_object *ZelLeapHand_getJson(ZelLeapHand h)
{
    json_object *json = json_object_new_object();
    json_object_object_add(json, "id", json_object_new_int64(h.id));
    json_object_object_add(json, "rotation", ZelPoint4d_getJson(h.rotation));
    json_object_object_add(json, "palmPosition", ZelPoint3d_getJson(h.palmPosition));
    json_object_object_add(json, "palmVelocity", ZelPoint3d_getJson(h.palmVelocity));
    // Reals are written with zel::json::newReal exactly as stored: the amounts and the confidence
    // are not clamped to 0…1.
    json_object_object_add(json, "sphereRadius", zel::json::newReal(h.sphereRadius));
    json_object_object_add(json, "sphereCenter", ZelPoint3d_getJson(h.sphereCenter));
    json_object_object_add(json, "palmWidth", zel::json::newReal(h.palmWidth));
    json_object_object_add(json, "wristPosition", ZelPoint3d_getJson(h.wristPosition));
    json_object_object_add(json, "pinchAmount", zel::json::newReal(h.pinchAmount));
    json_object_object_add(json, "grabAmount", zel::json::newReal(h.grabAmount));
    json_object_object_add(json, "timeVisible", zel::json::newReal(h.timeVisible));
    // Any nonzero stored value is written as true.
    json_object_object_add(json, "isLeftHand", json_object_new_boolean(h.isLeftHand != 0));
    json_object_object_add(json, "confidence", zel::json::newReal(h.confidence));
    json_object_object_add(json, "fingers", ZelList_ZelLeapPointable_getJson(h.fingers));
    return json;
}

// The summary is the hand's id alone, e.g. "7".
char *ZelLeapHand_getSummary(ZelLeapHand h) { return ZelText_format("%lld", static_cast<long long>(h.id)); }

ZelLeapHand ZelLeapHand_makeFromString(const char *text)
{
    // The text is parsed as JSON and handed to ZelLeapHand_makeFromJson, so a string with some
    // members missing gets the zero defaults.
    return zel::json::makeFromString<ZelLeapHand_makeFromJson>(text);
}

char *ZelLeapHand_getString(ZelLeapHand h) { return zel::json::getString<ZelLeapHand_getJson>(h); }
// The fingers list is the only field holding a reference. Retain adds one, release drops one, and
// the two calls must pair.
void ZelLeapHand_retain(ZelLeapHand h) { ZelRetainF(h.fingers, "ZelLeapHand", 0, ""); }
void ZelLeapHand_release(ZelLeapHand h) { ZelReleaseF(h.fingers, "ZelLeapHand", 0, ""); }

const char ZelLeapHand__moduleDetails[] =
    "{\"title\":\"Leap Hand\",\"description\":\"Data for a Leap Hand\",\"keywords\":[\"gesture\",\"controller\","
    "\"hand\",\"finger\",\"motion\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelInteger\",\"ZelPoint3d\","
    "\"ZelPoint4d\",\"ZelReal\",\"ZelText\",\"ZelLeapPointable\",\"ZelList_ZelLeapPointable\"]}";

ZEL_TYPE_MODULE(ZelLeapHand)
