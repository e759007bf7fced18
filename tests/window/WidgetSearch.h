#pragma once
// Finding widgets inside a window or dialog by what they show: one depth-first
// walk over a widget's children (internal ones too, such as a dialog's own
// parts) and the submenus of menu items. Main thread.
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zel::test {

// The first widget inside `root` (itself included) for which `matches` holds, or null.
inline GtkWidget *findWidget(GtkWidget *root, const std::function<bool(GtkWidget *)> &matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    std::vector<GtkWidget *> children;
    if (GTK_IS_CONTAINER(root))
        gtk_container_forall(
            GTK_CONTAINER(root),
            [](GtkWidget *child, gpointer data) { static_cast<std::vector<GtkWidget *> *>(data)->push_back(child); },
            &children);
    if (GTK_IS_MENU_ITEM(root))
        if (GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)))
            children.push_back(submenu);
    for (GtkWidget *child : children)
        if (GtkWidget *found = findWidget(child, matches))
            return found;
    return nullptr;
}

// A button's label as shown: without the underscore that marks its mnemonic.
inline std::string buttonText(GtkWidget *button)
{
    const char *label = gtk_button_get_label(GTK_BUTTON(button));
    std::string text = label ? label : "";
    if (gtk_button_get_use_underline(GTK_BUTTON(button)))
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
    return text;
}

inline GtkWidget *findButton(GtkWidget *root, const std::string &label)
{
    return findWidget(root, [&](GtkWidget *w) { return GTK_IS_BUTTON(w) && buttonText(w) == label; });
}

inline GtkWidget *findToggleButton(GtkWidget *root, const std::string &label)
{
    return findWidget(root, [&](GtkWidget *w) { return GTK_IS_TOGGLE_BUTTON(w) && buttonText(w) == label; });
}

inline GtkWidget *findMenuItem(GtkWidget *root, const std::string &label)
{
    return findWidget(root, [&](GtkWidget *w) {
        const char *text = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_label(GTK_MENU_ITEM(w)) : nullptr;
        return text && label == text;
    });
}

// Whether a label inside `root` shows `text`.
inline bool hasLabel(GtkWidget *root, const std::string &text)
{
    return findWidget(root, [&](GtkWidget *w) {
               return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w));
           }) != nullptr;
}

// Every text shown in text views inside `root`, in order.
inline std::string textViewsText(GtkWidget *root)
{
    std::string text;
    findWidget(root, [&](GtkWidget *w) {
        if (GTK_IS_TEXT_VIEW(w)) {
            GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            char *contents = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            text += contents;
            g_free(contents);
        }
        return false;  // every one of them
    });
    return text;
}

}  // namespace zel::test
