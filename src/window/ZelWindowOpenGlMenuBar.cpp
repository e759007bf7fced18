// The OpenGL window's menu bar: the application menu (About, Quit), File (start
// or stop recording) and View (Full Screen, Ctrl+F), in a holder that lets
// it clip.
#include "window/ZelWindowOpenGlInternal.h"

#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

void onToggleFullScreen(GtkMenuItem *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    setFullScreen(window, !window->fullScreen, nullptr);
}

}  // namespace

GtkWidget *makeMenuBar(ZelWindowOpenGl window)
{
    GtkWidget *menuBar = gtk_menu_bar_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), makeApplicationMenuItem(window->accelGroup));

    // File: one item that starts recording (through the save dialog) or stops it.
    GtkWidget *fileMenu = gtk_menu_new();
    window->recordItem = gtk_menu_item_new_with_label("Start Recording\u2026");
    g_signal_connect(window->recordItem, "activate", G_CALLBACK(onToggleRecording), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), window->recordItem);
    GtkWidget *fileItem = gtk_menu_item_new_with_label("File");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(fileItem), fileMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), fileItem);

    GtkWidget *viewMenu = gtk_menu_new();
    GtkWidget *fullScreenItem = gtk_menu_item_new_with_label("Full Screen");
    gtk_widget_add_accelerator(fullScreenItem, "activate", window->accelGroup, GDK_KEY_f, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    g_signal_connect(fullScreenItem, "activate", G_CALLBACK(onToggleFullScreen), window);
    gtk_menu_shell_append(GTK_MENU_SHELL(viewMenu), fullScreenItem);
    GtkWidget *viewItem = gtk_menu_item_new_with_label("View");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(viewItem), viewMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), viewItem);

    // The bar's items would hold the window at least their width (about 200
    // pixels), so that an aspect ratio asked for a narrower image could not be
    // met. Held in a scrolled window with no horizontal scroll bar and no
    // width request of its own, the bar clips instead; its height still
    // follows the bar.
    GtkWidget *holder = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(holder), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(holder), menuBar);
    if (GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(holder)); GTK_IS_VIEWPORT(viewport))
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    return holder;
}

int menuBarHeight(ZelWindowOpenGl window)
{
    if (!gtk_widget_get_visible(window->menuBar))
        return 0;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(window->menuBar, &minimum, &natural);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window->menuBar, &allocation);
    return gtk_widget_get_realized(window->menuBar) && allocation.height > 1 ? allocation.height : natural;
}

}  // namespace zel::window
