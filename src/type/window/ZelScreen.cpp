/*
 * Converts ZelScreen values to and from JSON, summaries and strings, compares them, and matches
 * them against the platform's screens through the ScreenService the windowing layer installs.
 * ZelScreen_makeFromNSScreen describes one platform screen as a ZelScreen, and the list, primary
 * and key lookups all build their results with it. ZelScreen_getNSScreen goes the other way,
 * choosing by number or by name fragment. With no service installed, lookups give an empty list, a
 * screen of zeros with an empty name, or null. Each screen made here carries a newly made name
 * text, handled by ZelScreen_retain and _release.
 */
#include "type/window/ZelScreen.h"

#include <cstdlib>
#include <cstring>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/geometry/ZelJsonRead.h"
#include "type/window/ZelList_ZelScreen.h"
#include "type/window/ZelWindowPlatform.h"

namespace {

bool isEmpty(ZelText text) { return !text || !text[0]; }

}  // namespace

ZelScreen ZelScreen_makeFromJson(struct json_object *json)
{
    // Id −1 with the name set below means a JSON object holding neither id nor name reads back as
    // the default screen.
    ZelScreen screen{-1, nullptr, {0, 0}, 0, 0, 0, 0};
    // The name is always a new text.
    json_object *name = zel::json::member(json, "name");
    screen.name = name ? ZelText_makeFromJson(name) : ZelText_make("");
    if (json_object *id = zel::json::member(json, "id"))
        screen.id = ZelInteger_makeFromJson(id);
    if (json_object *topLeft = zel::json::member(json, "topLeft"))
        screen.topLeft = ZelPoint2d_makeFromJson(topLeft);
    // A table of the four integer members lets one loop read them; a missing key keeps its zero
    // default.
    const struct {
        const char *key;
        ZelInteger *field;
    } integers[] = {{"width", &screen.width},
                    {"height", &screen.height},
                    {"dpiHorizontal", &screen.dpiHorizontal},
                    {"dpiVertical", &screen.dpiVertical}};
    for (const auto &integer : integers)
        if (json_object *value = zel::json::member(json, integer.key))
            *integer.field = ZelInteger_makeFromJson(value);
    return screen;
}

struct json_object *ZelScreen_getJson(ZelScreen screen)
{
    json_object *json = json_object_new_object();
    json_object_object_add(json, "id", json_object_new_int64(screen.id));
    json_object_object_add(json, "name", ZelText_getJson(screen.name));
    json_object_object_add(json, "topLeft", ZelPoint2d_getJson(screen.topLeft));
    json_object_object_add(json, "width", json_object_new_int64(screen.width));
    json_object_object_add(json, "height", json_object_new_int64(screen.height));
    json_object_object_add(json, "dpiHorizontal", json_object_new_int64(screen.dpiHorizontal));
    json_object_object_add(json, "dpiVertical", json_object_new_int64(screen.dpiVertical));
    return json;
}

char *ZelScreen_getSummary(ZelScreen screen)
{
    // The id −1 cases are tested first; then a named numbered screen gets full details, and an
    // unnamed one, say id 2, gives "Screen #2".
    if (screen.id == -1 && isEmpty(screen.name))
        return ZelText_format("The default screen");
    if (screen.id == -1)
        return ZelText_format("The first screen whose name contains \"%s\"", screen.name);
    if (!isEmpty(screen.name))
        return ZelText_format("Screen \"%s\"<br>%lld x %lld points<br>%lld x %lld DPI", screen.name,
                              static_cast<long long>(screen.width), static_cast<long long>(screen.height),
                              static_cast<long long>(screen.dpiHorizontal), static_cast<long long>(screen.dpiVertical));
    return ZelText_format("Screen #%lld", static_cast<long long>(screen.id));
}

ZelScreen ZelScreen_makeFromString(const char *text) { return zel::json::makeFromString<ZelScreen_makeFromJson>(text); }

char *ZelScreen_getString(ZelScreen screen) { return zel::json::getString<ZelScreen_getJson>(screen); }
// The name is the only heap text in a screen, so it alone is retained or released.
void ZelScreen_retain(ZelScreen screen) { ZelRetainF(screen.name, "ZelScreen", 0, ""); }
void ZelScreen_release(ZelScreen screen) { ZelReleaseF(screen.name, "ZelScreen", 0, ""); }

