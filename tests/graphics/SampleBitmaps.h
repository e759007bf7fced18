#pragma once
// Small bitmaps of every sample layout the image loader reads, with known
// pixels: the loading tests check what they decode to, and the image fuzz
// target saves them as its seed files.
#include <FreeImage.h>

#include <cstdint>

namespace zel::test::bitmaps {

// 3x2 24-bit: top row red, green, blue; bottom row white, black, grey.
inline FIBITMAP *rgb8() {
    FIBITMAP *b = FreeImage_Allocate(3, 2, 24);
    const BYTE rows[2][3][3] = {{{255, 255, 255}, {0, 0, 0}, {128, 128, 128}},  // scan line 0: bottom
                                {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            BYTE *p = FreeImage_GetScanLine(b, y) + x * 3;
            p[FI_RGBA_RED] = rows[y][x][0], p[FI_RGBA_GREEN] = rows[y][x][1], p[FI_RGBA_BLUE] = rows[y][x][2];
        }
    return b;
}

// 2x1 32-bit with alpha: (200, 100, 50, 128) and (10, 20, 30, 0).
inline FIBITMAP *rgba8() {
    FIBITMAP *b = FreeImage_Allocate(2, 1, 32);
    const BYTE pixels[2][4] = {{200, 100, 50, 128}, {10, 20, 30, 0}};
    for (int x = 0; x < 2; ++x) {
        BYTE *p = FreeImage_GetScanLine(b, 0) + x * 4;
        p[FI_RGBA_RED] = pixels[x][0], p[FI_RGBA_GREEN] = pixels[x][1], p[FI_RGBA_BLUE] = pixels[x][2];
        p[FI_RGBA_ALPHA] = pixels[x][3];
    }
    return b;
}

// 3x1 16-bit grey 1000, 2000, 3000: far below 8-bit white if merely clipped.
inline FIBITMAP *grey16() {
    FIBITMAP *b = FreeImage_AllocateT(FIT_UINT16, 3, 1, 16);
    auto *p = reinterpret_cast<unsigned short *>(FreeImage_GetScanLine(b, 0));
    p[0] = 1000, p[1] = 2000, p[2] = 3000;
    return b;
}

// 3x1 32-bit integer grey, dark to light. For unsigned samples the middle one
// is 0x80000000, mid-grey, which read as raw bytes is a half-transparent black.
template <FREE_IMAGE_TYPE Type, typename Sample, Sample Dark, Sample Middle, Sample Light>
inline FIBITMAP *grey32() {
    FIBITMAP *b = FreeImage_AllocateT(Type, 3, 1, 32);
    auto *p = reinterpret_cast<Sample *>(FreeImage_GetScanLine(b, 0));
    p[0] = Dark, p[1] = Middle, p[2] = Light;
    return b;
}
inline constexpr auto uint32Grey = grey32<FIT_UINT32, uint32_t, 0, 0x80000000u, 0xFFFFFFFFu>;
// Signed: FreeImage's scaling works out the range in the sample type, so the
// samples stay well inside it.
inline constexpr auto int32Grey = grey32<FIT_INT32, int32_t, -1000, 0, 1000>;

// 2x1 48-bit RGB: (65535, 32768, 0), (0, 0, 65535).
inline FIBITMAP *rgb16() {
    FIBITMAP *b = FreeImage_AllocateT(FIT_RGB16, 2, 1, 48);
    auto *p = reinterpret_cast<FIRGB16 *>(FreeImage_GetScanLine(b, 0));
    p[0] = {65535, 32768, 0};
    p[1] = {0, 0, 65535};
    return b;
}

// 2x1 RGB float: (2.5, 0.25, 1), (0, 0.5, 4).
inline FIBITMAP *rgbFloat() {
    FIBITMAP *b = FreeImage_AllocateT(FIT_RGBF, 2, 1, 96);
    auto *p = reinterpret_cast<FIRGBF *>(FreeImage_GetScanLine(b, 0));
    p[0] = {2.5f, 0.25f, 1.f};
    p[1] = {0.f, 0.5f, 4.f};
    return b;
}

// 2x1 RGBA float: (2.5, 0.25, 1, 0.5), (0, 0.5, 4, 0).
inline FIBITMAP *rgbaFloat() {
    FIBITMAP *b = FreeImage_AllocateT(FIT_RGBAF, 2, 1, 128);
    auto *p = reinterpret_cast<FIRGBAF *>(FreeImage_GetScanLine(b, 0));
    p[0] = {2.5f, 0.25f, 1.f, 0.5f};
    p[1] = {0.f, 0.5f, 4.f, 0.f};
    return b;
}

// 2x2 single-channel float: bottom 0.25, 4; top 1.5, 0.
template <FREE_IMAGE_TYPE Type, typename Sample>
inline FIBITMAP *greyFloat() {
    FIBITMAP *b = FreeImage_AllocateT(Type, 2, 2, sizeof(Sample) * 8);
    auto *bottom = reinterpret_cast<Sample *>(FreeImage_GetScanLine(b, 0));
    auto *top = reinterpret_cast<Sample *>(FreeImage_GetScanLine(b, 1));
    bottom[0] = 0.25, bottom[1] = 4, top[0] = 1.5, top[1] = 0;
    return b;
}

}  // namespace zel::test::bitmaps
