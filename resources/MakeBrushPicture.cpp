// Writes the painting composition's brush picture: a soft round white brush
// on opaque black, as a 24-bit PNG. Its brightness falls off with the distance
// from the centre, so that masking by brightness outlines a disc and the
// lightness left inside it softens the brush towards its edge.
//   make-brush-picture OUTPUT.png [size, default 256]
#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

double smoothstep(double edge0, double edge1, double x) {
    double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [size]\n", argv[0]);
        return 2;
    }
    int size = argc > 2 ? std::atoi(argv[2]) : 256;
    if (size < 8 || size > 4096) {
        std::fprintf(stderr, "%s: size must be 8 to 4096\n", argv[0]);
        return 2;
    }
    FreeImage_Initialise(TRUE);
    FIBITMAP *bitmap = FreeImage_Allocate(size, size, 24);
    if (!bitmap) return 1;
    const double centre = (size - 1) / 2.0, radius = size * 0.485;
    for (int y = 0; y < size; ++y) {
        BYTE *row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < size; ++x) {
            double distance = std::hypot(x - centre, y - centre) / radius;
            // Full white in the core, fading to black at the rim; brightness 0.5 at 0.6 of the radius.
            double value = 1.0 - smoothstep(0.2, 1.0, distance);
            BYTE grey = (BYTE)std::lround(std::clamp(value, 0.0, 1.0) * 255);
            row[x * 3 + FI_RGBA_RED] = row[x * 3 + FI_RGBA_GREEN] = row[x * 3 + FI_RGBA_BLUE] = grey;
        }
    }
    bool saved = FreeImage_Save(FIF_PNG, bitmap, argv[1], PNG_Z_BEST_COMPRESSION);
    FreeImage_Unload(bitmap);
    FreeImage_DeInitialise();
    if (!saved) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
