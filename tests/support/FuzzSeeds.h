#pragma once
// Seed inputs the fuzz targets write of themselves: run with
// ZEL_FUZZ_WRITE_SEEDS=<dir>, a target writes the real inputs it knows into
// <dir> (scripts/fuzz does so for an empty corpus) and exits.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zel::test {

// The folder seeds are asked for in, or nullptr when the target should fuzz.
inline const char *seedFolderAskedFor() { return std::getenv("ZEL_FUZZ_WRITE_SEEDS"); }

// Writes `bytes` as the seed file `name` in `folder`; aborts when it cannot,
// since a corpus missing its seeds would fuzz from nothing unnoticed.
inline void writeSeedFile(const std::string &folder, const std::string &name, const std::string &bytes)
{
    const std::string path = folder + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Run at a target's start: when seeds are asked for, `write(folder)` writes
// them and the program ends; otherwise nothing happens.
template <typename Write>
void writeSeedsIfAskedAndExit(Write write)
{
    if (const char *folder = seedFolderAskedFor()) {
        write(std::string(folder));
        std::exit(0);
    }
}

}  // namespace zel::test
