// Recording OpenGL windows on a private X server: the recorder driven
// directly and through the File menu's item and its save dialog; recordings
// read back with FFmpeg's tools.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "window/MovieProbe.h"
#include "window/RecordDialog.h"
#include "window/ShownWindow.h"
#include "window/WidgetSearch.h"
#include "window/XvfbSession.h"
#include "window/ZelWindowOpenGl.h"

namespace {

using zel::test::findButton;
using zel::test::hasLabel;
using zel::test::probeMovie;
using zel::test::pumpFor;
using zel::test::pumpUntil;
using zel::window::windowIsRecording;
using zel::window::windowState;

[[maybe_unused]] testing::Environment *const gXvfb = testing::AddGlobalTestEnvironment(new zel::test::XvfbEnvironment);

std::atomic<ZelWindowOpenGl> gWindow{nullptr};
std::atomic<unsigned> gDraws{0};

// A window whose colour changes at every draw and that asks for the next
// draw each time, so it redraws at every display refresh.
void drawChanging(ZelGlContext, void *)
{
    unsigned n = gDraws++;
    static const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    const float *c = colours[(n / 4) % 4];
    glClearColor(c[0], c[1], c[2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ZelWindowOpenGl_redraw(gWindow.load());
}

class RecorderWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!zel::test::movieToolsInstalled())
            GTEST_SKIP() << "ffprobe/ffmpeg not installed (Debian package ffmpeg)";
        char pattern[] = "/tmp/zel-window-recorder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    // A 1024 x 768 window redrawing at every refresh.
    void openWindow()
    {
        window = zel::test::makeShownWindow(nullptr, nullptr, drawChanging);
        ASSERT_NE(window, nullptr);
        gWindow = window;
        ZelWindowOpenGl_enableTriggers(window, nullptr);
        ZelWindowOpenGl_redraw(window);
        unsigned before = gDraws.load();
        ASSERT_TRUE(pumpUntil([&] { return gDraws.load() > before + 2; }));
    }
    void closeWindow()
    {
        if (window) {
            gWindow = nullptr;
            ZelWindowOpenGl_disableTriggers(window);
        }
        zel::test::closeShownWindow(window);
    }
    ZelWindowOpenGl window = nullptr;
    std::string folder;
};

TEST_F(RecorderWindowTest, RecordsAChangingWindowAtItsSize)
{
    std::string path = folder + "/changing.mov";
    unsigned drawsBefore = gDraws.load();
    double start = ZelLogGetTime();
    ASSERT_TRUE(zel::window::windowStartRecording(window, path));
    EXPECT_TRUE(windowIsRecording(window));
    EXPECT_FALSE(zel::window::windowStartRecording(window, folder + "/second.mov")) << "one recording at a time";
    // Forty frames: under a second at 60 frames/s, longer on a loaded machine.
    EXPECT_TRUE(pumpUntil([&] { return gDraws.load() >= drawsBefore + 40; }, 20));
    ZelWindowRecorder::Stats stats = zel::window::windowStopRecording(window);
    double seconds = ZelLogGetTime() - start;
    unsigned draws = gDraws.load() - drawsBefore;
    EXPECT_FALSE(windowIsRecording(window));

    zel::test::MovieInfo info = probeMovie(path);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.width, 1024);
    EXPECT_EQ(info.height, 768);
    EXPECT_TRUE(zel::test::strictlyIncreasing(info.times));
    // Every frame the recorder appended is in the file; each was a frame the
    // window drew, and most frames drawn are in the movie.
    EXPECT_EQ(info.times.size(), stats.appended);
    EXPECT_EQ(stats.appended + stats.timedOut, stats.handedOff) << "every frame handed off is accounted for";
    EXPECT_LE(stats.handedOff + stats.dropped, draws);
    EXPECT_GE(stats.appended, 10u) << "draws " << draws << ", handed off " << stats.handedOff << ", dropped "
                                   << stats.dropped << ", timed out " << stats.timedOut;
    ASSERT_FALSE(info.times.empty());
    EXPECT_EQ(info.times.front(), 0.0);
    // Wall-clock stamps in whole sixtieths, each at least one after the one
    // before: the last frame lies within the recording's duration, unless
    // frames came faster than sixty a second and their stamps ran ahead.
    const double lastStamp = std::max(std::floor(seconds * 60), double(stats.appended) - 1) / 60;
    EXPECT_LE(info.times.back(), lastStamp + 1e-6) << seconds << " s, " << stats.appended << " frames";
    // The recorded frames show the window's changing colours.
    std::set<std::tuple<int, int, int>> colours;
    for (const auto &frame : zel::test::decodeFrames(path, 8, 6)) {
        const unsigned char *p = &frame[(3 * 8 + 4) * 3];
        colours.insert({p[0] > 128, p[1] > 128, p[2] > 128});
    }
    EXPECT_GE(colours.size(), 3u);
    EXPECT_EQ(colours.count({0, 0, 0}), 0u) << "no black (undefined) frames";
}

