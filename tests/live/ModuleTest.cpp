// Composition modules loaded by the host: a module runs from a private copy,
// unloads completely, and one that cannot be run is refused with the reason
// before anything of it is used.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CompositionModule.h"
#include "composition/PaintingDescription.h"
#include "composition/PaintingGreyDescription.h"
#include "links/RunningFixture.h"

namespace {

using zel::host::CompositionModule;
namespace fs = std::filesystem;

// Both folders come from compile-time definitions: the built composition modules and the
// deliberately broken test modules, which these tests only read.
const std::string modules = ZEL_COMPOSITION_MODULE_DIR;
const std::string testModules = ZEL_TEST_MODULE_DIR;

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, because the
// failed stream yields no characters.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts every entry directly inside the folder, including subfolders and hidden files, without
// descending; a missing folder makes the directory iterator throw.
size_t filesIn(const std::string &folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) ++n;
    return n;
}

class Modules : public testing::Test {
protected:
    zel::test::TemporaryFolder folder{"zel-modules"};
};

TEST_F(Modules, APaintingModuleHoldsThePaintingTableAndUnloadsCompletely)
{
    // Both builds declare the same node count, so the grey build only edits nodes and adds or
    // drops none.
    const struct {
        const char *file;
        const char *name;
        size_t nodes;
    } cases[] = {{"painting.so", "painting", 33}, {"painting-grey.so", "painting-grey", 33}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        // On failure the result is empty and the reason is written to why, which the assertion
        // prints.
        auto module = CompositionModule::load(modules + "/" + c.file, folder.path(), &why);
        ASSERT_TRUE(module) << why;
        EXPECT_STREQ(module->description().name, c.name);
        // The table is the module's own, not this program's copy of it.
        Dl_info where{};
        // dladdr returns nonzero only if the address lies inside a loaded object, and it reports
        // that object's path; the path must start with the temporary folder.
        ASSERT_NE(dladdr(&module->description(), &where), 0);
        EXPECT_EQ(std::string(where.dli_fname).find(folder.path()), 0u) << where.dli_fname;
        EXPECT_EQ(module->description().nodes.size(), c.nodes);
        // The name is the file name the module was loaded from, not the path of its copy.
        EXPECT_EQ(module->name(), c.file);
        // It runs from the private copy, which the loader has mapped; the
        // file itself is gone at once, so nothing is left behind whatever
        // ends the process.
        const std::string copy = module->privateCopy();
        // rfind with position 0 can only match at the start, so this checks that the copy lies
        // directly under the test's folder.
        EXPECT_EQ(copy.rfind(folder.path() + "/", 0), 0u) << copy;
        // /proc/self/maps lists each file-backed mapping by path, and a mapping stays listed after
        // its file is unlinked, so the copy shows here while fs::exists reports it gone.
        EXPECT_NE(readAll("/proc/self/maps").find(copy), std::string::npos);
        EXPECT_FALSE(fs::exists(copy));
        // Dropping the module must unmap it: the copy's path may no longer appear in any mapping.
        module.reset();
        EXPECT_EQ(readAll("/proc/self/maps").find(copy), std::string::npos) << "the module is still mapped";
    }
    EXPECT_EQ(filesIn(folder.path()), 0u);
}

TEST_F(Modules, TheGreyModuleIsThePaintingWithItsTwoEdits)
{
    std::string why;
    auto module = CompositionModule::load(modules + "/painting-grey.so", folder.path(), &why);
    ASSERT_TRUE(module) << why;
    const zel::engine::Description &grey = module->description();
    const zel::engine::Description &painting = zel::composition::paintingDescription();
    ASSERT_EQ(grey.nodes.size(), painting.nodes.size());
    std::string saturation;
    for (size_t i = 0; i < grey.nodes.size(); ++i) {
        const std::string name = painting.nodes[i].name;
        EXPECT_EQ(grey.nodes[i].name, name == "Scale3" ? "HueScale" : name);
        EXPECT_EQ(grey.nodes[i].nodeClass, painting.nodes[i].nodeClass) << "the host's own classes";
        for (const auto &constant : grey.nodes[i].constants)
            if (name == "MakeHSLColor" && std::string(constant.port) == "saturation") saturation = constant.text;
    }
    EXPECT_EQ(saturation, "0.000000");
    EXPECT_EQ(grey.cables.size(), painting.cables.size());
}

TEST_F(Modules, ModulesThatCannotRunAreRefusedWithTheReason)
{
    // A third of a real module gives a file that starts like the real one but is cut off partway.
    const std::string painting = readAll(modules + "/painting.so");
    const std::string truncated = folder.path() + "/truncated.so";
    std::ofstream(truncated, std::ios::binary) << painting.substr(0, painting.size() / 3);
    const std::string empty = folder.path() + "/empty.so";
    std::ofstream(empty, std::ios::binary).flush();
    // Copies go into a subfolder of their own so that the count below sees only copies, not
    // truncated.so and empty.so beside it.
    const std::string folderCopies = folder.path() + "/copies";
    fs::create_directory(folderCopies);

    const struct {
        std::string path;
        const char *says;
    } cases[] = {
        {truncated, "cannot be loaded"},
        {empty, "cannot be loaded"},
        {folder.path() + "/missing.so", "cannot be read"},
        {ZEL_STUB_LIBRARY, "holds no composition"},
        {testModules + "/broken-class.so", "of a class (elsewhere.class) that this program does not have"},
        {testModules + "/broken-cable.so", "Nowhere"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        // Each case must fail with a reason, leave no copy behind and leave nothing of the folder
        // mapped, so a refusal happens before the copy stays loaded.
        EXPECT_FALSE(CompositionModule::load(c.path, folderCopies, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(filesIn(folderCopies), 0u) << "the private copy is deleted";
        EXPECT_EQ(readAll("/proc/self/maps").find(folderCopies), std::string::npos) << "nothing stays loaded";
    }
}

}  // namespace
