/*
 * Reads the id and size of a shared image out of its JSON, opens the shared surface, checks its
 * header against the reported size, and copies its RGBA pixels into a 32-bit FreeImage bitmap that
 * is saved as a PNG through writeFileWhole. Every path that has opened the surface closes it
 * before returning, and the bitmap is unloaded after the write whether or not it succeeded.
 */
#include "SaveImage.h"

#include <FreeImage.h>
#include <json-c/json.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GraphFile.h"
#include "platform/shm/ZelShmSurface.h"

namespace ctl {

namespace {

int64_t member(json_object *json, const char *name)
{
    json_object *value = nullptr;
    // A missing member, or one that is not a JSON integer, gives -1, which the caller rejects just
    // as it does 0 and negative values.
    if (!json_object_object_get_ex(json, name, &value) || !json_object_is_type(value, json_type_int)) return -1;
    return json_object_get_int64(value);
}

}  // namespace

bool surfaceHasSize(const zel::shm::Header &header, int64_t wide, int64_t high)
{
    const uint64_t width = header.width, height = header.height, rowBytes = header.bytesPerRow;
    uint64_t pixelRow = 0, allRows = 0;
    if (wide <= 0 || high <= 0 || width != static_cast<uint64_t>(wide) || height != static_cast<uint64_t>(high))
        return false;
    // Each side must fit an int, since FreeImage takes its sizes as int.
    if (width > INT_MAX || height > INT_MAX) return false;
    // Each row must hold at least width × 4 bytes and all rows together must fit the pixel bytes;
    // for 100 × 50 pixels with 512 bytes per row, 400 ≤ 512 and 512 × 50 = 25600 pixel bytes are
    // needed.
    if (__builtin_mul_overflow(width, uint64_t{4}, &pixelRow) || rowBytes < pixelRow) return false;
    if (__builtin_mul_overflow(rowBytes, height, &allRows)) return false;
    return header.pixelBytes >= allRows;
}

std::string saveInterprocessImage(const std::string &interprocessJson, const std::string &pngPath)
{
    json_object *json = json_tokener_parse(interprocessJson.c_str());
    if (!json) return "the port's value is not an image (" + interprocessJson + ")";
    const int64_t id = member(json, "ioSurface");
    const int64_t wide = member(json, "pixelsWide");
    const int64_t high = member(json, "pixelsHigh");
    json_object_put(json);
    // Ids above UINT32_MAX are refused, since the surface is opened by a 32-bit id.
    if (id <= 0 || id > UINT32_MAX || wide <= 0 || high <= 0)
        return "the port holds no image that can be shared (" + interprocessJson + ")";

    zel::shm::Surface *surface = zel::shm::open(static_cast<uint32_t>(id));
    if (!surface) return "the shared image " + std::to_string(id) + " is gone (the composition may have ended)";
    const zel::shm::Header &header = *surface->header;
    const uint64_t width = header.width, height = header.height, rowBytes = header.bytesPerRow;
    if (!surfaceHasSize(header, wide, high)) {
        zel::shm::close(surface);
        return "the shared image " + std::to_string(id) + " does not have the size the composition reported";
    }
    // The surface holds RGBA rows bottom row first, which is also FreeImage's
    // row order; FreeImage wants BGRA bytes on little-endian machines.
    FIBITMAP *bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 32);
    if (!bitmap) {
        zel::shm::close(surface);
        return "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image";
    }
    const auto *source = static_cast<const uint8_t *>(surface->pixels);
    for (uint64_t y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerRow, which may be wider than width × 4; only the first width
        // pixels of each row are read.
        const uint8_t *in = source + y * rowBytes;
        uint8_t *out = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
        for (uint64_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[FI_RGBA_RED] = in[0];
            out[FI_RGBA_GREEN] = in[1];
            out[FI_RGBA_BLUE] = in[2];
            out[FI_RGBA_ALPHA] = in[3];
        }
    }
    zel::shm::signalRead(surface);
    zel::shm::close(surface);
    // FreeImage saves to the temporary path that writeFileWhole hands to the callback, which
    // returns an empty text on success or the message for the user.
    const std::string problem = writeFileWhole(pngPath, [&](int, const std::string &temporary) -> std::string {
        if (FreeImage_Save(FIF_PNG, bitmap, temporary.c_str(), PNG_DEFAULT)) return {};
        return "could not write '" + pngPath + "' (check the folder exists and is writable)";
    });
    FreeImage_Unload(bitmap);
    return problem;
}

}  // namespace ctl
