#include "graphics/ZelImageText.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "log/ZelLog.h"

const char ZelImageText__moduleDetails[] =
    "{\"title\":\"ZelImageText\",\"dependencies\":[\"ZelImage\",\"ZelFont\",\"ApplicationServices.framework\"]}";

namespace {

// Largest text image side we draw: beyond it (an absurd point size, say) the
// bitmap would not fit a texture anyway.
constexpr uint32_t kMaxTextImageSide = 16384;
// The point size of a font that gives none (0, the default of a font read
// without "pointSize", or less): the system's default size.
constexpr double kDefaultPointSize = 12;
// Font sizes, letter spacing and line spacing are kept within these bounds
// before they are multiplied and cast: anything larger only makes an image
// larger than kMaxTextImageSide, which is refused.
constexpr double kMaxPixelSize = kMaxTextImageSide;
constexpr double kMaxLineSpacing = kMaxTextImageSide;

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// A pixel count from a measured extent, kept where the cast is defined (an
// extent that large is refused as too large later).
uint32_t pixelCount(double extent)
{
    return static_cast<uint32_t>(std::clamp(std::ceil(extent) + 2, 0.0, 2.0 * kMaxTextImageSide));
}

// The lines of `text`, split at "\n" only; each piece, even an empty one, is a
// line. "\r" and the Unicode line and paragraph separators (U+2028, U+2029)
// end no line, and Pango would draw them as visible glyphs: they are left out.
std::vector<std::string> splitLines(const char *text)
{
    std::vector<std::string> pieces;
    std::string current;
    for (const char *c = text ? text : ""; *c; ++c) {
        if (*c == '\n') {
            pieces.push_back(current);
            current.clear();
        } else if (*c == '\r') {
            continue;
        } else if (std::strncmp(c, "\u2028", 3) == 0 || std::strncmp(c, "\u2029", 3) == 0) {
            c += 2;
        } else {
            current += *c;
        }
    }
    pieces.push_back(current);
    return pieces;
}

// The Pango description of a font name: a PostScript name ("DejaVuSans-Bold")
// or a full name ("DejaVu Sans Bold") that fontconfig knows gives that face,
// style included; any other name is taken as a family, which fontconfig
// substitutes when it does not know it. Looked up once per name.
PangoFontDescription *describeFont(const char *name)
{
    static std::mutex mutex;
    static auto *known = new std::map<std::string, std::string>;  // name -> description text
    const std::string key = name ? name : "";
    {
        std::lock_guard lock(mutex);
        if (auto found = known->find(key); found != known->end())
            return pango_font_description_from_string(found->second.c_str());
    }
    PangoFontDescription *description = nullptr;
    if (!key.empty()) {
        for (const char *property : {FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
            FcPattern *pattern = FcPatternCreate();
            FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8 *>(key.c_str()));
            FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
            FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
            if (fonts && fonts->nfont > 0)
                description = pango_fc_font_description_from_pattern(fonts->fonts[0], FALSE);
            if (fonts)
                FcFontSetDestroy(fonts);
            FcObjectSetDestroy(objects);
            FcPatternDestroy(pattern);
            if (description)
                break;
        }
    }
    if (!description) {
        description = pango_font_description_new();
        pango_font_description_set_family(description, key.c_str());
    }
    char *text = pango_font_description_to_string(description);
    {
        std::lock_guard lock(mutex);
        known->emplace(key, text);
    }
    g_free(text);
    return description;
}

// A font's numbers as they are drawn: a size of 0 or less is the default
// size; the rest is kept within bounds (see kMaxPixelSize). Non-finite
// numbers are refused before (fontIsDrawable).
struct FontNumbers {
    double pixelSize, kerning, lineSpacing;
};
FontNumbers fontNumbers(const ZelFont &font, float backingScaleFactor)
{
    const double scale = std::isfinite(backingScaleFactor) && backingScaleFactor > 0 ? backingScaleFactor : 1;
    const double points = font.pointSize > 0 ? std::min<double>(font.pointSize, kMaxPixelSize) : kDefaultPointSize;
    const double pixelSize = std::min(points * scale, kMaxPixelSize);
    const double kerning = std::clamp(scale * ((static_cast<double>(font.characterSpacing) - 1) * points),
                                      -kMaxPixelSize, kMaxPixelSize);
    return {pixelSize, kerning, std::clamp<double>(font.lineSpacing, -kMaxLineSpacing, kMaxLineSpacing)};
}

// False (logged) for a font whose size or spacing is not a finite number.
bool fontIsDrawable(const ZelFont &font)
{
    if (std::isfinite(font.pointSize) && std::isfinite(font.lineSpacing) && std::isfinite(font.characterSpacing))
        return true;
    ZEL_LOG("Error: a font's point size, line spacing and character spacing must be finite numbers (%g, %g, %g).",
            static_cast<double>(font.pointSize), static_cast<double>(font.lineSpacing),
            static_cast<double>(font.characterSpacing));
    return false;
}

// Byte index where the line's trailing whitespace starts.
size_t trailingWhitespaceStart(const std::string &line)
{
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return end;
}

}  // namespace

