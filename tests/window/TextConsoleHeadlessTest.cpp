// The console's typing rules, and the console functions without a display.
#include <gtest/gtest.h>

#include <thread>

#include "platform/RunLoop.h"
#include "type/ZelText.h"
#include "window/ZelWindowApplication.h"
#include "window/TypedEventText.h"
#include "window/ZelWindowText.h"

namespace {

using zel::window::TypedEvent;
using zel::window::typedEvents;

using zel::test::C;
using zel::test::W;
using zel::test::L;
using zel::test::describe;

TEST(TextConsoleTyping, CharactersWordsAndLinesFollowTheTextBeforeTheChange)
{
    struct Case {
        const char *lastLine;
        const char *typed;
        std::vector<TypedEvent> expected;
    } cases[] = {
        {"", " ", {C(" ")}},                                    // a space into an empty console
        {"", "h", {C("h")}},
        {"hi", " ", {C(" "), W("hi")}},
        {"hi ", " ", {C(" ")}},                                 // no word after a trailing space
        {"two words", "\n", {C("\n"), W("words"), L("two words")}},
        {"", "\n", {C("\n")}},                                  // an empty line fires no line
        {" ", "\n", {C("\n"), L(" ")}},                         // a blank line is a line without a word
        {"a\tb", "\t", {C("\t"), W("b")}},
        {"a b", "\r", {C("\r"), W("b"), L("a b")}},
        {"mot", "\u00a0", {C("\u00a0"), W("mot")}},             // no-break space separates words
        {"un deux", "\u2028", {C("\u2028"), W("deux"), L("un deux")}},
        {"déjà vu", " ", {C(" "), W("vu")}},
        {"ça", " ", {C(" "), W("ça")}},
        // Several characters at once: word and line stay those of the text before.
        {"ab", "c d\n", {C("c"), C(" "), W("ab"), C("d"), C("\n"), W("ab"), L("ab")}},
        // One event per code point, never a part of one.
        {"x", "é€😀", {C("é"), C("€"), C("😀")}},
    };
    for (const Case &c : cases) {
        std::vector<TypedEvent> events = typedEvents(c.lastLine, c.typed);
        EXPECT_EQ(events, c.expected) << "line [" << c.lastLine << "] typed [" << c.typed << "]: "
                                      << describe(events);
    }
}

TEST(TextConsoleTyping, IllFormedBytesReadAsOneReplacementCharacterEach)
{
    std::vector<TypedEvent> events = typedEvents("a\xff", "\xfe ");
    EXPECT_EQ(events, (std::vector<TypedEvent>{C("\ufffd"), C(" "), W("a\xff")})) << describe(events);
}

TEST(TextConsoleHeadless, WithoutADisplayEveryFunctionIsASafeNoOp)
{
    unsetenv("DISPLAY");
    zel::platform::markMainThread();
    ZelWindowText window = ZelWindowText_make();
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(zel::window::applicationHasDisplay());
    auto fired = +[](ZelText) { ADD_FAILURE() << "a trigger fired without a window"; };
    ZelWindowText_enableTriggers(nullptr, fired, fired, fired);
    ZelWindowText_appendLine(nullptr, "a line");
    ZelWindowText_appendLine(nullptr, nullptr);
    std::thread other([] { ZelWindowText_appendLine(nullptr, "from another thread"); });
    other.join();
    ZelWindowText_disableTriggers(nullptr);
    ZelWindowText_destroy(nullptr);
    zel::platform::runLoopRunFor(0.02);
}

}  // namespace
