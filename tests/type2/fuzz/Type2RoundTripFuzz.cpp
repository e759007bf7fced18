// libFuzzer target: arbitrary bytes through the text round trip of every
// type module of points, transforms, colors, fonts, URLs, screens, window
// values and hand values (make from string, get string, make from that, get
// string again: both prints must agree), and through URL normalisation and
// path decoding as raw text. Built on demand with clang (see CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "support/TypeRoundTrip.h"
#include "type/TypeModule.h"
#include "type2/Type2Names.h"
#include "type/url/ZelUrl.h"

namespace {

void dispose(const void *text)
{
    ZelRetainF(text, "fuzz", 0, "");
    ZelReleaseF(text, "fuzz", 0, "");
}

}  // namespace

// Refused inputs are logged; millions of log lines would be most of the work.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *name : zel::type::testing::type2Names) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(name);
        if (!module)
            std::abort();
        zel::type::testing::RoundTrip trip = zel::type::testing::roundTrip(*module, text.c_str());
        if (trip.first != trip.second) {
            std::fprintf(stderr, "%s: round trip differs:\n  %s\n  %s\n", name, trip.first.c_str(),
                         trip.second.c_str());
            std::abort();
        }
    }
    dispose(ZelUrl_normalize(text.c_str(), size % 2));
    dispose(ZelUrl_getPosixPath(text.c_str()));
    dispose(ZelUrl_escapePosixPath(text.c_str()));
    ZelUrl_isRelativePath(text.c_str());
    return 0;
}
