/*
 * Implements the contract functions of the nine enumerated types from one table of choices per
 * type, where a value's number is its index in its table. ZEL_ENUM_DEFINE expands, for each type
 * listed by ZEL_ENUMERATED_TYPES, into functions that go through readName, writeName and summaryOf
 * on the table named table##T, and into the ZEL_TYPE_MODULE registration. Text goes through
 * zel::json: makeFromString parses the text and hands the JSON to readName, and getString prints
 * the name that writeName produces.
 */
#include "type/ZelEnumerations.h"

#include <cstring>
#include <iterator>

#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/list/ZelList_ZelBlendMode.h"
#include "type/list/ZelList_ZelCursor.h"
#include "type/list/ZelList_ZelHorizontalAlignment.h"
#include "type/list/ZelList_ZelImageColorDepth.h"
#include "type/list/ZelList_ZelImageWrapMode.h"
#include "type/list/ZelList_ZelLeapPointableType.h"
#include "type/list/ZelList_ZelLeapTouchZone.h"
#include "type/list/ZelList_ZelThresholdType.h"
#include "type/list/ZelList_ZelWrapMode.h"

namespace {

// One choice: json is the name used in the JSON form and matched by readName, summary the text
// getSummary returns.
struct Choice {
    const char *json;
    const char *summary;
};

// Names and summaries of one enumerated type, and what a number outside the
// table is written as.
struct EnumTable {
    const Choice *choices;
    // Set by table() from the array's length, so every index from 0 to count - 1 is a named value.
    int count;
    // Used by writeName and summaryOf for numbers outside 0..count-1; readName maps any name it
    // does not know back to 0.
    const char *jsonOutside;
    const char *summaryOutside;
};

// The count is deduced from the array itself, so adding a choice needs no separate count, only an
// enumerator at the same position in the header.
template <size_t N>
constexpr EnumTable table(const Choice (&choices)[N], const char *jsonOutside, const char *summaryOutside)
{
    return {choices, static_cast<int>(N), jsonOutside, summaryOutside};
}

// Order matters: each entry's index is the number of the enumerator at the same position in
// ZelBlendMode, e.g. "screen" is index 6, which is ZelBlendMode_Screen.
const Choice blendModes[] = {
    {"normal", "Normal \u2014 Alpha"},
    {"multiply", "Multiply \u2014 b\u2022f"},
    {"darker-component", "Darker Component \u2014 min(b,f)"},
    {"darker-color", "Darker Color \u2014 min(b,f)"},
    {"linear-burn", "Linear Burn \u2014 b+f-1"},
    {"color-burn", "Color Burn \u2014 1-(1-b)/f"},
    {"screen", "Screen \u2014 1-(1-b)\u2022(1-f)"},
    {"lighter-component", "Lighter Component \u2014 max(b,f)"},
    {"lighter-color", "Lighter Color \u2014 max(b,f)"},
    {"linear-dodge", "Linear Dodge (Add) \u2014 b+f"},
    {"color-dodge", "Color Dodge \u2014 b/(1-f)"},
    {"overlay", "Overlay"},
    {"soft-light", "Soft Light"},
    {"hard-light", "Hard Light"},
    {"vivid-light", "Vivid Light"},
    {"linear-light", "Linear Light"},
    {"pin-light", "Pin Light"},
    {"hard-mix", "Hard Mix"},
    {"difference", "Difference \u2014 abs(b-f)"},
    {"exclusion", "Exclusion \u2014 b+f-2\u2022b\u2022f"},
    {"subtract", "Subtract \u2014 b-f"},
    {"divide", "Divide \u2014 b/f"},
    {"hue", "Hue"},
    {"saturation", "Saturation"},
    {"color", "Color"},
    {"luminosity", "Luminosity"},
};
const Choice cursors[] = {
    {"none", "(no cursor)"},   {"pointer", "Pointer"},         {"crosshair", "Crosshair"}, {"hand-open", "Hand (open)"},
    {"hand-closed", "Hand (closed)"}, {"i-beam", "I-beam"}, {"circle", "Circle"},
};
const Choice horizontalAlignments[] = {{"left", "Left"}, {"center", "Center"}, {"right", "Right"}};
// Summaries of color depths are made by colorDepthSummary below.
const Choice imageColorDepths[] = {{"8bpc", nullptr}, {"16bpc", nullptr}};
const Choice imageWrapModes[] = {{"none", "None"}, {"clamp", "Clamp Edge"}, {"repeat", "Repeat"}, {"mirror", "Mirror Repeat"}};
const Choice wrapModes[] = {{"wrap", "Wrap"}, {"saturate", "Saturate"}};
const Choice thresholdTypes[] = {
    {"luminance", "Luminance"}, {"red", "Red"}, {"green", "Green"}, {"blue", "Blue"}, {"alpha", "Alpha"},
};
const Choice leapPointableTypes[] = {{"finger", "Finger"}, {"tool", "Tool"}};
const Choice leapTouchZones[] = {{"none", "None"}, {"hovering", "Hovering"}, {"touching", "Touching"}};

// Most tables fall back to empty text for numbers outside them. The cursor and alignment tables
// write their first choice instead, so 42 as a ZelCursor is written "none" and summarised "(no
// cursor)", and reading "none" back gives 0.
const EnumTable tableZelBlendMode = table(blendModes, "", "");
const EnumTable tableZelCursor = table(cursors, "none", "(no cursor)");
const EnumTable tableZelHorizontalAlignment = table(horizontalAlignments, "left", "Left");
// Its summary fallback is never read, because summaryOf handles this table separately.
const EnumTable tableZelImageColorDepth = table(imageColorDepths, "", nullptr);
const EnumTable tableZelImageWrapMode = table(imageWrapModes, "", "");
const EnumTable tableZelWrapMode = table(wrapModes, "", "");
const EnumTable tableZelThresholdType = table(thresholdTypes, "", "");
const EnumTable tableZelLeapPointableType = table(leapPointableTypes, "", "");
const EnumTable tableZelLeapTouchZone = table(leapTouchZones, "", "");

// Gives the index of the first exactly matching name. A non-string, an unknown name or a name in
// another case (e.g. "Center" against "center") gives 0, the first choice.
int readName(const EnumTable &t, json_object *json)
{
    if (!json_object_is_type(json, json_type_string))
        return 0;
    const char *name = json_object_get_string(json);
    for (int i = 0; i < t.count; ++i)
        if (std::strcmp(name, t.choices[i].json) == 0)
            return i;
    return 0;
}

// The range check shared by writeName and summaryOf, so a negative or too large number never
// indexes past the array.
bool inTable(const EnumTable &t, int value) { return value >= 0 && value < t.count; }

json_object *writeName(const EnumTable &t, int value)
{
    return zel::json::newString(inTable(t, value) ? t.choices[value].json : t.jsonOutside);
}

char *summaryOf(const EnumTable &t, int value)
{
    // Recognised by the table's address, not by name: 0 gives "8 bits per channel", 1 gives 16,
    // and any other number gives 0 bits.
    if (&t == &tableZelImageColorDepth)
        return ZelText_format("%d bits per channel", value == 0 ? 8 : value == 1 ? 16 : 0);
    // duplicate turns a null summary into empty text, and the result is always a new copy that the
    // caller frees.
    return zel::json::duplicate(inTable(t, value) ? t.choices[value].summary : t.summaryOutside);
}

}  // namespace

