// The text console on GTK 3: a GtkWindow with the application's menu bar over a
// scrolled, monospaced GtkTextView. The text buffer's insert and delete
// signals are filtered before they apply, so that the user can only add text at
// the end; each insertion the user makes is reported through the triggers.
#include "window/ZelWindowText.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "platform/RunLoop.h"
#include "window/LiveSet.h"
#include "window/ZelWindowApplication.h"

namespace {

constexpr int kContentWidth = 400;
constexpr int kContentHeight = 600;

}  // namespace

struct ZelWindowTextInternal {
    // Main thread only.
    GtkWidget *window = nullptr;
    GtkWidget *menuBar = nullptr;
    GtkWidget *scrollView = nullptr;
    GtkWidget *textView = nullptr;
    GtkTextBuffer *buffer = nullptr;
    GtkTextMark *endMark = nullptr;
    GtkAccelGroup *accelGroup = nullptr;
    bool appending = false;  // our own insertion: neither filtered nor reported
    guint scrollIdle = 0;    // the scroll to the end once the new lines are laid out
    bool reporting = false;  // inside the trigger callbacks of a change

    bool triggersEnabled = false;
    ZelWindowText_typedCallback typedLine = nullptr;
    ZelWindowText_typedCallback typedWord = nullptr;
    ZelWindowText_typedCallback typedCharacter = nullptr;
};

namespace zel::window {

namespace {

// Consoles alive, so that lines queued for the main thread skip closed ones
// (and ones made since at a closed one's address).
LiveSet<ZelWindowText> &liveConsoles()
{
    static auto *consoles = new LiveSet<ZelWindowText>;
    return *consoles;
}

bool isLive(ZelWindowText window) { return liveConsoles().contains(window); }

int charCount(GtkTextBuffer *buffer) { return gtk_text_buffer_get_char_count(buffer); }

// The text after the buffer's last line break.
std::string lastLine(GtkTextBuffer *buffer)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    start = end;
    auto lineBreak = [](gunichar c, gpointer) -> gboolean { return isLineBreak(c); };
    if (gtk_text_iter_backward_find_char(&start, lineBreak, nullptr, nullptr))
        gtk_text_iter_forward_char(&start);
    char *text = gtk_text_iter_get_text(&start, &end);
    std::string line = text;
    g_free(text);
    return line;
}

void fire(ZelWindowText_typedCallback callback, const std::string &text)
{
    if (!callback)
        return;
    ZelText value = ZelText_make(text.c_str());
    ZelRetain(value);
    callback(value);
    ZelRelease(value);
}

// Before an insertion applies: only at the end, and reported when it is the user's.
void onInsertText(GtkTextBuffer *buffer, GtkTextIter *location, gchar *text, gint length, gpointer data)
{
    auto *window = static_cast<ZelWindowText>(data);
    if (window->appending)
        return;
    if (gtk_text_iter_get_offset(location) != charCount(buffer)) {
        g_signal_stop_emission_by_name(buffer, "insert-text");
        return;
    }
    if (!window->triggersEnabled || length <= 0)
        return;
    std::string_view replacement(text, static_cast<size_t>(length));
    window->reporting = true;
    for (const TypedEvent &event : typedEvents(lastLine(buffer), replacement)) {
        // A callback may have disabled the triggers, or closed the console.
        if (!isLive(window) || !window->triggersEnabled)
            break;
        switch (event.kind) {
        case TypedEvent::Character: fire(window->typedCharacter, event.text); break;
        case TypedEvent::Word: fire(window->typedWord, event.text); break;
        case TypedEvent::Line: fire(window->typedLine, event.text); break;
        }
    }
    window->reporting = false;
}

// A deletion starts before the end unless it is empty, so the user cannot
// delete; our own code never deletes.
void onDeleteRange(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *, gpointer data)
{
    auto *window = static_cast<ZelWindowText>(data);
    if (!window->appending && gtk_text_iter_get_offset(start) != charCount(buffer))
        g_signal_stop_emission_by_name(buffer, "delete-range");
}

// The console has no close button; a close request from the window manager is refused.
gboolean onDelete(GtkWidget *, GdkEvent *, gpointer) { return TRUE; }

ZelWindowText makeOnMain()
{
    ZelWindowApplication_init();
    if (!applicationHasDisplay())
        return nullptr;
    auto *window = new ZelWindowTextInternal;

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *gtkWindow = GTK_WINDOW(window->window);
    gtk_window_set_title(gtkWindow, "Zel Console");
    gtk_window_set_deletable(gtkWindow, FALSE);
    window->accelGroup = gtk_accel_group_new();
    gtk_window_add_accel_group(gtkWindow, window->accelGroup);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Only the application menu: a console contributes no menus of its own.
    window->menuBar = gtk_menu_bar_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(window->menuBar), makeApplicationMenuItem(window->accelGroup));
    gtk_box_pack_start(GTK_BOX(box), window->menuBar, FALSE, FALSE, 0);

