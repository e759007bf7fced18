/*
 * Prints the licence texts found in a folder. licenseFolder hands on the window module's folder.
 * listLicenses writes a heading, then each entry not beginning with '.' under a banner, with its
 * bytes copied unchanged in 1024-byte reads.
 */
#include "runtime/Licenses.h"

#include "window/Licenses.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace zel::runtime {

std::string licenseFolder() { return zel::window::licenseFolder(); }

void listLicenses(const std::string &folder, FILE *out)
{
    std::fputs("This composition may include software licensed under the following terms:\n\n", out);
    // An empty folder name, or a folder that cannot be opened, prints only the heading and the
    // no-licence line.
    DIR *directory = folder.empty() ? nullptr : opendir(folder.c_str());
    bool printed = false;
    if (directory) {
        while (struct dirent *entry = readdir(directory)) {
            if (entry->d_name[0] == '.')
                continue;
            std::fprintf(out, "=== %s =====================================================\n\n", entry->d_name);
            std::string path = folder + "/" + entry->d_name;
            int fd = open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                char buffer[1024];
                ssize_t n;
                while ((n = read(fd, buffer, sizeof buffer)) > 0)
                    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
                close(fd);
            }
            std::fputs("\n\n\n", out);
            // printed is set even when the entry cannot be opened or read, so such an entry still
            // gives a banner with an empty body.
            printed = true;
        }
        closedir(directory);
    }
    if (!printed)
        std::fputs("(No license information found.)\n", out);
}

}  // namespace zel::runtime
