#include "window/ZelWindowApplication.h"

#include <dlfcn.h>
#include <errno.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "log/ZelLog.h"
#include "platform/RunLoop.h"
#include "platform/dispatch/Dispatch.h"
#include "window/DisplayLoss.h"
#include "window/Licenses.h"
#include "window/ZelScreens.h"

namespace zel::window {

namespace {

std::atomic<bool> gInitialised{false};
std::atomic<bool> gHasDisplay{false};

// One turn of the main loop: GLib's main context polled together with the
// run loop's own fds, so neither waits on the other.
void iterateGtk(int maxWaitMs)
{
    GMainContext *context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        // Another thread owns the context; just wait on our own fds.
        std::vector<GPollFD> own;
        for (int fd : platform::runLoopWaitFds())
            own.push_back(GPollFD{fd, G_IO_IN, 0});
        g_poll(own.data(), own.size(), maxWaitMs);
        return;
    }
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(16);
    gint timeout = -1;
    gint count;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size()))
        fds.resize(count);
    fds.resize(count);
    std::vector<GPollFD> all = fds;
    for (int fd : platform::runLoopWaitFds())
        all.push_back(GPollFD{fd, G_IO_IN, 0});
    if (timeout < 0 || timeout > maxWaitMs)
        timeout = maxWaitMs;
    g_poll(all.data(), all.size(), timeout);
    std::copy(all.begin(), all.begin() + count, fds.begin());
    if (g_main_context_check(context, priority, fds.data(), count))
        g_main_context_dispatch(context);
    g_main_context_release(context);
}

// Delayed launch: shortly after process start the application object is
// made on the main queue, whether or not a window asks for it first.
[[maybe_unused]] const bool gLaunchScheduled = [] {
    dispatch::after(dispatch::time(dispatch::TIME_NOW, 250 * 1000 * 1000), dispatch::mainQueue(),
                    [] { ZelWindowApplication_init(); });
    return true;
}();

// The About dialog while it is open (main thread): one at a time.
GtkWidget *gAboutDialog = nullptr;

// The window whose menu holds `item` (through the menu's attach widget), else
// the active window; null when there is neither.
GtkWindow *windowOfMenuItem(GtkWidget *item)
{
    for (GtkWidget *widget = item; widget;) {
        GtkWidget *parent = gtk_widget_get_parent(widget);
        if (GTK_IS_MENU(parent))
            widget = gtk_menu_get_attach_widget(GTK_MENU(parent));
        else if (!parent && GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) ==
                                                         GTK_WINDOW_TOPLEVEL)
            return GTK_WINDOW(widget);
        else
            widget = parent;
    }
    GtkWindow *active = nullptr;
    GList *toplevels = gtk_window_list_toplevels();
    for (GList *entry = toplevels; entry && !active; entry = entry->next)
        if (entry->data != gAboutDialog && gtk_window_is_active(GTK_WINDOW(entry->data)))
            active = GTK_WINDOW(entry->data);
    g_list_free(toplevels);
    return active;
}

// Shows the About dialog, attached to the window whose menu was used; while
// it is open, asking again brings the same dialog forward.
void showAbout(GtkMenuItem *item, gpointer)
{
    GtkWindow *parent = windowOfMenuItem(GTK_WIDGET(item));
    if (!gAboutDialog) {
        gAboutDialog = gtk_about_dialog_new();
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(gAboutDialog), applicationName());
        std::string licenses = licenseText(licenseFolder());
        gtk_about_dialog_set_license(GTK_ABOUT_DIALOG(gAboutDialog), licenses.c_str());
        gtk_about_dialog_set_wrap_license(GTK_ABOUT_DIALOG(gAboutDialog), TRUE);
        g_signal_connect(gAboutDialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        g_signal_connect(gAboutDialog, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) { gAboutDialog = nullptr; }),
                         nullptr);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(gAboutDialog), TRUE);
    }
    gtk_window_set_transient_for(GTK_WINDOW(gAboutDialog), parent);
    gtk_widget_show_all(gAboutDialog);
    gtk_window_present(GTK_WINDOW(gAboutDialog));
}

void quit(GtkMenuItem *, gpointer) { requestStop(); }

}  // namespace

bool applicationHasDisplay() { return gHasDisplay.load(); }
bool applicationInitialised() { return gInitialised.load(); }

void runOnMainSync(const std::function<void()> &task)
{
    if (platform::isMainThread())
        task();
    else
        dispatch::sync(dispatch::mainQueue(), task);
}

void runOnMainAsync(std::function<void()> task) { dispatch::async(dispatch::mainQueue(), std::move(task)); }

const char *applicationName()
{
    // The name the process was started under (its executable's file name).
    const char *name = program_invocation_short_name;
    return name && *name ? name : "composition-app";
}

bool requestStop()
{
    using Stop = void (*)();
    // The calling image first, then every loaded image.
    auto stop = reinterpret_cast<Stop>(dlsym(RTLD_DEFAULT, "zelStopComposition"));
    if (!stop) {
        void *self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
        if (self) {
            stop = reinterpret_cast<Stop>(dlsym(self, "zelStopComposition"));
            dlclose(self);
        }
    }
    if (!stop) {
        ZEL_LOG("Couldn't find zelStopComposition; the composition keeps running.");
        return false;
    }
    stop();
    return true;
}

GtkWidget *makeApplicationMenuItem(GtkAccelGroup *accelGroup)
{
    GtkWidget *menu = gtk_menu_new();
    std::string about = std::string("About ") + applicationName();
    std::string quitLabel = std::string("Quit ") + applicationName();
    GtkWidget *aboutItem = gtk_menu_item_new_with_label(about.c_str());
    g_signal_connect(aboutItem, "activate", G_CALLBACK(showAbout), nullptr);
    GtkWidget *quitItem = gtk_menu_item_new_with_label(quitLabel.c_str());
    g_signal_connect(quitItem, "activate", G_CALLBACK(quit), nullptr);
    if (accelGroup)
        gtk_widget_add_accelerator(quitItem, "activate", accelGroup, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), aboutItem);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quitItem);
    GtkWidget *item = gtk_menu_item_new_with_label(applicationName());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    return item;
}

}  // namespace zel::window

void ZelWindowApplication_init(void)
{
    using namespace zel::window;
    if (!zel::platform::isMainThread()) {
        runOnMainSync([] { ZelWindowApplication_init(); });
        return;
    }
    if (gInitialised.load())
        return;
    gdk_set_allowed_backends("x11");
    const char *display = getenv("DISPLAY");
    bool ok = display && *display && gtk_init_check(nullptr, nullptr);
    gHasDisplay.store(ok);
    gInitialised.store(true);
    if (!ok) {
        ZEL_LOG("No display is available; windows will not be shown.");
        return;
    }
    endOnDisplayLoss();
    refreshScreens();
    zel::platform::runLoopSetIterationHook(iterateGtk);
    zel::platform::runLoopWakeUp();
}