ZelImageText_Lines *ZelImageText_createLines(ZelText text, ZelFont font, float backingScaleFactor)
{
    auto *result = new ZelImageText_Lines;
    const FontNumbers numbers = fontNumbers(font, backingScaleFactor);
    result->color = font.color;
    result->lineSpacing = numbers.lineSpacing;

    // A measuring context: the layouts are made on it and later drawn as they are.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t *cr = cairo_create(surface);
    PangoContext *context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);

    PangoFontDescription *description = describeFont(font.fontName);
    pango_font_description_set_absolute_size(description, numbers.pixelSize * PANGO_SCALE);

    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes,
                           pango_attr_underline_new(font.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE));
    pango_attr_list_insert(attributes,
                           pango_attr_letter_spacing_new(static_cast<int>(numbers.kerning * PANGO_SCALE)));

    PangoFontMetrics *metrics = pango_context_get_metrics(context, description, nullptr);
    const double ascent = fromPango(pango_font_metrics_get_ascent(metrics));
    const double descent = fromPango(pango_font_metrics_get_descent(metrics));
    // The font's line height holds the leading (line gap) beside ascent and descent.
    const double leading = std::max(0.0, fromPango(pango_font_metrics_get_height(metrics)) - ascent - descent);
    pango_font_metrics_unref(metrics);
    result->ascent = ascent;
    result->lineHeight = ascent + descent + leading;

    std::vector<std::string> pieces = splitLines(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string &piece = pieces[i];
        PangoLayout *layout = pango_layout_new(context);
        // Other separators (U+2028, "\r") do not break lines.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_attributes(layout, attributes);
        pango_layout_set_text(layout, piece.c_str(), static_cast<int>(piece.size()));
        result->lines.push_back(layout);

        PangoRectangle ink, logical;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), &ink, &logical);
        // Typographic width without the trailing whitespace, whose width is added on its own.
        PangoRectangle position;
        pango_layout_index_to_pos(layout, static_cast<int>(trailingWhitespaceStart(piece)), &position);
        const double typographic = fromPango(position.x);
        const double trailing = std::max(0.0, fromPango(logical.width) - typographic);
        const double width = std::max(typographic, fromPango(ink.width)) + trailing;

        ZelImageText_Rect bounds{fromPango(ink.x), static_cast<double>(i) * result->lineHeight - ascent, width,
                                 result->lineHeight};
        result->lineBounds.push_back(bounds);
        ZelImageText_Rect &text = result->textBounds;
        text.x = std::min(text.x, bounds.x);
        text.y = std::min(text.y, bounds.y);
        text.width = std::max(text.width, bounds.width);
        text.height += i == 0 ? result->lineHeight : result->lineHeight * numbers.lineSpacing;
    }
    // A one-pixel margin on every side.
    result->pixelsWide = pixelCount(result->textBounds.width);
    result->pixelsHigh = pixelCount(std::max(result->textBounds.height, 0.0));

    pango_attr_list_unref(attributes);
    pango_font_description_free(description);
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}

void ZelImageText_releaseLines(ZelImageText_Lines *lines)
{
    if (!lines)
        return;
    for (PangoLayout *layout : lines->lines)
        g_object_unref(layout);
    delete lines;
}

ZelRectangle ZelImage_getTextRectangle(ZelText text, ZelFont font)
{
    if (ZelText_length(text) == 0 || !fontIsDrawable(font))
        return ZelRectangle{{0, 0}, {0, 0}};
    ZelImageText_Lines *lines = ZelImageText_createLines(text, font, 1);
    ZelRectangle rectangle{{0, 0}, {static_cast<float>(lines->pixelsWide), static_cast<float>(lines->pixelsHigh)}};
    ZelImageText_releaseLines(lines);
    return rectangle;
}

ZelImage ZelImage_makeText(ZelText text, ZelFont font, float backingScaleFactor)
{
    if (ZelText_length(text) == 0 || !fontIsDrawable(font))
        return nullptr;
    ZelImageText_Lines *lines = ZelImageText_createLines(text, font, backingScaleFactor);
    const uint32_t wide = lines->pixelsWide, high = lines->pixelsHigh;
    if (wide > kMaxTextImageSide || high > kMaxTextImageSide) {
        ZEL_LOG("Error: a %ux%u text image is too large.", wide, high);
        ZelImageText_releaseLines(lines);
        return nullptr;
    }

    // Drawn top-down (row 0 at the top, first baseline ascent + 1 pixels
    // below it), fully transparent at first.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(wide),
                                                          static_cast<int>(high));
    cairo_t *cr = cairo_create(surface);
    const ZelColor &c = lines->color;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    const ZelImageText_Rect &textBounds = lines->textBounds;
    const ZelHorizontalAlignment alignment = font.alignment;
    for (size_t i = 0; i < lines->lines.size(); ++i) {
        float x = static_cast<float>(1 - textBounds.x);
        const float slack = static_cast<float>(textBounds.width - lines->lineBounds[i].width);
        if (alignment == ZelHorizontalAlignment_Right)
            x += slack;
        else if (alignment == ZelHorizontalAlignment_Center)
            x += slack / 2;
        const float y = static_cast<float>(1 - textBounds.y) +
                        static_cast<float>(i) * static_cast<float>(lines->lineHeight * lines->lineSpacing);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(lines->lines[i], 0));
    }
    cairo_surface_flush(surface);

    // Cairo keeps premultiplied ARGB in native words, top row first; the image
    // takes RGBA bytes with its bottom row first.
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> pixels(static_cast<size_t>(wide) * high * 4);
    for (uint32_t row = 0; row < high; ++row) {
        const auto *source = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(high - 1 - row) * stride);
        unsigned char *target = pixels.data() + static_cast<size_t>(row) * wide * 4;
        for (uint32_t x = 0; x < wide; ++x) {
            const uint32_t argb = source[x];
            target[x * 4 + 0] = static_cast<unsigned char>(argb >> 16);
            target[x * 4 + 1] = static_cast<unsigned char>(argb >> 8);
            target[x * 4 + 2] = static_cast<unsigned char>(argb);
            target[x * 4 + 3] = static_cast<unsigned char>(argb >> 24);
        }
    }
    ZelImage image = ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, wide, high, ZelImageColorDepth_8bpc);

    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ZelImageText_releaseLines(lines);
    return image;
}
