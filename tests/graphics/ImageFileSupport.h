#pragma once
// Helpers for tests over image files and filters: fixture files written with
// FreeImage into a private temporary directory, and pixel read-back.
#include <FreeImage.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/ZelGl.h"
#include "graphics/ZelImage.h"

namespace zel::test {

// A directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zel-images-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // Saves `bitmap` (then unloads it) in `format` and returns the path.
    std::string save(const std::string &name, FIBITMAP *bitmap, FREE_IMAGE_FORMAT format, int flags = 0) const {
        std::string path = file(name);
        bool saved = bitmap && FreeImage_Save(format, bitmap, path.c_str(), flags);
        if (bitmap) FreeImage_Unload(bitmap);
        return saved ? path : std::string();
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image's texels as floats, RGBA, row 0 the bottom row (GL's order).
inline std::vector<float> texels(ZelImage image) {
    std::vector<float> values;
    if (!image) return values;
    values.resize(image->pixelsWide * image->pixelsHigh * 4);
    ZelGlContext context = ZelGlContext_use();
    {
        zel::gl::Current current(context);
        glBindTexture(GL_TEXTURE_2D, image->glTextureName);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, values.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ZelGlContext_disuse(context);
    return values;
}

struct Rgba {
    float r, g, b, a;
};
inline Rgba texel(const std::vector<float> &values, ZelImage image, unsigned x, unsigned y) {
    size_t i = ((size_t)y * image->pixelsWide + x) * 4;
    return {values[i], values[i + 1], values[i + 2], values[i + 3]};
}

// A float RGBA image from rows given bottom row first.
inline ZelImage floatImage(const std::vector<float> &rgba, unsigned wide, unsigned high) {
    return ZelImage_makeFromBuffer(rgba.data(), GL_RGBA, wide, high, ZelImageColorDepth_16bpc);
}

}  // namespace zel::test
