/*
 * Implements the window handle, which is the window pointer itself. In JSON it is written as a
 * 64-bit integer, and it is read back only when the window service's heap check confirms a live
 * window of the service's kind. Text conversion goes through the JSON form. Retain and release
 * pass the handle to ZelRetainF and ZelReleaseF with the type's name. The size, aspect-ratio and
 * focus queries ask the window service, and give zeros or false when either the handle or the
 * service is absent.
 */
#include "type/window/ZelWindowReference.h"

#include <cstdint>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"
#include "type/window/ZelWindowPlatform.h"

ZelWindowReference ZelWindowReference_make(void *window) { return window; }

ZelWindowReference ZelWindowReference_makeFromJson(struct json_object *json)
{
    // Any non-integer JSON value, such as a string or null, gives no window rather than an error.
    if (!json_object_is_type(json, json_type_int))
        return nullptr;
    const int64_t number = json_object_get_int64(json);
    // Zero is the null handle's JSON form, because getJson writes a null pointer as 0.
    if (number == 0)
        return nullptr;
    // Reverses getJson's pointer-to-integer conversion through intptr_t.
    void *window = reinterpret_cast<void *>(static_cast<intptr_t>(number));
    zel::window::WindowService *service = zel::window::windowService();
    // Without a service there is no window kind to check the address against, so the address is
    // refused.
    if (!service) {
        ZEL_LOG("No windows exist yet, so %lld is not a window; using no window.", static_cast<long long>(number));
        return nullptr;
    }
    // The integer becomes a usable handle only after this check; until then it is never
    // dereferenced.
    if (!zel::heap::isLive(window, service->windowKind())) {
        ZEL_LOG("%lld is not a live window; using no window.", static_cast<long long>(number));
        return nullptr;
    }
    return window;
}

struct json_object *ZelWindowReference_getJson(ZelWindowReference window)
{
    // A null handle gives 0, which makeFromJson turns back into null.
    return json_object_new_int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
}

char *ZelWindowReference_getSummary(ZelWindowReference window)
{
    if (!window)
        return ZelText_format("(no window)");
    return ZelText_format("window ID %p", window);
}

ZelWindowReference ZelWindowReference_makeFromString(const char *text)
{
    // Parses the text as JSON and hands it to makeFromJson, so the same liveness check applies to
    // text.
    return zel::json::makeFromString<ZelWindowReference_makeFromJson>(text);
}

char *ZelWindowReference_getString(ZelWindowReference window)
{
    return zel::json::getString<ZelWindowReference_getJson>(window);
}

void ZelWindowReference_retain(ZelWindowReference window) { ZelRetainF(window, "ZelWindowReference", 0, ""); }
void ZelWindowReference_release(ZelWindowReference window) { ZelReleaseF(window, "ZelWindowReference", 0, ""); }

const char ZelWindowReference__moduleDetails[] =
    "{\"title\":\"Window\",\"version\":\"1.0.0\",\"dependencies\":[\"ZelInteger\",\"ZelReal\",\"ZelText\","
    "\"AppKit.framework\"]}";

ZEL_TYPE_MODULE(ZelWindowReference)

void ZelWindowReference_getContentSize(ZelWindowReference window, ZelInteger *width, ZelInteger *height,
                                       float *backingScaleFactor)
{
    // These start at zero so a null window or a missing service reports 0, 0, 0; any of the
    // out-pointers may be null.
    int64_t w = 0, h = 0;
    float scale = 0;
    zel::window::WindowService *service = zel::window::windowService();
    if (window && service)
        service->contentSize(window, w, h, scale);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (backingScaleFactor)
        *backingScaleFactor = scale;
}

ZelReal ZelWindowReference_getAspectRatio(ZelWindowReference window)
{
    ZelInteger width = 0, height = 0;
    float scale = 0;
    ZelWindowReference_getContentSize(window, &width, &height, &scale);
    // For example, 1920 by 1080 gives 1.777…; a zero height, as from a null window, gives 0
    // instead of a division by zero.
    if (height == 0)
        return 0;
    return static_cast<double>(width) / static_cast<double>(height);
}

uint64_t ZelWindowReference_isFocused(ZelWindowReference window)
{
    zel::window::WindowService *service = zel::window::windowService();
    // The short-circuit keeps isFocused from being called with a null window or without a service.
    return window && service && service->isFocused(window);
}
