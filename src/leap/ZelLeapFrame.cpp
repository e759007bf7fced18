/*
 * Implements the ZelLeapFrame type module: construction, JSON and string conversion through the
 * zel::json helpers, and reference counting that passes straight to the hands and pointables
 * lists. The string form is the JSON text, so it too keeps only the id.
 */
#include "leap/ZelLeapFrame.h"

#include "heap/ZelHeap.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/geometry/ZelJsonRead.h"

ZelLeapFrame ZelLeapFrame_make(ZelInteger id, ZelList_ZelLeapHand hands, ZelList_ZelLeapPointable pointables)
{
    return {id, hands, pointables};
}

ZelLeapFrame ZelLeapFrame_makeFromJson(struct json_object *json)
{
    // Hands and pointables do not travel as text: they are always absent.
    ZelLeapFrame frame{-1, nullptr, nullptr};
    // A missing id leaves -1, so a frame read from {} has id -1 and both lists null.
    if (json_object *id = zel::json::member(json, "id"))
        frame.id = ZelInteger_makeFromJson(id);
    return frame;
}

struct json_object *ZelLeapFrame_getJson(ZelLeapFrame frame)
{
    json_object *json = json_object_new_object();
    json_object_object_add(json, "id", json_object_new_int64(frame.id));
    return json;
}

// The summary is the id alone, e.g. "42"; the hands and pointables are not counted.
char *ZelLeapFrame_getSummary(ZelLeapFrame frame) { return ZelText_format("%lld", static_cast<long long>(frame.id)); }

ZelLeapFrame ZelLeapFrame_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelLeapFrame_makeFromJson>(text);
}

char *ZelLeapFrame_getString(ZelLeapFrame frame) { return zel::json::getString<ZelLeapFrame_getJson>(frame); }

void ZelLeapFrame_retain(ZelLeapFrame frame)
{
    // Each call adds one reference to each list, tagged with the type name; ZelLeapFrame_release
    // undoes one call.
    ZelRetainF(frame.hands, "ZelLeapFrame", 0, "");
    ZelRetainF(frame.pointables, "ZelLeapFrame", 0, "");
}

void ZelLeapFrame_release(ZelLeapFrame frame)
{
    ZelReleaseF(frame.hands, "ZelLeapFrame", 0, "");
    ZelReleaseF(frame.pointables, "ZelLeapFrame", 0, "");
}

const char ZelLeapFrame__moduleDetails[] =
    "{\"title\":\"Leap Frame\",\"description\":\"Frame of Leap Motion data.\",\"keywords\":[\"gesture\","
    "\"controller\",\"motion\",\"hand\",\"finger\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelInteger\","
    "\"ZelLeapHand\",\"ZelLeapPointable\",\"ZelText\",\"ZelList_ZelLeapHand\",\"ZelList_ZelLeapPointable\"]}";

ZEL_TYPE_MODULE(ZelLeapFrame)
