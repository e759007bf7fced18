#pragma once
// Text images: a possibly multi-line text laid out with Pango in a ZelFont
// and drawn with Cairo into a new image. Measuring (ZelImage_getTextRectangle)
// and drawing (ZelImage_makeText) share one layout routine,
// ZelImageText_createLines, so the measured size and the drawn image agree.
//
// Lines are split at "\n" only; "\r", U+2028 and U+2029 are drawn as nothing.
// Point sizes are taken at 72 dpi times the backing scale factor, so a point
// is a pixel at factor 1; a point size of 0 or less is the default, 12. A
// font name is looked up as a PostScript name ("DejaVuSans-Bold"), then as a
// full name ("DejaVu Sans Bold"), then as a family; a name fontconfig does not
// know is replaced by its substitute. A font whose size or spacing is not a
// finite number draws nothing (no image, a zero rectangle).
#include <cstdint>
#include <vector>

#include "graphics/ZelImage.h"
#include "platform/ZelExport.h"
#include "type/ZelText.h"
#include "type/color/ZelFont.h"
#include "type/geometry/ZelPoint.h"

typedef struct _PangoLayout PangoLayout;

typedef struct {
    double x, y, width, height;
} ZelImageText_Rect;

// The layout of a text, all in pixels of the output (points × backing scale factor).
struct ZelImageText_Lines {
    std::vector<PangoLayout *> lines;  // one single-line layout per line of text, in order
    ZelColor color;
    double ascent = 0;
    double lineHeight = 0;  // ascent + descent + leading
    double lineSpacing = 1;
    // Per line: x = left edge of its ink, y = index × lineHeight − ascent,
    // width = its line width, height = lineHeight.
    std::vector<ZelImageText_Rect> lineBounds;
    ZelImageText_Rect textBounds{0, 0, 0, 0};
    uint32_t pixelsWide = 0, pixelsHigh = 0;  // with a one-pixel margin on every side
};

// A new layout; release it with ZelImageText_releaseLines.
ZEL_EXPORT ZelImageText_Lines *ZelImageText_createLines(ZelText text, ZelFont font, float backingScaleFactor);
ZEL_EXPORT void ZelImageText_releaseLines(ZelImageText_Lines *lines);

// Centre (0, 0) and the pixel size of the layout at backing scale factor 1;
// an empty text gives a zero rectangle.
ZEL_EXPORT ZelRectangle ZelImage_getTextRectangle(ZelText text, ZelFont font);
// The text drawn into a new 8-bit RGBA image (colour premultiplied by alpha),
// or none for an empty text.
ZEL_EXPORT ZelImage ZelImage_makeText(ZelText text, ZelFont font, float backingScaleFactor);
ZEL_EXPORT const char ZelImageText__moduleDetails[];