// With the triggers off (the composition paused) the window draws at no
// refresh: a recording started then still gets the window as it is now.
TEST_F(RecorderWindowTest, RecordingStartedWhileTriggersAreOffHoldsTheWindowAsItIs)
{
    ZelWindowOpenGl_disableTriggers(window);
    pumpFor(0.1);
    std::string path = folder + "/paused.mov";
    ASSERT_TRUE(zel::window::windowStartRecording(window, path));
    pumpFor(0.3);
    ZelWindowRecorder::Stats stats = zel::window::windowStopRecording(window);
    EXPECT_GE(stats.appended, 1u) << "handed off " << stats.handedOff << ", dropped " << stats.dropped;

    zel::test::MovieInfo info = probeMovie(path);
    EXPECT_EQ(info.width, 1024);
    EXPECT_EQ(info.height, 768);
    ASSERT_GE(info.times.size(), 1u) << "the movie has a frame";
    for (const auto &frame : zel::test::decodeFrames(path, 8, 6)) {
        const unsigned char *p = &frame[(3 * 8 + 4) * 3];
        EXPECT_GT(p[0] + p[1] + p[2], 128) << "the window's colour, not an undefined (black) frame";
    }
}

// Each way a recording ends besides the menu: the movie keeps its frames.
TEST_F(RecorderWindowTest, ResizeFullScreenAndCloseEndTheRecordingKeepingItsFrames)
{
    struct StopCase {
        const char *name;
        std::function<void(ZelWindowOpenGl &window)> stop;
    };
    const StopCase cases[] = {
        {"user resize",
         [](ZelWindowOpenGl &w) {
             zel::test::run("xdotool windowsize " + std::to_string(windowState(w).xid) + " 800 600");
         }},
        {"full screen", [](ZelWindowOpenGl &w) { zel::window::windowSetFullScreen(w, true); }},
        {"window closed",
         [](ZelWindowOpenGl &w) {
             gWindow = nullptr;
             ZelWindowOpenGl_disableTriggers(w);
             ZelRelease(w);
             w = nullptr;
         }},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        openWindow();
        std::string path = folder + "/" + c.name + ".mov";
        zel::window::WindowState state = windowState(window);
        unsigned drawsBefore = gDraws.load();
        ASSERT_TRUE(zel::window::windowStartRecording(window, path));
        ASSERT_TRUE(pumpUntil([&] { return gDraws.load() > drawsBefore + 5; }));
        EXPECT_EQ(zel::window::windowRecordItemLabel(window), "Stop Recording");
        c.stop(window);
        if (window) {
            EXPECT_TRUE(pumpUntil([&] { return !windowIsRecording(window); }));
            EXPECT_EQ(zel::window::windowRecordItemLabel(window), "Start Recording\u2026");
        }
        zel::test::MovieInfo info = probeMovie(path);
        EXPECT_EQ(info.codec, "h264");
        // Odd sizes (a resized window may have one) are padded to even ones.
        EXPECT_EQ(info.width, state.contentWidth + (state.contentWidth & 1));
        EXPECT_EQ(info.height, state.contentHeight + (state.contentHeight & 1));
        EXPECT_GE(info.times.size(), 1u);
        EXPECT_TRUE(zel::test::strictlyIncreasing(info.times));
    }
}

TEST_F(RecorderWindowTest, TheFileMenuItemStartsThroughTheSaveDialogAndStops)
{
    using zel::window::openRecordDialog;
    using zel::window::windowActivateRecordItem;
    using zel::window::windowRecordItemLabel;
    EXPECT_EQ(windowRecordItemLabel(window), "Start Recording\u2026");

    // Cancelled: nothing starts.
    windowActivateRecordItem(window);
    ASSERT_TRUE(pumpUntil([] { return openRecordDialog() != nullptr; }));
    gtk_dialog_response(GTK_DIALOG(openRecordDialog()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(openRecordDialog(), nullptr);
    EXPECT_FALSE(windowIsRecording(window));

    // Confirmed with a name without the extension.
    windowActivateRecordItem(window);
    ASSERT_TRUE(pumpUntil([] { return openRecordDialog() != nullptr; }));
    GtkWidget *dialog = openRecordDialog();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Record Movie");
    EXPECT_TRUE(hasLabel(dialog, "Record To:"));
    GtkWidget *accept = findButton(dialog, "Start Recording");
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str()));
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "clip");
    pumpFor(0.2);
    gtk_button_clicked(GTK_BUTTON(accept));
    ASSERT_TRUE(pumpUntil([&] { return windowIsRecording(window); }));
    EXPECT_EQ(windowRecordItemLabel(window), "Stop Recording");
    unsigned drawsBefore = gDraws.load();
    ASSERT_TRUE(pumpUntil([&] { return gDraws.load() > drawsBefore + 5; }));

    windowActivateRecordItem(window);
    EXPECT_FALSE(windowIsRecording(window));
    EXPECT_EQ(windowRecordItemLabel(window), "Start Recording\u2026");
    zel::test::MovieInfo info = probeMovie(folder + "/clip.mov");
    EXPECT_EQ(info.codec, "h264");
    EXPECT_GE(info.times.size(), 1u);
}

