// libFuzzer target over the state text a host hands to zelUnserialize: any
// text, applied to a set-up composition, is read through Graphviz and applied
// without a crash or a leak, and leaves a composition whose own state text
// applies to it again without changing it.
//
// Input layout: byte 0 picks the composition (0: the painting graph set up,
// not started; 1: the value-node graph initialised, its triggers stopped; 2:
// its edited version initialised with the renaming difference set, as in a
// live replacement); the rest is the text. A state text is applied only to a
// composition whose triggers are stopped.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> the program writes the state text of each
// composition (for 2: the original's text, as a replacement applies it) into
// <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StateFixture.h"
#include "composition/PaintingDescription.h"
#include "log/ZelLog.h"
#include "support/FuzzSeeds.h"
#include "runtime/StateTransfer.h"

namespace {

using namespace fixture;

constexpr int compositions = 3;

const Description &graph(int which)
{
    switch (which) {
    case 0: return zel::composition::paintingDescription();
    case 1: return originalGraph();
    default: return editedGraph();
    }
}

std::string take(char *text)
{
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

void writeSeeds(const std::string &directory)
{
    for (int which = 0; which < compositions; ++which) {
        const std::string text = [&] {
            Running run(graph(which == 2 ? 1 : which), nullptr, which != 0);
            return take(zelSerialize());
        }();
        zel::test::writeSeedFile(directory, "state-" + std::to_string(which), std::string(1, char(which)) + text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    if (const char *directory = zel::test::seedFolderAskedFor()) {
        writeSeeds(directory);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || data[0] >= compositions) return -1;
    const int which = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    DiffScope diff(which == 2 ? renamingDiff : nullptr);
    Running run(graph(which), nullptr, which != 0);
    if (which != 0) nodeInstanceTriggerStop();
    zelUnserialize(text.c_str());
    const std::string once = take(zelSerialize());
    zelUnserialize(once.c_str());
    const std::string twice = take(zelSerialize());
    if (once != twice) {
        std::fprintf(stderr, "state text changed when applied to its own composition:\n%s\n%s\n", once.c_str(),
                     twice.c_str());
        std::abort();
    }
    return 0;
}
