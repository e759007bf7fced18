/*
 * Converts ZelFont values to and from JSON, and from there to and from text, and formats them as
 * an HTML fragment for summaries. Reading starts from a default font and overwrites only the
 * members the object holds. Writing always emits all seven members, with the alignment as a name
 * the reader matches. Equality, retain and release work on the same fields; only the font name is
 * a heap text, so it alone is retained and released.
 */
#include "type/color/ZelFont.h"

#include <cstdlib>
#include <cstring>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelBoolean.h"
#include "type/ZelJson.h"
#include "type/geometry/ZelJsonRead.h"

namespace {

// An alignment outside left…right has no name of its own; it is written (and
// summarised) as "left", the alignment it is drawn with and read back as.
const char *alignmentName(ZelHorizontalAlignment alignment)
{
    // Gives the writer and the summary one spelling, the same names the JSON reader compares
    // against.
    switch (alignment) {
    case ZelHorizontalAlignment_Center:
        return "center";
    case ZelHorizontalAlignment_Right:
        return "right";
    default:
        return "left";
    }
}

}  // namespace

ZelFont ZelFont_make(ZelText fontName, ZelReal pointSize, uint64_t underline, ZelColor color,
                     ZelHorizontalAlignment alignment, ZelReal characterSpacing, ZelReal lineSpacing)
{
    return {fontName, pointSize, underline, color, alignment, characterSpacing, lineSpacing};
}

ZelFont ZelFont_makeFromJson(struct json_object *json)
{
    // Defaults: no name, size 0, not underlined, opaque white, left-aligned, spacing 1. A member
    // that is absent, or present with a JSON null value, leaves its default.
    ZelFont font = ZelFont_make(nullptr, 0, 0, {1, 1, 1, 1}, ZelHorizontalAlignment_Left, 1, 1);
    if (json_object *name = zel::json::member(json, "fontName"))
        font.fontName = ZelText_makeFromJson(name);
    if (json_object *size = zel::json::member(json, "pointSize"))
        font.pointSize = ZelReal_makeFromJson(size);
    if (json_object *underline = zel::json::member(json, "underline"))
        font.underline = ZelBoolean_makeFromJson(underline);
    if (json_object *color = zel::json::member(json, "color"))
        font.color = ZelColor_makeFromJson(color);
    if (json_object *alignment = zel::json::member(json, "alignment")) {
        const char *text = json_object_get_string(alignment);
        // The match is case-sensitive. "Center" matches none of the three, so it is logged and the
        // font stays left-aligned.
        if (std::strcmp(text, "left") == 0)
            font.alignment = ZelHorizontalAlignment_Left;
        else if (std::strcmp(text, "center") == 0)
            font.alignment = ZelHorizontalAlignment_Center;
        else if (std::strcmp(text, "right") == 0)
            font.alignment = ZelHorizontalAlignment_Right;
        else
            ZEL_LOG("no alignment for [%s]", text);
    }
    if (json_object *spacing = zel::json::member(json, "characterSpacing"))
        font.characterSpacing = ZelReal_makeFromJson(spacing);
    if (json_object *spacing = zel::json::member(json, "lineSpacing"))
        font.lineSpacing = ZelReal_makeFromJson(spacing);
    return font;
}

struct json_object *ZelFont_getJson(ZelFont font)
{
    json_object *json = json_object_new_object();
    json_object_object_add(json, "fontName", ZelText_getJson(font.fontName));
    json_object_object_add(json, "pointSize", zel::json::newReal(font.pointSize));
    // Any non-zero underline, such as 2, is written as true.
    json_object_object_add(json, "underline", json_object_new_boolean(font.underline != 0));
    json_object_object_add(json, "color", ZelColor_getJson(font.color));
    json_object_object_add(json, "alignment", zel::json::newString(alignmentName(font.alignment)));
    json_object_object_add(json, "characterSpacing", zel::json::newReal(font.characterSpacing));
    json_object_object_add(json, "lineSpacing", zel::json::newReal(font.lineSpacing));
    return json;
}

char *ZelFont_getSummary(ZelFont font)
{
    // The color's summary is a separate heap string. It is freed once it has been copied into the
    // result, and a null one prints as nothing.
    char *color = ZelColor_getSummary(font.color);
    // For example, an underlined, centered 12-point font named Sans begins "Sans
    // 12pt<ul><li>color: …", with "<li>underlined</li>" ahead of "<li>center-aligned</li>".
    char *summary = ZelText_format(
        "%s %gpt<ul><li>color: %s</li>%s<li>%s-aligned</li><li>character spacing: %g</li><li>line spacing: "
        "%g</li></ul>",
        font.fontName ? font.fontName : "(no font)", font.pointSize, color ? color : "",
        font.underline ? "<li>underlined</li>" : "", alignmentName(font.alignment), font.characterSpacing,
        font.lineSpacing);
    std::free(color);
    return summary;
}

// Both text forms go through the JSON reader and writer above, so text and JSON carry the same
// members.
ZelFont ZelFont_makeFromString(const char *text) { return zel::json::makeFromString<ZelFont_makeFromJson>(text); }

char *ZelFont_getString(ZelFont font) { return zel::json::getString<ZelFont_getJson>(font); }
// Only the name lives on the heap; a null name is passed on as it is.
void ZelFont_retain(ZelFont font) { ZelRetainF(font.fontName, "ZelFont", 0, ""); }
void ZelFont_release(ZelFont font) { ZelReleaseF(font.fontName, "ZelFont", 0, ""); }

uint64_t ZelFont_areEqual(ZelFont a, ZelFont b)
{
    // Underline and alignment compare exactly, so underline values 1 and 2 are unequal although
    // both are written as true. Names, sizes, spacings and colors use their own types'
    // comparisons.
    return ZelText_areEqual(a.fontName, b.fontName) && ZelReal_areEqual(a.pointSize, b.pointSize) &&
           a.underline == b.underline && ZelColor_areEqual(a.color, b.color) && a.alignment == b.alignment &&
           ZelReal_areEqual(a.characterSpacing, b.characterSpacing) && ZelReal_areEqual(a.lineSpacing, b.lineSpacing);
}

const char ZelFont__moduleDetails[] =
    "{\"title\":\"Font\",\"description\":\"A font description: family, style, point size, underline.\","
    "\"keywords\":[\"text\",\"style\",\"bold\",\"italic\",\"sans\",\"serif\",\"monospace\",\"kerning\",\"spacing\","
    "\"double-space\",\"alignment\",\"left\",\"center\",\"right\"],\"version\":\"1.0.0\",\"dependencies\":["
    "\"ZelBoolean\",\"ZelColor\",\"ZelHorizontalAlignment\",\"ZelInteger\",\"ZelReal\",\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelFont)
