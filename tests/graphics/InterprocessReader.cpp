// Second process of the interprocess image test: reads the image named by the
// JSON text in argv[1] and writes its RGBA bytes to standard output.
#include <cstdio>
#include <cstdlib>

#include "graphics/ZelImage.h"

int main(int argc, char **argv) {
    if (argc < 2) return 64;
    unsetenv("DISPLAY");
    ZelImage image = ZelImage_makeFromString(argv[1]);
    if (!image) return 2;
    ZelImage_retain(image);
    unsigned char *pixels = ZelImage_copyBuffer(image, GL_RGBA);
    if (!pixels) return 3;
    size_t size = image->pixelsWide * image->pixelsHigh * 4;
    size_t written = fwrite(pixels, 1, size, stdout);
    free(pixels);
    ZelImage_release(image);
    return written == size ? 0 : 4;
}