// Module details as JSON text, one per type, named T##__moduleDetails to match the declarations
// that ZEL_ENUM_DECLARE makes.
const char ZelBlendMode__moduleDetails[] =
    "{\"title\":\"Blend Mode\",\"description\":\"Blend Mode Enum.\",\"keywords\":[\"blend, mix\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelBlendMode\"]}";
const char ZelCursor__moduleDetails[] =
    "{\"title\":\"Cursor\",\"description\":\"A mouse cursor.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelCursor\"]}";
const char ZelHorizontalAlignment__moduleDetails[] =
    "{\"title\":\"Horizontal Alignment\",\"description\":\"Horizontal alignment.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelHorizontalAlignment\"]}";
const char ZelImageColorDepth__moduleDetails[] =
    "{\"title\":\"Image Color Depth\",\"description\":\"An image's color bit-depth\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelImageColorDepth\",\"ZelText\",\"ZelGlPool\"]}";
const char ZelImageWrapMode__moduleDetails[] =
    "{\"title\":\"Image Wrap Mode\",\"description\":\"Controls what an image displays when the pixels requested are "
    "out of range.\",\"keywords\":[\"overlap\",\"repeat\",\"clamp\",\"tile\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelImageWrapMode\"]}";
const char ZelWrapMode__moduleDetails[] =
    "{\"title\":\"Wrap Mode\",\"description\":\"Controls what happens when a value exceeds a given range.\","
    "\"keywords\":[\"loop\",\"overflow\",\"saturate\",\"stay\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelWrapMode\"]}";
const char ZelThresholdType__moduleDetails[] =
    "{\"title\":\"Threshold Type\",\"description\":\"ZelThreshold Type Enum.\",\"keywords\":[\"mask\",\"color\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelThresholdType\"]}";
const char ZelLeapPointableType__moduleDetails[] =
    "{\"title\":\"Leap Pointable Type\",\"description\":\"Whether a pointable is a finger or a tool.\","
    "\"keywords\":[\"leap\",\"pointable\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelLeapPointableType\"]}";
const char ZelLeapTouchZone__moduleDetails[] =
    "{\"title\":\"Leap Touch Zone\",\"description\":\"How close a pointable is to the touch zone.\","
    "\"keywords\":[\"leap\",\"pointable\"],\"version\":\"1.0.0\",\"dependencies\":[\"ZelList_ZelLeapTouchZone\"]}";

// Needs a table named table##T in this file. Values are converted to int for the table helpers, so
// an out-of-table number keeps its value until it is written. getAllowedValues lists 0 up to count
// - 1 in table order.
#define ZEL_ENUM_DEFINE(T)                                                                               \
    T T##_makeFromJson(struct json_object *json) { return static_cast<T>(readName(table##T, json)); }    \
    struct json_object *T##_getJson(T value) { return writeName(table##T, static_cast<int>(value)); }    \
    char *T##_getSummary(T value) { return summaryOf(table##T, static_cast<int>(value)); }               \
    T T##_makeFromString(const char *text) { return zel::json::makeFromString<T##_makeFromJson>(text); } \
    char *T##_getString(T value) { return zel::json::getString<T##_getJson>(value); }                    \
    void T##_retain(T) {}                                                                                \
    void T##_release(T) {}                                                                               \
    ZelList_##T T##_getAllowedValues(void)                                                               \
    {                                                                                                    \
        ZelList_##T list = ZelListCreate_##T();                                                          \
        for (int i = 0; i < table##T.count; ++i)                                                         \
            ZelListAppendValue_##T(list, static_cast<T>(i));                                             \
        return list;                                                                                     \
    }                                                                                                    \
    ZEL_TYPE_MODULE(T)

// Expands to the functions and the registered descriptor of each of the nine types. A new type
// therefore needs its entry in ZEL_ENUMERATED_TYPES, its choices, its table and its module details
// here.
ZEL_ENUMERATED_TYPES(ZEL_ENUM_DEFINE)