    // A vertical scroll bar that stays visible; lines wrap to the width.
    window->scrollView = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow *scrolled = GTK_SCROLLED_WINDOW(window->scrollView);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
    gtk_box_pack_start(GTK_BOX(box), window->scrollView, TRUE, TRUE, 0);

    window->textView = gtk_text_view_new();
    GtkTextView *textView = GTK_TEXT_VIEW(window->textView);
    gtk_text_view_set_monospace(textView, TRUE);
    gtk_text_view_set_editable(textView, TRUE);
    gtk_text_view_set_wrap_mode(textView, GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(window->scrollView), window->textView);
    window->buffer = gtk_text_view_get_buffer(textView);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(window->buffer, &end);
    window->endMark = gtk_text_buffer_create_mark(window->buffer, nullptr, &end, FALSE);
    g_signal_connect(window->buffer, "insert-text", G_CALLBACK(onInsertText), window);
    g_signal_connect(window->buffer, "delete-range", G_CALLBACK(onDeleteRange), window);

    gtk_container_add(GTK_CONTAINER(window->window), box);
    g_signal_connect(window->window, "delete-event", G_CALLBACK(onDelete), window);
    gtk_widget_show_all(box);
    // 400 x 600 of content under the menu bar.
    int menuBarHeight = 0;
    gtk_widget_get_preferred_height(window->menuBar, nullptr, &menuBarHeight);
    gtk_window_set_default_size(gtkWindow, kContentWidth, kContentHeight + menuBarHeight);
    gtk_widget_grab_focus(window->textView);
    gtk_widget_show(window->window);
    gtk_window_present(gtkWindow);

    liveConsoles().add(window);
    ZelRegisterF(window, ZelWindowText_destroy, __FILE__, __LINE__, __func__, "ZelWindowText");
    return window;
}

void finishDestroy(ZelWindowText window)
{
    gtk_widget_destroy(window->window);
    g_object_unref(window->accelGroup);
    delete window;
}

void destroyOnMain(ZelWindowText window)
{
    liveConsoles().remove(window);
    if (window->scrollIdle)
        g_source_remove(window->scrollIdle);
    g_signal_handlers_disconnect_by_data(window->buffer, window);
    if (window->reporting) {
        // Closed by a trigger: the text view is still handling the change
        // and uses its buffer afterwards, so the widgets go once it is done.
        gtk_widget_hide(window->window);
        g_idle_add(
            [](gpointer data) -> gboolean {
                finishDestroy(static_cast<ZelWindowText>(data));
                return G_SOURCE_REMOVE;
            },
            window);
        return;
    }
    finishDestroy(window);
}

gboolean scrollToEnd(gpointer data)
{
    auto *window = static_cast<ZelWindowText>(data);
    window->scrollIdle = 0;
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(window->textView), window->endMark);
    return G_SOURCE_REMOVE;
}

void appendOnMain(ZelWindowText window, const std::string &line)
{
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(window->buffer, &end);
    window->appending = true;
    gtk_text_buffer_insert(window->buffer, &end, line.data(), static_cast<gint>(line.size()));
    gtk_text_buffer_insert(window->buffer, &end, "\n", 1);
    window->appending = false;
    gtk_text_buffer_move_mark(window->buffer, window->endMark, &end);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(window->textView), window->endMark);
    // New lines count as empty until the view has laid them out in its own
    // idle work, which can leave the scroll short of the end: scroll again
    // once that work is over (a lower priority).
    if (!window->scrollIdle)
        window->scrollIdle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, scrollToEnd, window, nullptr);
}

// What g_utf8_get_char_validated gives for an ill-formed or cut sequence.
bool isIllFormed(gunichar c) { return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2); }

void appendUtf8(std::string &out, char32_t c)
{
    char bytes[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), bytes);
    out.append(bytes, static_cast<size_t>(n));
}

}  // namespace

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWordBreak(char32_t c)
{
    return isLineBreak(c) || c == 0x09 || g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_SPACE_SEPARATOR;
}

