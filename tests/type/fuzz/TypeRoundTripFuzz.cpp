// libFuzzer target: arbitrary bytes through every type module's text round
// trip (make from string, get string, make from string, get string); the two
// printed forms must agree. Built on demand with clang (see CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/ZelLog.h"
#include "support/TypeRoundTrip.h"

// Refused inputs are logged; millions of log lines would be most of the work.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const zel::type::TypeModule *module : zel::type::allTypeModules()) {
        zel::type::testing::RoundTrip trip = zel::type::testing::roundTrip(*module, text.c_str());
        if (trip.first != trip.second) {
            std::fprintf(stderr, "%s: round trip differs:\n  %s\n  %s\n", module->name, trip.first.c_str(),
                         trip.second.c_str());
            std::abort();
        }
    }
    return 0;
}
