/*
 * Finds and assembles the licence texts. licenseFolder uses a folder set for tests when there is
 * one. Otherwise it resolves the executable's real path through /proc/self/exe, steps from its
 * folder to the share folder beside it, and resolves that too. licenseText joins every non-hidden
 * file of a folder into one page under an opening line.
 */
#include "window/Licenses.h"

#include <dirent.h>
#include <libgen.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zel::window {

namespace {
std::string &folderForTests()
{
    // A function-local static, so the string exists on first use whatever the order of static
    // initialisation.
    static std::string folder;
    return folder;
}
}  // namespace

void setLicenseFolderForTests(const std::string &folder) { folderForTests() = folder; }

std::string licenseFolder()
{
    if (!folderForTests().empty())
        return folderForTests();
    char executablePath[PATH_MAX + 1] = {};
    // readlink writes no terminator; one byte is kept free for the terminator set below.
    ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath - 1);
    if (length <= 0)
        return {};
    executablePath[length] = 0;
    char resolved[PATH_MAX];
    // Resolving symbolic links makes an executable started through a link find the folder beside
    // the real file.
    if (!realpath(executablePath, resolved))
        return {};
    // For example, /opt/app/bin/tool gives /opt/app/bin/../share/composition-app/licenses, which
    // is then resolved to /opt/app/share/composition-app/licenses.
    std::string folder = std::string(dirname(resolved)) + "/../share/composition-app/licenses";
    // Fails when the folder does not exist, giving "".
    if (!realpath(folder.c_str(), resolved))
        return {};
    return resolved;
}

std::string licenseText(const std::string &folder)
{
    std::string text = "This composition may include software licensed under the following terms:\n\n";
    DIR *directory = folder.empty() ? nullptr : opendir(folder.c_str());
    bool found = false;
    if (directory) {
        // readdir's order is kept, so the blocks follow the directory's order, unsorted.
        while (struct dirent *entry = readdir(directory)) {
            std::string name = entry->d_name;
            // Skips ".", ".." and hidden files.
            if (name.empty() || name[0] == '.')
                continue;
            // Headings drop the file's four-character extension (".txt").
            std::string heading = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
            // For example, MIT.txt gives the heading MIT; a name of four characters or fewer gets
            // an empty heading.
            std::ifstream file(folder + "/" + name, std::ios::binary);
            std::stringstream contents;
            if (file)
                contents << file.rdbuf();  // an unreadable file gives an empty block
            text += heading + "\n\n" + contents.str() + "\n\n";
            // Set even for an empty or unreadable file, so the not-found line appears only when no
            // entries were listed.
            found = true;
        }
        closedir(directory);
    }
    if (!found)
        text += "(No license information found.)\n";
    return text;
}

}  // namespace zel::window
