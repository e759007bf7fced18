#include "graphics/ZelImageText.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "log/ZelLog.h"

const char ZelImageText__moduleDetails[] =
    "{\"title\":\"ZelImageText\",\"dependencies\":[\"ZelImage\",\"ZelFont\",\"ApplicationServices.framework\"]}";

namespace {

// Largest text image side we draw: beyond it (an absurd point size, say) the
// bitmap would not fit a texture anyway.
constexpr uint32_t kMaxTextImageSide = 16384;

double fromPango(int units) { return static_cast<double>(units) / PANGO_SCALE; }

// The lines of `text`, split at "\n" only; each piece, even an empty one, is a line.
std::vector<std::string> splitLines(const char *text)
{
    std::vector<std::string> pieces;
    std::string current;
    for (const char *c = text ? text : ""; *c; ++c) {
        if (*c == '\n') {
            pieces.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    pieces.push_back(current);
    return pieces;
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
    result->color = font.color;
    result->lineSpacing = font.lineSpacing;

    // A measuring context: the layouts are made on it and later drawn as they are.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t *cr = cairo_create(surface);
    PangoContext *context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 72);

    PangoFontDescription *description = pango_font_description_new();
    pango_font_description_set_family(description, font.fontName ? font.fontName : "");
    const double pixelSize = font.pointSize * backingScaleFactor;
    pango_font_description_set_absolute_size(description, std::max(pixelSize, 0.0) * PANGO_SCALE);

    PangoAttrList *attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes,
                           pango_attr_underline_new(font.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE));
    const double kerning = backingScaleFactor * ((font.characterSpacing - 1) * font.pointSize);
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(kerning * PANGO_SCALE)));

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
        text.height += i == 0 ? result->lineHeight : result->lineHeight * font.lineSpacing;
    }
    // A one-pixel margin on every side.
    result->pixelsWide = static_cast<uint32_t>(std::ceil(result->textBounds.width) + 2);
    result->pixelsHigh = static_cast<uint32_t>(std::ceil(std::max(result->textBounds.height, 0.0)) + 2);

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
    if (ZelText_length(text) == 0)
        return ZelRectangle{{0, 0}, {0, 0}};
    ZelImageText_Lines *lines = ZelImageText_createLines(text, font, 1);
    ZelRectangle rectangle{{0, 0}, {static_cast<float>(lines->pixelsWide), static_cast<float>(lines->pixelsHigh)}};
    ZelImageText_releaseLines(lines);
    return rectangle;
}

ZelImage ZelImage_makeText(ZelText text, ZelFont font, float backingScaleFactor)
{
    if (ZelText_length(text) == 0)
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
