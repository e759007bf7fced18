#pragma once
// Image filters drawn on the GPU through an image renderer: a Gaussian blur
// that can grow the image so the blur is not cut off at its edges, and a
// mapping of each pixel's brightness onto a list of colours. Each call makes
// its own renderer and shaders and releases them before it returns.
#include "graphics/ZelImage.h"
#include "platform/ZelExport.h"
#include "type/color/ZelList_ZelColor.h"

// ceil(radius) separable passes (none below 0.0001: the input itself). With
// expandBounds the result is ceil(radius) pixels larger on every side. A
// radius above 256 pixels blurs by 256 (logged once).
ZEL_EXPORT ZelImage ZelImage_blur(ZelImage image, double radius, bool expandBounds);
ZEL_EXPORT const char ZelImageBlur__moduleDetails[];

// Each pixel's colour replaced, by `amount` (0 keeps it, 1 replaces it), with
// the colour found in `colors` at the pixel's brightness; the result is
// multiplied by the pixel's alpha.
ZEL_EXPORT ZelImage ZelImage_mapColors(ZelImage image, ZelList_ZelColor colors, double amount);
ZEL_EXPORT const char ZelImageMapColors__moduleDetails[];
