#pragma once
// The text console: a scrolling, monospaced GtkWindow ("Zel Console") whose
// text view node code appends lines to, and which reports what the user types
// through three trigger callbacks: each character, each word once white space
// ends it, each line once a line break ends it. Only the end of the text can
// be edited. The functions may be called from any thread (GTK work runs on the
// main thread) and accept a null window, which is what ZelWindowText_make
// gives where no display is available.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ZelExport.h"
#include "type/ZelText.h"

typedef struct ZelWindowTextInternal *ZelWindowText;

// Called on the main thread with a text made for the call; retain it to keep it.
typedef void (*ZelWindowText_typedCallback)(ZelText text);

// A new console on screen, focused, registered with the heap (count 0; the
// last release closes it). Null without a display.
ZEL_EXPORT ZelWindowText ZelWindowText_make(void);
// The heap's deallocator: closes the window.
ZEL_EXPORT void ZelWindowText_destroy(void *window);
ZEL_EXPORT void ZelWindowText_enableTriggers(ZelWindowText window, ZelWindowText_typedCallback typedLine,
                                             ZelWindowText_typedCallback typedWord,
                                             ZelWindowText_typedCallback typedCharacter);
ZEL_EXPORT void ZelWindowText_disableTriggers(ZelWindowText window);
// Appends `text` and a line break and scrolls to the end. Returns at once: the
// text is copied and shown later on the main thread.
ZEL_EXPORT void ZelWindowText_appendLine(ZelWindowText window, ZelText text);

namespace zel::window {

// What a console shows, for tests and tools (any thread; waits for the main thread).
struct TextWindowState {
    std::string title;
    std::string text;             // the whole text of the view
    std::string menuBarLabels;    // the menu bar's top-level labels, "|"-separated
    int contentWidth = 0;         // the scrolling area under the menu bar
    int contentHeight = 0;
    bool monospace = false;
    bool editable = false;
    bool endVisible = false;      // the end of the text lies in the visible area
    bool cursorAtEnd = false;
    unsigned long xid = 0;        // the toplevel's X window
};
TextWindowState textWindowState(ZelWindowText window);

// Characters that end a line (line feed, vertical tab, form feed, carriage
// return, next line, line and paragraph separators) and those that end a word
// (those, the tab and every space separator).
bool isLineBreak(char32_t c);
bool isWordBreak(char32_t c);

// What typing `replacement` at the end of the text fires, in order, given the
// text's last line (the part after its last line break; the word and the line
// are taken from the text before the change). One character event per code
// point; a word event for each word break that ends a non-empty word; a line
// event for each line break that ends a non-empty line.
struct TypedEvent {
    enum Kind { Character, Word, Line } kind;
    std::string text;
    bool operator==(const TypedEvent &) const = default;
};
std::vector<TypedEvent> typedEvents(std::string_view lastLine, std::string_view replacement);

}  // namespace zel::window
