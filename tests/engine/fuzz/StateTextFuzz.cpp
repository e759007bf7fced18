// libFuzzer target over the state text a host hands to zelUnserialize: any
// text, applied to a set-up composition, is read through Graphviz and applied
// without a crash or a leak, and leaves a composition whose own state text
// applies to it again without changing it.
//
// Input layout: byte 0 picks the composition (0: the painting graph set up,
// not started; 1: the value-node graph initialised, its triggers stopped; 2:
// its edited version initialised with the renaming difference set, as in a
// live replacement); the rest is the text. A state text is applied only to a
// composition whose triggers are stopped, as a live replacement applies it.
//
// Setting a composition up and taking it down costs far more than applying a
// text, so the composition of the last input's kind is kept across inputs and
// replaced only when an input asks for another kind. After every input the
// text the composition had when it was set up is applied again and must give
// that same text back: each input starts from the same state, so a fault never
// depends on the inputs before it.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> the program writes the state text of each
// composition (for 2: the original's text, as a replacement applies it) into
// <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "StateFixture.h"
#include "composition/PaintingDescription.h"
#include "log/ZelLog.h"
#include "runtime/StateTransfer.h"
#include "support/FuzzSeeds.h"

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

[[noreturn]] void fail(const char *what, const std::string &expected, const std::string &got)
{
    std::fprintf(stderr, "%s:\n--- expected\n%s\n--- got\n%s\n", what, expected.c_str(), got.c_str());
    std::abort();
}

// The composition kept across inputs, with the difference it was set up under
// and the state text it had then.
class Kept {
public:
    void use(int which)
    {
        if (which == which_) return;
        drop();
        diff_.emplace(which == 2 ? renamingDiff : nullptr);
        run_.emplace(graph(which), nullptr, which != 0);
        if (which != 0) nodeInstanceTriggerStop();
        baseline_ = take(zelSerialize());
        which_ = which;
    }

    // Applies the set-up's own text again, unless `now` (the composition's
    // text) already is it; it must give that text back.
    void restore(const std::string &now) const
    {
        if (now == baseline_) return;
        zelUnserialize(baseline_.c_str());
        const std::string restored = take(zelSerialize());
        if (restored != baseline_) fail("the composition's first state text did not restore it", baseline_, restored);
    }

    void drop()
    {
        if (which_ < 0) return;
        // Taken down with its difference still set, as the composition of an
        // input was before; reading its text under a difference marked it as
        // replaced, so it leaves what it spares in the hand-over record.
        run_.reset();
        diff_.reset();
        // No composition follows to take that record: cleaning up with none
        // set up lets go of it (otherwise it would be lost when the process ends).
        ::cleanup();
        which_ = -1;
    }

private:
    int which_ = -1;
    std::optional<DiffScope> diff_;
    std::optional<Running> run_;
    std::string baseline_;
};

Kept kept;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    zel::test::writeSeedsIfAskedAndExit(writeSeeds);
    // Whatever the engine makes on first use (descriptions, queues, type
    // tables) is made now, by setting each kind up once, so that the handler
    // registered after it runs at exit before any of it goes away.
    for (int which = 0; which < compositions; ++which) kept.use(which);
    kept.drop();
    std::atexit([] { kept.drop(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || data[0] >= compositions) return -1;
    kept.use(data[0]);
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    zelUnserialize(text.c_str());
    const std::string once = take(zelSerialize());
    zelUnserialize(once.c_str());
    const std::string twice = take(zelSerialize());
    if (once != twice) fail("state text changed when applied to its own composition", once, twice);
    kept.restore(twice);
    return 0;
}