uint64_t ZelScreen_areEqual(ZelScreen a, ZelScreen b)
{
    // Names compare through ZelText_areEqual rather than by pointer, and every other field must
    // match too.
    return a.id == b.id && ZelText_areEqual(a.name, b.name) && ZelPoint2d_areEqual(a.topLeft, b.topLeft) &&
           a.width == b.width && a.height == b.height && a.dpiHorizontal == b.dpiHorizontal &&
           a.dpiVertical == b.dpiVertical;
}

const char ZelScreen__moduleDetails[] =
    "{\"title\":\"Screen\",\"description\":\"Information about a display screen.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelInteger\",\"ZelPoint2d\",\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelScreen)

// Lookups against the platform's screens.

ZelScreen ZelScreen_makeFromNSScreen(const void *platformScreen)
{
    // No screen (or one the platform does not know) describes as all zero.
    zel::window::ScreenDescription description;
    zel::window::ScreenService *service = zel::window::screenService();
    // describe is asked only for a non-null screen when a service exists; if it fails, the partly
    // filled description is reset to zeros.
    if (platformScreen && service && !service->describe(platformScreen, description))
        description = {};
    // Every field is assigned below, so no initialiser is needed.
    ZelScreen screen;
    screen.id = description.deviceId;
    screen.name = ZelText_make(description.deviceName.c_str());
    // The origin narrows from double to float, and sizes and DPI truncate toward zero: a width of
    // 1439.6 points becomes 1439.
    screen.topLeft = {static_cast<float>(description.originX), static_cast<float>(description.originY)};
    screen.width = static_cast<ZelInteger>(description.width);
    screen.height = static_cast<ZelInteger>(description.height);
    screen.dpiHorizontal = static_cast<ZelInteger>(description.dpiHorizontal);
    screen.dpiVertical = static_cast<ZelInteger>(description.dpiVertical);
    return screen;
}

ZelList_ZelScreen ZelScreen_getList(void)
{
    // The list is made before the service check, so callers always get a list, empty when there is
    // no service.
    ZelList_ZelScreen list = ZelListCreate_ZelScreen();
    if (zel::window::ScreenService *service = zel::window::screenService())
        for (zel::window::PlatformScreen screen : service->screens())
            ZelListAppendValue_ZelScreen(list, ZelScreen_makeFromNSScreen(screen));
    return list;
}

ZelScreen ZelScreen_getPrimary(void)
{
    zel::window::ScreenService *service = zel::window::screenService();
    if (!service) {
        ZEL_LOG("No screen service; no primary screen.");
        return ZelScreen_makeFromNSScreen(nullptr);
    }
    std::vector<zel::window::PlatformScreen> screens = service->screens();
    // The platform lists the primary screen first, so the front element is taken; an empty list
    // gives the zero screen.
    return ZelScreen_makeFromNSScreen(screens.empty() ? nullptr : screens.front());
}

ZelScreen ZelScreen_getKey(void)
{
    zel::window::ScreenService *service = zel::window::screenService();
    if (!service) {
        ZEL_LOG("No screen service; no key screen.");
        return ZelScreen_makeFromNSScreen(nullptr);
    }
    // A null key screen from the service also yields the zero screen.
    return ZelScreen_makeFromNSScreen(service->keyScreen());
}

const void *ZelScreen_getNSScreen(ZelScreen screen)
{
    // The default screen maps to null, the same case the summary calls "The default screen".
    if (screen.id == -1 && isEmpty(screen.name))
        return nullptr;  // the caller uses its default
    zel::window::ScreenService *service = zel::window::screenService();
    if (!service)
        return nullptr;
    for (zel::window::PlatformScreen candidate : service->screens()) {
        zel::window::ScreenDescription description;
        // Screens the service cannot describe are skipped, not matched.
        if (!service->describe(candidate, description))
            continue;
        // With id −1 the name matches as a substring, so "Wide" matches "Wide Monitor 27";
        // otherwise only the number counts. The first match in platform order wins.
        if (screen.id == -1 ? std::strstr(description.deviceName.c_str(), screen.name) != nullptr
                            : description.deviceId == screen.id)
            return candidate;
    }
    return nullptr;
}

const char ZelScreenCommon__moduleDetails[] =
    "{\"title\":\"ZelScreenCommon\",\"dependencies\":[\"ZelScreen\",\"ZelList_ZelScreen\",\"IOKit.framework\","
    "\"AppKit.framework\"]}";