std::vector<TypedEvent> typedEvents(std::string_view lastLine, std::string_view replacement)
{
    // The word is what follows the last word break of the line.
    size_t wordStart = 0;
    for (const char *p = lastLine.data(), *end = p + lastLine.size(); p < end;) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char *next = isIllFormed(c) ? p + 1 : g_utf8_next_char(p);
        if (!isIllFormed(c) && isWordBreak(c))
            wordStart = static_cast<size_t>(next - lastLine.data());
        p = next;
    }
    std::string_view word = lastLine.substr(wordStart);

    std::vector<TypedEvent> events;
    for (const char *p = replacement.data(), *end = p + replacement.size(); p < end;) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (isIllFormed(c)) {
            // Not UTF-8 (the toolkit never inserts such text): one replacement character.
            c = 0xFFFD;
            ++p;
        } else {
            p = g_utf8_next_char(p);
        }
        std::string character;
        appendUtf8(character, c);
        events.push_back({TypedEvent::Character, character});
        if (isWordBreak(c) && !word.empty())
            events.push_back({TypedEvent::Word, std::string(word)});
        if (isLineBreak(c) && !lastLine.empty())
            events.push_back({TypedEvent::Line, std::string(lastLine)});
    }
    return events;
}

TextWindowState textWindowState(ZelWindowText window)
{
    TextWindowState state;
    if (!window)
        return state;
    runOnMainSync([&] {
        if (!isLive(window))
            return;
        const char *title = gtk_window_get_title(GTK_WINDOW(window->window));
        state.title = title ? title : "";
        GtkTextIter start, end, cursor;
        gtk_text_buffer_get_bounds(window->buffer, &start, &end);
        char *text = gtk_text_buffer_get_text(window->buffer, &start, &end, TRUE);
        state.text = text;
        g_free(text);
        GList *items = gtk_container_get_children(GTK_CONTAINER(window->menuBar));
        for (GList *item = items; item; item = item->next) {
            if (!state.menuBarLabels.empty())
                state.menuBarLabels += "|";
            const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
            state.menuBarLabels += label ? label : "";
        }
        g_list_free(items);
        GtkAllocation allocation;
        gtk_widget_get_allocation(window->scrollView, &allocation);
        state.contentWidth = allocation.width;
        state.contentHeight = allocation.height;
        GtkTextView *textView = GTK_TEXT_VIEW(window->textView);
        state.monospace = gtk_text_view_get_monospace(textView);
        state.editable = gtk_text_view_get_editable(textView);
        GdkRectangle visible, location;
        gtk_text_view_get_visible_rect(textView, &visible);
        gtk_text_view_get_iter_location(textView, &end, &location);
        state.endVisible = location.y >= visible.y && location.y + location.height <= visible.y + visible.height;
        gtk_text_buffer_get_iter_at_mark(window->buffer, &cursor, gtk_text_buffer_get_insert(window->buffer));
        state.cursorAtEnd = gtk_text_iter_is_end(&cursor);
        if (GdkWindow *toplevel = gtk_widget_get_window(window->window))
            state.xid = gdk_x11_window_get_xid(toplevel);
    });
    return state;
}

}  // namespace zel::window

using namespace zel::window;

ZelWindowText ZelWindowText_make(void)
{
    ZelWindowText window = nullptr;
    runOnMainSync([&] { window = makeOnMain(); });
    return window;
}

void ZelWindowText_destroy(void *pointer)
{
    auto *window = static_cast<ZelWindowText>(pointer);
    if (window)
        runOnMainSync([&] { destroyOnMain(window); });
}

void ZelWindowText_enableTriggers(ZelWindowText window, ZelWindowText_typedCallback typedLine,
                                  ZelWindowText_typedCallback typedWord, ZelWindowText_typedCallback typedCharacter)
{
    if (!window)
        return;
    runOnMainSync([&] {
        window->typedLine = typedLine;
        window->typedWord = typedWord;
        window->typedCharacter = typedCharacter;
        window->triggersEnabled = true;
    });
}

void ZelWindowText_disableTriggers(ZelWindowText window)
{
    if (!window)
        return;
    runOnMainSync([&] {
        window->triggersEnabled = false;
        window->typedLine = window->typedWord = window->typedCharacter = nullptr;
    });
}

void ZelWindowText_appendLine(ZelWindowText window, ZelText text)
{
    if (!window)
        return;
    // The text view takes only UTF-8: ill-formed bytes become U+FFFD.
    char *valid = g_utf8_make_valid(text ? text : "", -1);
    std::string line = valid;
    g_free(valid);
    // Address and serial: a console closed before the line runs, and another
    // made at the same address, must not receive it.
    runOnMainAsync([console = liveConsoles().ticket(window), line = std::move(line)] {
        if (liveConsoles().contains(console))
            appendOnMain(console.item, line);
    });
}
