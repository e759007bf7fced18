/*
 * Tests the screen, window-property and window-reference values: their JSON and summary forms,
 * equality, and how lists hold the texts inside them. Names and titles are registered heap texts.
 * Retaining and then releasing a value made with count 0 frees it, and the tests read a reference
 * count of -1 as freed. Platform queries go through the window and screen services. Fake services
 * give fixed answers, and each test sets the service back to null at its end, so later tests run
 * with no platform.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Type2Support.h"
#include "heap/ZelHeap.h"
#include "type/window/ZelList_ZelScreen.h"
#include "type/window/ZelList_ZelWindowProperty.h"
#include "type/window/ZelScreen.h"
#include "type/window/ZelWindowPlatform.h"
#include "type/window/ZelWindowProperty.h"
#include "type/window/ZelWindowReference.h"

using type2::take;

namespace {

ZelScreen screen(ZelInteger id, const char *name, ZelInteger dpiHorizontal = 72)
{
    // Each screen sits at the origin, 1920 by 1080, with vertical DPI 72. A given name becomes a
    // fresh registered text, so each screen made here must later pass through drop.
    return {id, name ? ZelText_make(name) : nullptr, {0, 0}, 1920, 1080, dpiHorizontal, 72};
}

void drop(ZelScreen s)
{
    // Retaining then releasing frees the screen's name when nothing else holds it.
    ZelScreen_retain(s);
    ZelScreen_release(s);
}

TEST(Screen, JsonSummaryAndEquality)
{
    // "{}" reads as the default screen: id -1, an empty name rather than null, and zero sizes.
    ZelScreen fallback = ZelScreen_makeFromString("{}");
    EXPECT_EQ(fallback.id, -1);
    ASSERT_NE(fallback.name, nullptr);
    EXPECT_STREQ(fallback.name, "");
    EXPECT_EQ(fallback.width, 0);
    EXPECT_EQ(take(ZelScreen_getSummary(fallback)), "The default screen");
    drop(fallback);

    const struct {
        ZelScreen screen;
        const char *summary;
    } cases[] = {
        {screen(-1, "LCD"), "The first screen whose name contains \"LCD\""},
        {screen(2, ""), "Screen #2"},
        {screen(2, nullptr), "Screen #2"},
        {screen(-1, nullptr), "The default screen"},
        {{1, ZelText_make("Built-in"), {0, 0}, 1440, 900, 110, 111},
         "Screen \"Built-in\"<br>1440 x 900 points<br>110 x 111 DPI"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take(ZelScreen_getSummary(c.screen)), c.summary);
        drop(c.screen);
    }

    ZelScreen a = {3, ZelText_make("Dell"), {-1920, 0.5f}, 1920, 1200, 96, 96};
    // topLeft is printed with six decimals. -1920 and 0.5 are exact floats, so reading the text
    // back gives an equal screen.
    const std::string text = take(ZelScreen_getString(a));
    EXPECT_EQ(text,
              "{\"id\":3,\"name\":\"Dell\",\"topLeft\":{\"x\":-1920.000000,\"y\":0.500000},\"width\":1920,"
              "\"height\":1200,\"dpiHorizontal\":96,\"dpiVertical\":96}");
    ZelScreen b = ZelScreen_makeFromString(text.c_str());
    EXPECT_TRUE(ZelScreen_areEqual(a, b));
    // areEqual compares the DPI and the float topLeft, so changing either one breaks equality.
    b.dpiHorizontal = 97;
    EXPECT_FALSE(ZelScreen_areEqual(a, b));
    b.dpiHorizontal = 96;
    b.topLeft.y = 0.6f;
    EXPECT_FALSE(ZelScreen_areEqual(a, b));
    drop(a);
    drop(b);
}

TEST(ScreenList, HoldsTheNames)
{
    ZelScreen s = screen(1, "Panel");
    ZelList_ZelScreen list = ZelListCreate_ZelScreen();
    // Appending gives the list its own reference to the name. screen() made the name with count 0,
    // so the count is now 1.
    ZelListAppendValue_ZelScreen(list, s);
    EXPECT_EQ(zel::heap::referenceCount(s.name), 1);
    ZelList_ZelScreen_retain(list);
    // The list's reference is the name's only one, so releasing the list frees the name.
    ZelList_ZelScreen_release(list);  // the list goes, and the name with it
    EXPECT_EQ(zel::heap::referenceCount(s.name), -1);
}

TEST(WindowProperty, ReadingRulesFormsAndSummaries)
{
    const struct {
        const char *text;
        int32_t type;
        const char *json;
        const char *summary;
    } cases[] = {
        {"{\"title\":\"x\",\"width\":3}", ZelWindowPropertyType_Title, "{\"title\":\"x\"}",
         "Change Window Title: \"x\""},
        {"{\"width\":640}", ZelWindowPropertyType_Size, "{\"width\":640,\"height\":0}", "Change Window Size: (640, 0)"},
        {"{\"height\":5,\"left\":10,\"top\":-20}", ZelWindowPropertyType_Position, "{\"left\":10,\"top\":-20}",
         "Change Window Position: (10, -20)"},
        {"{\"aspectRatioReset\":false}", ZelWindowPropertyType_AspectRatioReset, "{\"aspectRatioReset\":true}",
         "Reset Window Aspect Ratio"},
        {"{\"fullScreen\":true}", ZelWindowPropertyType_FullScreen,
         "{\"fullScreen\":true,\"screen\":{\"id\":0,\"name\":\"\",\"topLeft\":{\"x\":0.000000,\"y\":0.000000},"
         "\"width\":0,\"height\":0,\"dpiHorizontal\":0,\"dpiVertical\":0}}",
         "Change to Fullscreen<br>Screen #0"},
        {"{\"fullScreen\":true,\"screen\":{\"name\":\"LCD\"}}", ZelWindowPropertyType_FullScreen, nullptr,
         "Change to Fullscreen<br>The first screen whose name contains \"LCD\""},
        {"{\"fullScreen\":false}", ZelWindowPropertyType_FullScreen, nullptr, "Change to Windowed"},
        {"{\"aspectRatio\":1.5}", ZelWindowPropertyType_AspectRatio, "{\"aspectRatio\":1.500000}",
         "Change Window Aspect Ratio: 1.5"},
        {"{\"resizable\":false}", ZelWindowPropertyType_Resizable, "{\"resizable\":false}", "Disable Window Resizing"},
        {"{\"resizable\":true}", ZelWindowPropertyType_Resizable, "{\"resizable\":true}", "Enable Window Resizing"},
        {"{\"cursor\":\"crosshair\"}", ZelWindowPropertyType_Cursor, nullptr, nullptr},
        {"{\"other\":1}", ZelWindowPropertyType_None, "{}", "(unknown window property)"},
        {"[]", ZelWindowPropertyType_None, "{}", "(unknown window property)"},
        {"not json", ZelWindowPropertyType_None, "{}", "(unknown window property)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ZelWindowProperty p = ZelWindowProperty_makeFromString(c.text);
        EXPECT_EQ(p.type, c.type);
        const std::string json = take(ZelWindowProperty_getString(p));
        // A null json or summary in a case skips that comparison.
        if (c.json) {
            EXPECT_EQ(json, c.json);
        }
        if (c.summary) {
            EXPECT_EQ(take(ZelWindowProperty_getSummary(p)), c.summary);
        }
        // The printed form reads back as the same property.
        ZelWindowProperty again = ZelWindowProperty_makeFromString(json.c_str());
        EXPECT_EQ(take(ZelWindowProperty_getString(again)), json);
        for (ZelWindowProperty held : {p, again}) {
            ZelWindowProperty_retain(held);
            ZelWindowProperty_release(held);
        }
    }
}

TEST(WindowProperty, CursorUsesTheCursorForms)
{
    // The cursor property takes its summary and JSON from the ZelCursor functions, so the expected
    // text is built from those functions rather than written out.
    ZelWindowProperty p = ZelWindowProperty_makeFromString("{\"cursor\":\"crosshair\"}");
    EXPECT_EQ(p.cursor, ZelCursor_Crosshair);
    char *cursorSummary = ZelCursor_getSummary(ZelCursor_Crosshair);
    EXPECT_EQ(take(ZelWindowProperty_getSummary(p)), "Change mouse cursor to " + take(cursorSummary));
    char *cursorJson = ZelCursor_getString(ZelCursor_Crosshair);
    EXPECT_EQ(take(ZelWindowProperty_getString(p)), "{\"cursor\":" + take(cursorJson) + "}");
}

TEST(WindowPropertyList, HoldsTitleAndScreenName)
{
    ZelWindowProperty p = ZelWindowProperty_makeFromString("{\"fullScreen\":true,\"screen\":{\"name\":\"LCD\"}}");
    // The title is set after reading, so the property holds two texts. A count of 1 on p's own
    // pointers after appending shows the list holds these same texts rather than copies.
    p.title = ZelText_make("kept");
    ZelList_ZelWindowProperty list = ZelListCreate_ZelWindowProperty();
    ZelListAppendValue_ZelWindowProperty(list, p);
    EXPECT_EQ(zel::heap::referenceCount(p.title), 1);
    EXPECT_EQ(zel::heap::referenceCount(p.screen.name), 1);
    type2::dispose(list);
    EXPECT_EQ(zel::heap::referenceCount(p.title), -1);
    EXPECT_EQ(zel::heap::referenceCount(p.screen.name), -1);
}

// A stand-in for the windowing layer.
void destroyFakeWindow(void *window) { delete static_cast<int *>(window); }

// windowKind reports destroyFakeWindow's kind, so a pointer registered with that destructor is
// recognised as a window. Content size is fixed at 1600 by 1000 with scale 2, and every window
// counts as focused.
struct FakeWindows : zel::window::WindowService {
    zel::heap::Kind windowKind() override { return zel::heap::kindOf(destroyFakeWindow); }
    void contentSize(const void *, int64_t &width, int64_t &height, float &scale) override
    {
        width = 1600;
        height = 1000;
        scale = 2;
    }
    bool isFocused(const void *) override { return true; }
};

// The addresses of first and second act as the platform's screen handles, and second is the key
// screen. The first screen has fractional width and DPI to show truncation. describe returns false
// for any other handle.
struct FakeScreens : zel::window::ScreenService {
    int first = 1, second = 2;
    std::vector<zel::window::PlatformScreen> screens() override { return {&first, &second}; }
    zel::window::PlatformScreen keyScreen() override { return &second; }
    bool describe(zel::window::PlatformScreen screen, zel::window::ScreenDescription &d) override
    {
        if (screen == &first)
            d = {69732800, "Color LCD", 0, 0, 1440.9, 900, 254.7, 254};
        else if (screen == &second)
            d = {5, "DELL U2720Q", 1440, -200, 2560, 1440, 163, 163};
        else
            return false;
        return true;
    }
};

TEST(WindowReference, AcceptsOnlyLiveWindowsFromText)
{
    EXPECT_EQ(take(ZelWindowReference_getSummary(nullptr)), "(no window)");
    // Neither a bare number nor a quoted one names a window here.
    EXPECT_EQ(ZelWindowReference_makeFromString("0"), nullptr);
    EXPECT_EQ(ZelWindowReference_makeFromString("\"12\""), nullptr);

    int *window = new int(7);
    // Registering with destroyFakeWindow gives the int the window kind. The retain keeps it alive
    // until the release below. Its text form is the pointer written as a decimal integer.
    ZelRegisterF(window, destroyFakeWindow, __FILE__, __LINE__, __func__, "window");
    ZelWindowReference_retain(ZelWindowReference_make(window));
    const std::string text = take(ZelWindowReference_getString(window));
    EXPECT_EQ(text, std::to_string(reinterpret_cast<intptr_t>(window)));
    EXPECT_EQ(take(ZelWindowReference_getSummary(window)).rfind("window ID 0x", 0), 0u);

    // Without the windowing layer nothing is a window.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZelWindowReference_makeFromString(text.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("using no window"), std::string::npos);

    FakeWindows windows;
    zel::window::setWindowService(&windows);
    // With the service set, the same number is accepted and gives back the same pointer.
    EXPECT_EQ(ZelWindowReference_makeFromString(text.c_str()), window);
    // Other numbers, and pointers of other kinds, are refused.
    ZelText notAWindow = ZelText_make("text");
    // An address 8 bytes further on, small and negative numbers, and a live registered text are
    // each refused with the same message.
    for (const std::string &other : {std::to_string(reinterpret_cast<intptr_t>(window) + 8), std::string("1"),
                                     std::string("-4096"), std::to_string(reinterpret_cast<intptr_t>(notAWindow))}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZelWindowReference_makeFromString(other.c_str()), nullptr) << other;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a live window"), std::string::npos) << other;
    }
    type2::dispose(notAWindow);

    ZelInteger width = 0, height = 0;
    float scale = 0;
    // The content size comes from the service, and the aspect ratio is 1600 / 1000 = 1.6. A null
    // window gives zeros and counts as not focused.
    ZelWindowReference_getContentSize(window, &width, &height, &scale);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(ZelWindowReference_getAspectRatio(window), 1.6);
    EXPECT_TRUE(ZelWindowReference_isFocused(window));
    ZelWindowReference_getContentSize(nullptr, &width, &height, &scale);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(scale, 0);
    EXPECT_FALSE(ZelWindowReference_isFocused(nullptr));

    // Once the window is gone its number is refused again.
    ZelWindowReference_release(window);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZelWindowReference_makeFromString(text.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    zel::window::setWindowService(nullptr);
}

TEST(ScreenLookups, GoThroughTheScreenService)
{
    // No service: no screens.
    ZelList_ZelScreen none = ZelScreen_getList();
    // With no screen service, the list is empty and a name lookup gives null.
    EXPECT_EQ(ZelListGetCount_ZelScreen(none), 0u);
    type2::dispose(none);
    ZelScreen named = screen(-1, "LCD");
    EXPECT_EQ(ZelScreen_getNSScreen(named), nullptr);

    FakeScreens platform;
    zel::window::setScreenService(&platform);
    ZelList_ZelScreen list = ZelScreen_getList();
    ASSERT_EQ(ZelListGetCount_ZelScreen(list), 2u);
    // Index 1 gives the service's first screen. Width 1440.9 and DPI 254.7 are truncated to 1440
    // and 254.
    const ZelScreen first = ZelListGetValue_ZelScreen(list, 1);
    EXPECT_EQ(first.id, 69732800);
    EXPECT_STREQ(first.name, "Color LCD");
    EXPECT_EQ(first.width, 1440);  // truncated toward zero
    EXPECT_EQ(first.dpiHorizontal, 254);
    type2::dispose(list);

    // The primary screen is the service's first screen. The key screen is its keyScreen, with id 5
    // and top -200.
    ZelScreen primary = ZelScreen_getPrimary(), key = ZelScreen_getKey();
    EXPECT_EQ(primary.id, 69732800);
    EXPECT_EQ(key.id, 5);
    EXPECT_EQ(key.topLeft.y, -200);
    drop(primary);
    drop(key);

    EXPECT_EQ(ZelScreen_getNSScreen(named), &platform.first);  // the name is contained
    const struct {
        ZelScreen screen;
        const void *expected;
    } cases[] = {
        {screen(-1, "U27"), &platform.second},
        {screen(-1, "lcd"), nullptr},  // case-sensitive
        {screen(-1, ""), nullptr},     // the default screen: the caller decides
        {screen(5, "ignored"), &platform.second},
        {screen(6, "Color LCD"), nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZelScreen_getNSScreen(c.screen), c.expected) << c.screen.id << " " << c.screen.name;
        drop(c.screen);
    }
    drop(named);
    // Setting the service back to null leaves later tests with no screens.
    zel::window::setScreenService(nullptr);
}

}  // namespace
