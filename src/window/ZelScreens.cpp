/*
 * Keeps a lock-guarded snapshot of GDK's monitors as long-lived Entry records and serves them as
 * PlatformScreen pointers, through a screen service and lookup functions. refreshScreens rebuilds
 * the snapshot on the main thread. On its first call it starts watching for monitor changes; each
 * call marks every entry absent, then fills or reuses one entry per monitor with the primary
 * first, and passes the primary's refresh rate to the display refresh pacer. Lookups match a
 * screen by address and answer only for entries present in the latest snapshot.
 */
#include "window/ZelScreens.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "window/ZelDisplayRefresh.h"

namespace zel::window {

namespace {

struct Entry {
    ScreenDescription description;
    ScreenGeometry geometry;
    GdkMonitor *monitor = nullptr;  // compared only, on the main thread
    bool present = false;
};

// Entries are never freed, so a PlatformScreen pointer handed out stays
// valid; a monitor that comes back reuses its entry (matched by id).
std::mutex gMutex;
// Allocated and never destroyed, and a deque keeps element addresses across emplace_back, so a
// handed-out screen pointer keeps pointing at its entry.
std::deque<Entry> &gEntries = *new std::deque<Entry>;
std::vector<Entry *> &gOrder = *new std::vector<Entry *>;  // present screens, primary first
// May point at an absent entry; keyScreen then falls back to the primary.
Entry *gKey = nullptr;

class GdkScreenService final : public ScreenService {
public:
    std::vector<PlatformScreen> screens() override
    {
        std::lock_guard lock(gMutex);
        return {gOrder.begin(), gOrder.end()};
    }
    PlatformScreen keyScreen() override
    {
        std::lock_guard lock(gMutex);
        if (gKey && gKey->present)
            return gKey;
        return gOrder.empty() ? nullptr : gOrder.front();
    }
    bool describe(PlatformScreen screen, ScreenDescription &description) override
    {
        std::lock_guard lock(gMutex);
        for (Entry &entry : gEntries)
            if (&entry == screen && entry.present) {
                description = entry.description;
                return true;
            }
        return false;
    }
};

GdkScreenService gService;

// Example: 1920 pixels across 508 mm is 1920 / 20 inches = 96 dpi.
double dpi(int pixels, int millimetres)
{
    // Some outputs (virtual ones, Xvfb) report no physical size.
    if (millimetres <= 0)
        return 72;
    return pixels / (millimetres / 25.4);
}

void monitorsChanged(GdkDisplay *, GdkMonitor *, gpointer) { refreshScreens(); }

}  // namespace

void refreshScreens()
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display)
        return;
    // Read and set without the lock, so this depends on main-thread calls; the two handlers are
    // connected only on the first call.
    static bool watching = false;
    if (!watching) {
        watching = true;
        g_signal_connect(display, "monitor-added", G_CALLBACK(monitorsChanged), nullptr);
        g_signal_connect(display, "monitor-removed", G_CALLBACK(monitorsChanged), nullptr);
    }
    int count = gdk_display_get_n_monitors(display);
    // The primary, when GDK names one, goes first so that gOrder.front() is the primary; the rest
    // follow in GDK's order.
    GdkMonitor *primary = gdk_display_get_primary_monitor(display);
    std::vector<GdkMonitor *> monitors;
    if (primary)
        monitors.push_back(primary);
    for (int i = 0; i < count; ++i) {
        GdkMonitor *monitor = gdk_display_get_monitor(display, i);
        if (monitor != primary)
            monitors.push_back(monitor);
    }
    // GDK is queried before the lock is taken; the lock covers only the snapshot update.
    std::lock_guard lock(gMutex);
    for (Entry &entry : gEntries)
        entry.present = false;
    gOrder.clear();
    for (GdkMonitor *monitor : monitors) {
        ScreenDescription description;
        // The RandR output identifies the screen (0 without RandR).
        description.deviceId = GDK_IS_X11_MONITOR(monitor) ? static_cast<int64_t>(gdk_x11_monitor_get_output(monitor)) : 0;
        const char *model = gdk_monitor_get_model(monitor);
        description.deviceName = model ? model : "";
        GdkRectangle frame, work;
        gdk_monitor_get_geometry(monitor, &frame);
        gdk_monitor_get_workarea(monitor, &work);
        description.originX = frame.x;
        description.originY = frame.y;
        description.width = frame.width;
        description.height = frame.height;
        int scale = gdk_monitor_get_scale_factor(monitor);
        // Device pixels (frame size times scale) over the physical size.
        description.dpiHorizontal = dpi(frame.width * scale, gdk_monitor_get_width_mm(monitor));
        description.dpiVertical = dpi(frame.height * scale, gdk_monitor_get_height_mm(monitor));
        // A reported 59951 mHz becomes 59.951 Hz; the stored scale factor is at least 1.
        ScreenGeometry geometry{frame.x,    frame.y,     frame.width,     frame.height,
                                work.x,     work.y,      work.width,      work.height,
                                scale > 0 ? scale : 1,
                                // GDK reports millihertz.
                                gdk_monitor_get_refresh_rate(monitor) / 1000.0};
        Entry *entry = nullptr;
        // Reuses an absent entry for the same monitor object or output id, so a returning monitor
        // keeps its PlatformScreen; without RandR every id is 0, so any absent entry with id 0
        // matches.
        for (Entry &candidate : gEntries)
            if (!candidate.present && (candidate.monitor == monitor || candidate.description.deviceId == description.deviceId)) {
                entry = &candidate;
                break;
            }
        if (!entry)
            entry = &gEntries.emplace_back();
        entry->description = description;
        entry->geometry = geometry;
        entry->monitor = monitor;
        entry->present = true;
        gOrder.push_back(entry);
    }
    // With no monitors, or an unknown rate of 0, the pacer falls back to 60 Hz.
    setDisplayRefreshRate(gOrder.empty() ? 0 : gOrder.front()->geometry.refreshRate);
    setScreenService(&gService);
}

bool screenGeometry(PlatformScreen screen, ScreenGeometry &geometry)
{
    std::lock_guard lock(gMutex);
    for (Entry &entry : gEntries)
        if (&entry == screen && entry.present) {
            geometry = entry.geometry;
            return true;
        }
    return false;
}

PlatformScreen primaryScreen()
{
    std::lock_guard lock(gMutex);
    return gOrder.empty() ? nullptr : gOrder.front();
}

PlatformScreen screenForMonitor(GdkMonitor *monitor)
{
    std::lock_guard lock(gMutex);
    for (Entry *entry : gOrder)
        if (entry->monitor == monitor)
            return entry;
    return nullptr;
}

GdkMonitor *monitorForScreen(PlatformScreen screen)
{
    std::lock_guard lock(gMutex);
    for (Entry *entry : gOrder)
        if (entry == screen)
            return entry->monitor;
    return nullptr;
}

// A screen that is not among the entries, null included, leaves the key screen unchanged.
void setKeyScreen(PlatformScreen screen)
{
    std::lock_guard lock(gMutex);
    for (Entry &entry : gEntries)
        if (&entry == screen)
            gKey = &entry;
}

}  // namespace zel::window
