// The text console on a private X server: typing through XTEST (xdotool) fires
// the character, word and line triggers; edits before the end are refused;
// lines appended from any thread show at the end.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <glib.h>

#include "heap/ZelHeap.h"
#include "window/ProcessName.h"
#include "window/XvfbSession.h"
#include "window/TypedEventText.h"
#include "window/ZelWindowText.h"

namespace {

using zel::test::pumpUntil;
using zel::test::run;
using zel::window::TypedEvent;
using zel::window::textWindowState;

[[maybe_unused]] testing::Environment *const gXvfb = testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment);

// The triggers run on the main thread, where the tests read these.
std::vector<TypedEvent> gEvents;
int gUnretainedTexts = 0;
void record(TypedEvent::Kind kind, ZelText text)
{
    // The console hands each trigger a live heap text.
    if (zel::heap::referenceCount(text) < 1)
        ++gUnretainedTexts;
    gEvents.push_back({kind, text ? text : ""});
}
void typedLine(ZelText text) { record(TypedEvent::Line, text); }
void typedWord(ZelText text) { record(TypedEvent::Word, text); }
void typedCharacter(ZelText text) { record(TypedEvent::Character, text); }

using zel::test::C;
using zel::test::W;
using zel::test::L;
using zel::test::describe;

// Toolkit criticals (a call on a destroyed widget or buffer) count as failures.
void countCritical(const gchar *domain, GLogLevelFlags, const gchar *message, gpointer)
{
    ADD_FAILURE() << domain << ": " << message;
}

class TextConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        gEvents.clear();
        gUnretainedTexts = 0;
        for (const char *domain : {"Gtk", "Gdk", "GLib-GObject"})
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                              countCritical, nullptr);
        console = ZelWindowText_make();
        ASSERT_NE(console, nullptr);
        ZelRetain(console);
        ASSERT_TRUE(pumpUntil([&] { return run("xdotool search --onlyvisible --name '^Zel Console$'").size() > 0; }));
        ASSERT_TRUE(pumpUntil([&] { return textWindowState(console).contentHeight > 0; }));
        xid = textWindowState(console).xid;
        ZelWindowText_enableTriggers(console, typedLine, typedWord, typedCharacter);
    }
    void TearDown() override
    {
        if (console)
            ZelRelease(console);
        EXPECT_EQ(gUnretainedTexts, 0);
    }
    // Runs xdotool on the console (activated first) while the main loop turns,
    // so key events are handled as they come.
    void xdotool(const std::string &arguments)
    {
        std::string command = "xdotool windowactivate --sync " + std::to_string(xid) +
                              " >/dev/null 2>&1; xdotool " + arguments;
        std::atomic<bool> done{false};
        std::thread typing([&] {
            run(command);
            done = true;
        });
        pumpUntil([&] { return done.load(); }, 30);
        typing.join();
    }
    // Types `text` (line breaks with the Return key) and waits until the
    // console holds `expected`.
    bool typeUntil(const std::string &text, const std::string &expected)
    {
        std::string commands;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = std::min(text.find('\n', start), text.size());
            if (end > start)
                commands += " type --delay 15 -- '" + text.substr(start, end - start) + "'; xdotool";
            if (end < text.size())
                commands += " key Return; xdotool";
            start = end + 1;
        }
        xdotool(commands + " sleep 0");
        return pumpUntil([&] { return textWindowState(console).text == expected; });
    }
    ZelWindowText console = nullptr;
    unsigned long xid = 0;
};

TEST_F(TextConsoleTest, AppearsWithTitleApplicationMenuSizeAndAnEditableMonospacedView)
{
    zel::window::TextWindowState state = textWindowState(console);
    EXPECT_EQ(state.title, "Zel Console");
    EXPECT_EQ(state.menuBarLabels, zel::test::processName())
        << "the application menu, named after the process, and no window menus";
    EXPECT_EQ(state.contentWidth, 400);
    EXPECT_EQ(state.contentHeight, 600);
    EXPECT_TRUE(state.monospace);
    EXPECT_TRUE(state.editable);
    EXPECT_EQ(state.text, "");
    std::string active = run("xdotool getactivewindow");
    EXPECT_EQ(std::strtoul(active.c_str(), nullptr, 10), state.xid) << "the new console has the focus";
}

