#pragma once
// Reading a running composition-app from a test, as a runner would: counting
// its telemetry, waiting until its events have settled, and reading back the
// canvas it shares with other processes.
#include <json-c/json.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/RunningFixture.h"
#include "platform/shm/ZelShmSurface.h"

namespace painting {

namespace id {
inline const std::string canvas = "zel_layer_render_image__RenderLayersToImage__runtime__image_event";
// The canvas the composition holds (an input), which a pause and a live replacement keep.
inline const std::string heldCanvas = "zel_data_hold_ZelImage__HoldValue2__runtime__newValue_event";
inline const std::string renderLayersNode = "zel_layer_render_image__RenderLayersToImage";
inline const std::string receivedFrame = "zel_leap_receive__ReceiveLeapFrame__runtime__receivedFrame";
inline const std::string fetchedImage = "zel_image_fetch__FetchImage3__runtime__image_event";
inline const std::string brushMask = "zel_image_color_mask_brightness__MaskImageByBrightness__runtime__maskedImage_event";
inline const std::string maskedBrush = "zel_image_apply_mask__ApplyMask__runtime__maskedImage_event";
}  // namespace id

// Telemetry message types.
enum { nodeExecutionStarted = 1, nodeExecutionFinished = 2, outputPortUpdated = 4, eventDropped = 5 };

inline size_t countOf(const std::vector<links::TelemetryMessage> &messages, int type, const std::string &identifier)
{
    size_t n = 0;
    for (const auto &m : messages)
        if (m.type == type && m.identifier() == identifier) ++n;
    return n;
}

// Waits until the canvas has been rendered at least `renders` times and then
// for a quiet half second. Only for runs whose events stop coming (no source,
// or a source that has sent everything): a canvas read waits for an event
// still under way, but not for frames still to come. A fast replay that is
// still sending needs waitForFrame.
inline bool waitUntilSettled(links::RunningFixture &run, size_t renders, double seconds = 120)
{
    if (!run.waitForTelemetry(
            [&](const auto &m) { return countOf(m, nodeExecutionFinished, id::renderLayersNode) >= renders; },
            seconds))
        return false;
    size_t seen = 0;
    for (;;) {
        size_t now = countOf(run.telemetry(), nodeExecutionFinished, id::renderLayersNode);
        if (now == seen) return true;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

inline const std::string frameIdPort = "zel_leap_get_frame__GetFrameValues2__runtime__id_event";

// Waits until the frame with id `frameId` (a replay's last frame) has reached
// the graph, by reading the frame's id where the graph takes it apart. A
// canvas read after that waits for the frame's event to finish, since the
// event holds the render node from its start: a condition, not a pause that
// hopes the graph has kept up (under a thread sanitizer one event can take
// seconds). Each read may itself wait for a running event.
inline bool waitForFrame(links::RunningFixture &run, long long frameId, double seconds = 300)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::string wanted = std::to_string(frameId);
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<links::Frames> reply = run.exchange({links::intFrame(7), links::textFrame(frameIdPort)}, 60);
        if (reply && reply->size() > 1 && links::textOf((*reply)[1]) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first

    struct Pixel {
        int r, g, b, a;
    };
    Pixel at(int x, int yFromTop) const
    {
        const uint8_t *p = &rgba[(static_cast<size_t>(yFromTop) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Whether any pixel in the square of radius r around (x, y) has paint.
    bool paintedNear(int x, int y, int r) const
    {
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx)
                if (at(xx, yy).a > 8) return true;
        return false;
    }

    size_t paintedPixels(int minimumAlpha = 8) const
    {
        size_t n = 0;
        for (size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] > minimumAlpha;
        return n;
    }
};

// The canvas through its interprocess form: the shared-memory surface named
// by the port's interprocess JSON. By default the rendered canvas (an output);
// `held` reads the canvas the hold node keeps (an input).
inline bool readCanvas(links::RunningFixture &run, Canvas *canvas, bool held = false)
{
    links::Frames reply =
        run.ask(held ? 4 : 5, {links::boolFrame(true), links::textFrame(held ? id::heldCanvas : id::canvas)});
    if (reply.empty() || reply[0].empty()) return false;
    json_object *json = json_tokener_parse(links::textOf(reply[0]).c_str());
    if (!json) return false;
    json_object *member = nullptr;
    auto number = [&](const char *name) {
        return json_object_object_get_ex(json, name, &member) ? json_object_get_int64(member) : -1;
    };
    const int64_t surfaceId = number("ioSurface");
    canvas->width = static_cast<int>(number("pixelsWide"));
    canvas->height = static_cast<int>(number("pixelsHigh"));
    json_object_put(json);
    if (canvas->width <= 0 || canvas->height <= 0) return false;
    zel::shm::Surface *surface = surfaceId > 0 ? zel::shm::open(static_cast<uint32_t>(surfaceId)) : nullptr;
    if (!surface) return false;
    // The surface must hold the size the JSON names.
    const zel::shm::Header &header = *surface->header;
    if (header.width != static_cast<uint64_t>(canvas->width) || header.height != static_cast<uint64_t>(canvas->height) ||
        header.bytesPerRow < header.width * 4 || header.pixelBytes < header.bytesPerRow * header.height) {
        zel::shm::close(surface);
        return false;
    }
    const auto *pixels = static_cast<const uint8_t *>(surface->pixels);
    const size_t row = surface->header->bytesPerRow;
    canvas->rgba.resize(static_cast<size_t>(canvas->width) * canvas->height * 4);
    for (int y = 0; y < canvas->height; ++y)  // the surface holds the bottom row first
        std::memcpy(&canvas->rgba[static_cast<size_t>(y) * canvas->width * 4],
                    pixels + (canvas->height - 1 - y) * row, static_cast<size_t>(canvas->width) * 4);
    zel::shm::signalRead(surface);
    zel::shm::close(surface);
    return true;
}

}  // namespace painting
