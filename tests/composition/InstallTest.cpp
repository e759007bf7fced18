// composition-app installed into a temporary prefix (cmake --install of this
// build): the conventional layout, and the installed program run headless
// from an unrelated working directory, finding its brush picture and licences
// in ../share/composition-app beside itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "composition/PaintingCanvas.h"
#include "support/ChildProcess.h"

using links::Frames;
using links::FixtureOptions;
using links::RunningFixture;
using links::intFrame;
using links::textFrame;
using links::textOf;
using namespace painting;
namespace fs = std::filesystem;

namespace {

std::string summaryOf(RunningFixture &run, const std::string &port)
{
    Frames reply = run.ask(7, {textFrame(port)});
    return reply.empty() ? "" : textOf(reply[0]);
}

// Makes a fresh folder under /tmp; removed with its contents at destruction.
struct TemporaryFolder {
    fs::path path;
    explicit TemporaryFolder(const char *name)
    {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Runs the constructor's work with `folder` as the working directory: child
// processes started meanwhile inherit it.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path &folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingDirectory() { fs::current_path(before_); }

private:
    fs::path before_;
};

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = new TemporaryFolder("zel-install");
        zel::test::ChildProcess install(
            {ZEL_CMAKE_COMMAND, "--install", ZEL_BUILD_DIR, "--prefix", prefix_->path.string()});
        installed_ = install.waitForExit(120) && install.exitStatus() == 0;
        installLog_ = install.out() + install.err();
    }
    static void TearDownTestSuite()
    {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }

    static fs::path prefix() { return prefix_->path; }

    // The installed program, started headless with its links from an empty
    // folder outside the prefix and the build tree.
    static FixtureOptions headless()
    {
        FixtureOptions options;
        options.program = (prefix() / "bin/composition-app").string();
        options.environment = {{"ZEL_HAND_TRACKING", "none"}, {"DISPLAY", ""}};
        return options;
    }
    static void stop(RunningFixture &run)
    {
        run.ask(0, {intFrame(-1)});
        EXPECT_TRUE(run.process().waitForExit(30));
        EXPECT_EQ(run.process().exitStatus(), 0) << run.process().err();
    }

    static inline TemporaryFolder *prefix_ = nullptr;
    static inline bool installed_ = false;
    static inline std::string installLog_;
};

TEST_F(Installed, TheLayoutIsConventional)
{
    struct Entry {
        const char *path;
        bool executable;
    };
    for (const Entry &entry : std::vector<Entry>{{"bin/composition-app", true},
                                                 {"bin/composition-ctl", true},
                                                 {"lib/libZelCompositionStub.so", false},
                                                 {"share/composition-app/brush2.png", false},
                                                 {"share/applications/composition-app.desktop", false}}) {
        const fs::path path = prefix() / entry.path;
        EXPECT_TRUE(fs::is_regular_file(path)) << entry.path;
        if (entry.executable) {
            EXPECT_EQ(access(path.c_str(), X_OK), 0) << entry.path;
        }
    }
    const fs::path licenses = prefix() / "share/composition-app/licenses";
    ASSERT_TRUE(fs::is_directory(licenses));
    EXPECT_FALSE(fs::is_empty(licenses));
    EXPECT_GT(fs::file_size(prefix() / "share/composition-app/brush2.png"), 0u);
}

TEST_F(Installed, TheInstalledProgramListsItsLicencesFromAnotherDirectory)
{
    TemporaryFolder elsewhere("zel-cwd");
    WorkingDirectory cwd(elsewhere.path);
    zel::test::ChildProcess program({(prefix() / "bin/composition-app").string(), "--zel-licenses"});
    ASSERT_TRUE(program.waitForExit(30));
    EXPECT_EQ(program.exitStatus(), 0) << program.err();
    const std::string listing = program.out();
    EXPECT_EQ(listing.find("(No license information found.)"), std::string::npos) << listing.substr(0, 500);
    size_t files = 0;
    for (const auto &file : fs::directory_iterator(prefix() / "share/composition-app/licenses")) {
        ++files;
        EXPECT_NE(listing.find("=== " + file.path().filename().string() + " "), std::string::npos)
            << file.path().filename();
    }
    EXPECT_GT(files, 0u);

    zel::test::ChildProcess ctl({(prefix() / "bin/composition-ctl").string(), "--help"});
    ASSERT_TRUE(ctl.waitForExit(30));
    EXPECT_EQ(ctl.exitStatus(), 0) << ctl.err();
}

TEST_F(Installed, TheInstalledProgramFetchesTheBrushPictureFromItsResources)
{
    TemporaryFolder elsewhere("zel-cwd");
    WorkingDirectory cwd(elsewhere.path);
    RunningFixture run(headless());
    ASSERT_TRUE(waitUntilSettled(run, 1)) << run.process().err();
    // brush2.png is drawn 256x256; the masked brush is the colour image (280x280) cut out by it.
    EXPECT_NE(summaryOf(run, id::fetchedImage).find("<br>256x256"), std::string::npos)
        << summaryOf(run, id::fetchedImage);
    EXPECT_NE(summaryOf(run, id::brushMask).find("<br>256x256"), std::string::npos) << summaryOf(run, id::brushMask);
    const std::string brush = summaryOf(run, id::maskedBrush);
    EXPECT_NE(brush.find("<br>280x280"), std::string::npos) << brush;
    Canvas canvas;
    ASSERT_TRUE(readCanvas(run, &canvas));
    EXPECT_EQ(canvas.width, 1024);
    stop(run);
}

TEST_F(Installed, WithoutTheBrushPictureInItsResourcesTheFetchGivesNoImage)
{
    // The same program and working directory with the picture moved away:
    // what the previous test found came from the installed resources.
    const fs::path picture = prefix() / "share/composition-app/brush2.png";
    const fs::path aside = prefix() / "brush2.png.aside";
    fs::rename(picture, aside);
    struct PutBack {
        fs::path from, to;
        ~PutBack() { fs::rename(from, to); }
    } putBack{aside, picture};

    TemporaryFolder elsewhere("zel-cwd");
    WorkingDirectory cwd(elsewhere.path);
    RunningFixture run(headless());
    ASSERT_TRUE(waitUntilSettled(run, 1)) << run.process().err();
    EXPECT_EQ(summaryOf(run, id::fetchedImage), "(no image)");
    EXPECT_EQ(summaryOf(run, id::maskedBrush), "(no image)");
    stop(run);
}

}  // namespace
