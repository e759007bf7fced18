// Recording an OpenGL window: the recorder belongs to the main thread; the
// draw thread hands it each frame it draws while a recording is on. The File
// menu's item starts (through the save dialog) and stops it.
#include "window/ZelWindowOpenGlInternal.h"

#include "window/RecordDialog.h"
#include "window/ZelWindowApplication.h"

namespace zel::window {

namespace {

void updateRecordItem(ZelWindowOpenGl window)
{
    gtk_menu_item_set_label(GTK_MENU_ITEM(window->recordItem),
                            window->recorder ? "Stop Recording" : "Start Recording\u2026");
}

bool startRecording(ZelWindowOpenGl window, const std::string &path)
{
    if (window->recorder)
        return false;
    Viewport viewport;
    window->drawThread->sync([&] { viewport = window->viewport; });
    std::unique_ptr<ZelWindowRecorder> recorder = ZelWindowRecorder::make(path, viewport.width, viewport.height);
    if (!recorder)
        return false;
    window->drawThread->sync([&] { window->drawRecorder = recorder.get(); });
    window->recorder = std::move(recorder);
    // The first frame is the next one drawn: the surface's back buffer holds
    // nothing defined between draws. It is drawn now rather than at a
    // refresh, which does not come while the triggers are off (the
    // composition paused): the movie starts with the window as it is.
    queueDraw(window);
    updateRecordItem(window);
    return true;
}

}  // namespace

ZelWindowRecorder::Stats stopRecording(ZelWindowOpenGl window)
{
    if (!window->recorder)
        return {};
    // Once this returns the draw thread hands over no more frames.
    window->drawThread->sync([&] { window->drawRecorder = nullptr; });
    window->recorder->finish();
    ZelWindowRecorder::Stats stats = window->recorder->stats();
    window->recorder.reset();
    updateRecordItem(window);
    return stats;
}

void onToggleRecording(GtkMenuItem *, gpointer data)
{
    auto *window = static_cast<ZelWindowOpenGl>(data);
    if (window->recorder) {
        stopRecording(window);
        return;
    }
    showRecordDialog(GTK_WINDOW(window->window), [live = liveWindows().ticket(window)](const std::string &path) {
        if (liveWindows().contains(live))
            startRecording(live.item, path);
    });
}

bool windowStartRecording(ZelWindowOpenGl window, const std::string &path)
{
    bool started = false;
    if (window)
        runOnMainSync([&] { started = isLive(window) && startRecording(window, path); });
    return started;
}

ZelWindowRecorder::Stats windowStopRecording(ZelWindowOpenGl window)
{
    ZelWindowRecorder::Stats stats;
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                stats = stopRecording(window);
        });
    return stats;
}

bool windowIsRecording(ZelWindowOpenGl window)
{
    bool recording = false;
    if (window)
        runOnMainSync([&] { recording = isLive(window) && window->recorder; });
    return recording;
}

std::string windowRecordItemLabel(ZelWindowOpenGl window)
{
    std::string label;
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                label = gtk_menu_item_get_label(GTK_MENU_ITEM(window->recordItem));
        });
    return label;
}

void windowActivateRecordItem(ZelWindowOpenGl window)
{
    if (window)
        runOnMainSync([&] {
            if (isLive(window))
                gtk_menu_item_activate(GTK_MENU_ITEM(window->recordItem));
        });
}

}  // namespace zel::window
