// The Debian package made by `cpack -G DEB` from this build: its files, its
// declared dependencies (runtime libraries found from the binaries, plus what
// the programs use without linking it; never a -dev package), and the
// programs, unpacked, running from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RunnerLink.h"

namespace fs = std::filesystem;
using zel::test::ChildProcess;
using zel::test::TemporaryFolder;

namespace {

// Checks the Debian package that cpack builds from this tree. The package is made once per suite
// in SetUpTestSuite, or taken from ZEL_PACKAGE_FOLDER when that is set. run() starts a child
// process and returns its status and captured output, with status -1 on timeout. splitOn() breaks
// dpkg-deb's output into trimmed, non-empty parts. The three tests read the package's file list
// and its Depends field with dpkg-deb, then unpack it into a temporary folder and run each program
// from there. Each test's SetUp fails at once, showing the cpack output, when no .deb was found.
struct Output {
    int status = -1;
    std::string out, err;
};

// Waits at most seconds, 300 by default. On timeout the status is -1, and whatever output was
// captured so far is kept for the failure message.
Output run(const std::vector<std::string> &args, double seconds = 300)
{
    ChildProcess child(args);
    if (!child.waitForExit(seconds)) return {-1, child.out(), child.err()};
    return {child.exitStatus(), child.out(), child.err()};
}

// Splits on separator and trims leading spaces, trailing spaces and newlines from each part. For
// example, a part that is a space, libzmq5 and a newline becomes libzmq5. A part of only spaces
// becomes empty, because erase(0, npos) clears it, and it is dropped.
std::vector<std::string> splitOn(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        part.erase(0, part.find_first_not_of(' '));
        // On an empty part, find_last_not_of returns npos, and npos + 1 wraps to 0, so erase(0)
        // leaves the part empty.
        part.erase(part.find_last_not_of(" \n") + 1);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

class Package : public ::testing::Test {
protected:
    // One package for the whole suite: making it installs the build and
    // compresses it, which takes a while. Under CTest, test Package.Make has
    // made it already, into ZEL_PACKAGE_FOLDER, for the three tests at once.
    static void SetUpTestSuite()
    {
        std::string made_in;
        // With a folder given, nothing is built here. made_.err is preset so that SetUp's message
        // says where the .deb was expected.
        if (const char *given = std::getenv("ZEL_PACKAGE_FOLDER"); given && *given) {
            made_in = given;
            made_.err = "no .deb in " + made_in + " (test Package.Make makes it)";
        } else {
            folder_ = new TemporaryFolder("zel-package");
            made_in = folder_->path();
            // Built only when no folder was given. The temporary folder lives until
            // TearDownTestSuite deletes it.
            made_ = run({ZEL_CPACK_COMMAND, "-G", "DEB", "--config", ZEL_CPACK_CONFIG, "-B", made_in});
        }
        // The error_code overload keeps a missing folder from throwing. The loop then sees no
        // entries, and deb_ stays empty.
        std::error_code missing;
        // If several .deb files are present, the last one iterated wins.
        for (const auto &entry : fs::directory_iterator(made_in, missing))
            if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
    static void TearDownTestSuite()
    {
        // folder_ is null when ZEL_PACKAGE_FOLDER was used, and deleting null does nothing.
        delete folder_;
        folder_ = nullptr;
    }
    // An empty deb_ fails every test before it runs any command.
    void SetUp() override { ASSERT_FALSE(deb_.empty()) << made_.out << made_.err; }

    static inline TemporaryFolder *folder_ = nullptr;
    static inline Output made_;
    static inline std::string deb_;
};

TEST_F(Package, IsNamedAfterTheProgramAndVersionAndHoldsEverythingInstalled)
{
    // rfind with position 0 returns 0 only when the file name starts with composition-app_, the
    // version and an underscore.
    EXPECT_EQ(fs::path(deb_).filename().string().rfind(std::string("composition-app_") + ZEL_PROJECT_VERSION + "_", 0),
              0u)
        << deb_;
    Output contents = run({ZEL_DPKG_DEB_COMMAND, "--contents", deb_});
    ASSERT_EQ(contents.status, 0) << contents.err;
    const char *expected[] = {
        "./usr/bin/composition-app",
        "./usr/bin/composition-ctl",
        "./usr/bin/composition-host",
        "./usr/lib/libZelCompositionStub.so",
        "./usr/share/applications/composition-app.desktop",
        "./usr/share/composition-app/brush2.png",
        "./usr/share/composition-app/licenses/",
        "./usr/share/composition-app/compositions/painting.so",
        "./usr/share/composition-app/compositions/painting-grey.so",
        "./usr/share/composition-app/compositions/painting-grey.diff.json",
        "./usr/share/man/man1/composition-app.1.gz",
        "./usr/share/man/man1/composition-ctl.1.gz",
        "./usr/share/man/man1/composition-host.1.gz",
    };
    for (const char *file : expected)
        EXPECT_NE(contents.out.find(std::string(" ") + file + "\n"), std::string::npos) << file;
    // The licences of the linked libraries, one file each, came along.
    const std::vector<std::string> lines = splitOn(contents.out, '\n');
    // Lines ending in a slash are directories; the remaining lines under /licenses/ are licence
    // files.
    const auto licences = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("/licenses/") != std::string::npos && line.back() != '/';
    });
    EXPECT_GE(licences, 10);
}

TEST_F(Package, DependsOnTheRuntimeLibrariesAndWhatIsUsedWithoutLinking)
{
    Output field = run({ZEL_DPKG_DEB_COMMAND, "--field", deb_, "Depends"});
    ASSERT_EQ(field.status, 0) << field.err;
    std::vector<std::string> names;
    for (const std::string &entry : splitOn(field.out, ','))
        names.push_back(entry.substr(0, entry.find_first_of(" (")));
    const char *needed[] = {// found from the binaries
                            "libzmq5", "libjson-c5", "libgtk-3-0", "libfreeimage3", "libavcodec59",
                            "libwebsockets17", "libgvc6", "libc6",
                            // used without being linked
                            "libgl1-mesa-dri", "fonts-dejavu-core", "graphviz"};
    for (const char *name : needed)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " in " << field.out;
    // No dependency may be a development package.
    for (const std::string &name : names)
        EXPECT_EQ(name.find("-dev"), std::string::npos) << name;
}

TEST_F(Package, ItsProgramsRunUnpackedAndFindTheirResources)
{
    TemporaryFolder root("zel-unpacked");
    // -x unpacks the files without installing them, so the programs run from the temporary root.
    ASSERT_EQ(run({ZEL_DPKG_DEB_COMMAND, "-x", deb_, root.path()}).status, 0);
    const std::string bin = root.path() + "/usr/bin/";
    Output licences = run({bin + "composition-app", "--zel-licenses"}, 60);
    EXPECT_EQ(licences.status, 0) << licences.err;
    // The app must find its licence files from the unpacked location, and it prints each file
    // under a === name === header.
    EXPECT_NE(licences.out.find("=== libzmq5.txt ==="), std::string::npos) << licences.out.substr(0, 400);
    Output help = run({bin + "composition-ctl", "--help"}, 60);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: composition-ctl"), std::string::npos);
    Output host = run({bin + "composition-host", "--help"}, 60);
    EXPECT_EQ(host.status, 0) << host.err;
}

}  // namespace