// Opens the record dialog through the File menu's item, in `folder`.
GtkWidget *openDialogIn(ZelWindowOpenGl window, const std::string &folder)
{
    zel::window::windowActivateRecordItem(window);
    if (!pumpUntil([] { return zel::window::openRecordDialog() != nullptr; }))
        return nullptr;
    GtkWidget *dialog = zel::window::openRecordDialog();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    return dialog;
}

std::string fileContents(const std::string &path)
{
    std::string contents;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            contents.append(buffer, n);
        std::fclose(file);
    }
    return contents;
}

// GTK's own check would see "clip" before ".mov" is added and not ask.
TEST_F(RecorderWindowTest, AMovieThatExistsUnderTheFinalNameIsReplacedOnlyOnceTheUserAgrees)
{
    using zel::window::openRecordDialog;
    using zel::window::openReplaceQuestion;
    for (const char *typed : {"clip", "clip.mov"}) {
        SCOPED_TRACE(typed);
        const std::string path = folder + "/clip.mov";
        {
            FILE *file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("an earlier movie", file);
            std::fclose(file);
        }
        GtkWidget *dialog = openDialogIn(window, folder);
        ASSERT_NE(dialog, nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), typed);
        pumpFor(0.2);
        GtkWidget *accept = findButton(dialog, "Start Recording");
        ASSERT_NE(accept, nullptr);

        // Declined: nothing is written, and the dialog stays for another name.
        gtk_button_clicked(GTK_BUTTON(accept));
        ASSERT_TRUE(pumpUntil([] { return openReplaceQuestion() != nullptr; })) << "the user is asked";
        gchar *question = nullptr;
        g_object_get(openReplaceQuestion(), "text", &question, nullptr);
        EXPECT_NE(std::string(question ? question : "").find("\u201cclip.mov\u201d already exists"), std::string::npos)
            << (question ? question : "");
        g_free(question);
        EXPECT_FALSE(windowIsRecording(window));
        gtk_dialog_response(GTK_DIALOG(openReplaceQuestion()), GTK_RESPONSE_CANCEL);
        EXPECT_EQ(openReplaceQuestion(), nullptr);
        pumpFor(0.1);
        EXPECT_EQ(openRecordDialog(), dialog);
        EXPECT_FALSE(windowIsRecording(window));
        EXPECT_EQ(fileContents(path), "an earlier movie");

        // Agreed: the recording replaces it.
        gtk_button_clicked(GTK_BUTTON(accept));
        ASSERT_TRUE(pumpUntil([] { return openReplaceQuestion() != nullptr; }));
        gtk_dialog_response(GTK_DIALOG(openReplaceQuestion()), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return windowIsRecording(window); }));
        EXPECT_EQ(openRecordDialog(), nullptr);
        unsigned drawsBefore = gDraws.load();
        ASSERT_TRUE(pumpUntil([&] { return gDraws.load() > drawsBefore + 5; }));
        zel::window::windowStopRecording(window);
        EXPECT_EQ(probeMovie(path).codec, "h264");
    }
}

// LC_MESSAGES in a French locale made with localedef in a folder of its own
// (LOCPATH), for as long as it lives; the earlier locale comes back after.
class FrenchMessages {
public:
    FrenchMessages()
    {
        char pattern[] = "/tmp/zel-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder_ = pattern;
        if (std::system(("localedef -i fr_FR -f UTF-8 '" + folder_ + "/fr_FR.UTF-8' >/dev/null 2>&1").c_str()) != 0)
            return;
        previous_ = setlocale(LC_MESSAGES, nullptr);
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = setlocale(LC_MESSAGES, "fr_FR.UTF-8") != nullptr;
    }
    ~FrenchMessages()
    {
        if (active_)
            setlocale(LC_MESSAGES, previous_.c_str());
        unsetenv("LOCPATH");
        if (!folder_.empty())
            std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    bool active() const { return active_; }

private:
    std::string folder_, previous_;
    bool active_ = false;
};

TEST_F(RecorderWindowTest, TheNameFieldReadsRecordToInAnotherLanguage)
{
    FrenchMessages french;
    if (!french.active())
        GTEST_SKIP() << "no French locale could be made (localedef and Debian package locales)";
    if (g_strcmp0(g_dgettext("gtk30", "_Name:"), "_Name:") == 0)
        GTEST_SKIP() << "GTK has no French translation of its name label";
    GtkWidget *dialog = openDialogIn(window, folder);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(hasLabel(dialog, "Record To:"));
    std::string translated = g_dgettext("gtk30", "_Name:");
    translated.erase(translated.find('_'), 1);
    EXPECT_FALSE(hasLabel(dialog, translated)) << "GTK's own label, " << translated << ", is replaced";
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(zel::window::openRecordDialog(), nullptr);
}

}  // namespace