TEST_F(TextConsoleTest, TypingFiresCharacterWordAndLineTriggers)
{
    struct Step {
        const char *typed;
        std::vector<TypedEvent> expected;
    } steps[] = {
        {" ", {C(" ")}},                       // a space into an empty console
        {"\n", {C("\n"), L(" ")}},
        {"hi ", {C("h"), C("i"), C(" "), W("hi")}},
        {"there\n", {C("t"), C("h"), C("e"), C("r"), C("e"), C("\n"), W("there"), L("hi there")}},
        {"\n", {C("\n")}},                     // an empty line: the character only
    };
    std::string text;
    for (const Step &step : steps) {
        gEvents.clear();
        text += step.typed;
        ASSERT_TRUE(typeUntil(step.typed, text)) << "typing [" << step.typed << "] gave ["
                                                 << textWindowState(console).text << "]";
        EXPECT_EQ(gEvents, step.expected) << "typing [" << step.typed << "]: " << describe(gEvents);
    }
    ZelWindowText_disableTriggers(console);
    gEvents.clear();
    ASSERT_TRUE(typeUntil("no trigger\n", text + "no trigger\n"));
    EXPECT_TRUE(gEvents.empty()) << describe(gEvents);
}

TEST_F(TextConsoleTest, EditsBeforeTheEndAreRefused)
{
    std::string text = "ab\ncd";
    ASSERT_TRUE(typeUntil(text, text));
    const char *refused[] = {
        "Up x",          // the insertion point in an earlier line
        "ctrl+Home x",   // at the very start
        "Left x",        // one character before the end
        "BackSpace",     // deleting the last character
        "ctrl+a x",      // replacing a selection that starts before the end
    };
    for (const char *keys : refused) {
        gEvents.clear();
        // The z typed at the end afterwards shows that the keys were handled.
        xdotool(std::string("key --delay 15 ") + keys + " ctrl+End z");
        text += "z";
        EXPECT_TRUE(pumpUntil([&] { return textWindowState(console).text == text; }))
            << keys << ": [" << textWindowState(console).text << "]";
        EXPECT_EQ(gEvents, std::vector<TypedEvent>{C("z")}) << keys << ": " << describe(gEvents);
    }
}

TEST_F(TextConsoleTest, LinesAppendedFromAnotherThreadShowAtTheEndWithoutFiringTriggers)
{
    std::thread other([&] {
        ZelWindowText_appendLine(console, "hello");
        ZelWindowText_appendLine(console, "w\xc3\xb6rld");
        ZelWindowText_appendLine(console, nullptr);
        ZelWindowText_appendLine(console, "bad \xff byte");
    });
    other.join();
    std::string expected = "hello\nw\xc3\xb6rld\n\nbad \xef\xbf\xbd byte\n";
    ASSERT_TRUE(pumpUntil([&] { return textWindowState(console).text == expected; }))
        << textWindowState(console).text;
    EXPECT_TRUE(gEvents.empty()) << describe(gEvents);

    // Many more lines than fit: the end stays in view, and typing goes on there.
    std::thread many([&] {
        for (int i = 0; i < 150; ++i)
            ZelWindowText_appendLine(console, ("line " + std::to_string(i)).c_str());
    });
    many.join();
    for (int i = 0; i < 150; ++i)
        expected += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(pumpUntil([&] { return textWindowState(console).text == expected; }));
    EXPECT_TRUE(pumpUntil([&] { return textWindowState(console).endVisible; }));
    EXPECT_TRUE(textWindowState(console).cursorAtEnd);
    ASSERT_TRUE(typeUntil("ok ", expected + "ok "));
    EXPECT_EQ(gEvents, (std::vector<TypedEvent>{C("o"), C("k"), C(" "), W("ok")})) << describe(gEvents);
}

ZelWindowText gClosing = nullptr;
void closeOnSpace(ZelText text)
{
    typedCharacter(text);
    if (std::string(text) == " " && gClosing) {
        ZelRelease(gClosing);
        gClosing = nullptr;
    }
}

TEST_F(TextConsoleTest, ATriggerMayCloseTheConsoleWhileItsTypingIsReported)
{
    ZelWindowText_enableTriggers(console, typedLine, typedWord, closeOnSpace);
    gClosing = console;
    console = nullptr;  // the trigger releases it
    xdotool("type --delay 15 -- 'a '");
    EXPECT_TRUE(pumpUntil([] { return gClosing == nullptr; }));
    EXPECT_EQ(gEvents, (std::vector<TypedEvent>{C("a"), C(" ")})) << "no word once closed: " << describe(gEvents);
    EXPECT_TRUE(pumpUntil([] { return run("xdotool search --onlyvisible --name '^Zel Console$'").empty(); }));
}

TEST_F(TextConsoleTest, LinesStillQueuedWhenTheConsoleClosesAreDropped)
{
    for (int i = 0; i < 20; ++i)
        ZelWindowText_appendLine(console, "late");
    ZelRelease(console);  // closes it on this, the main, thread before the lines are shown
    console = nullptr;
    EXPECT_TRUE(pumpUntil([] { return run("xdotool search --onlyvisible --name '^Zel Console$'").empty(); }));
    zel::test::pumpFor(0.1);  // the queued lines run now, and must skip the closed console
}

// Runs `next` with the block at `address` (one just freed) ready to be the
// next allocation of `size` bytes: blocks of that size are taken until that
// one comes back, and it is freed again once an allocation right after
// freeing it gives it back; the others are freed after `next`. False when it
// never comes back (an allocator that keeps freed blocks back, as
// AddressSanitizer's does).
template <typename Next>
bool nextAllocationAt(const void *address, size_t size, Next next)
{
    std::vector<void *> taken;
    bool ready = false;
    while (!ready && taken.size() < 4096) {
        void *block = std::malloc(size);
        if (block == address) {
            std::free(block);
            block = std::malloc(size);
            if (block == address) {
                std::free(block);
                ready = true;
                continue;
            }
        }
        taken.push_back(block);
    }
    next();
    for (void *block : taken)
        std::free(block);
    return ready;
}

TEST_F(TextConsoleTest, ALineQueuedForAClosedConsoleDoesNotReachOneMadeAtItsAddress)
{
    ZelWindowText_appendLine(console, "meant for the closed console");
    ZelWindowText closed = console;
    const size_t size = malloc_usable_size(closed);
    ZelRelease(console);  // closed on this, the main, thread before the line runs
    console = nullptr;
    const bool reused = nextAllocationAt(closed, size, [&] { console = ZelWindowText_make(); });
    ASSERT_NE(console, nullptr);
    ZelRetain(console);
    if (!reused || console != closed)
        GTEST_SKIP() << "the new console did not land at the closed one's address (an allocator that keeps "
                        "freed blocks back, as AddressSanitizer's does); LiveSetTest covers the serials";
    ASSERT_TRUE(pumpUntil([&] { return textWindowState(console).contentHeight > 0; }));
    zel::test::pumpFor(0.1);  // the queued line runs now
    EXPECT_EQ(textWindowState(console).text, "");
    // Lines queued for the new console itself still arrive.
    ZelWindowText_appendLine(console, "mine");
    EXPECT_TRUE(pumpUntil([&] { return textWindowState(console).text == "mine\n"; })) << textWindowState(console).text;
}

}  // namespace
