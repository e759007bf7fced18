#pragma once
// The text round trip every type module must survive, whatever the input:
// make a value from the text, print it, make a value from that print and
// print again; both prints must be the same. Each value made is disposed of
// (retain, then release), so nothing may stay on the heap.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "type/TypeModule.h"

namespace zel::type::testing {

// Makes a value from `text` in a port-sized slot, prints it, and disposes of it.
struct RoundTrip {
    std::string first, second;
};

inline std::string printAndDispose(const TypeModule &module, const char *text)
{
    alignas(std::max_align_t) unsigned char slot[512];
    if (module.valueSize > sizeof slot)
        return "(value too large for the test slot)";
    module.makeFromString(text, slot);
    char *printed = module.getString(slot);
    char *summary = module.getSummary(slot);
    std::string result = printed ? printed : "(null)";
    std::free(printed);
    std::free(summary);
    module.retain(slot);
    module.release(slot);
    return result;
}

inline RoundTrip roundTrip(const TypeModule &module, const char *text)
{
    RoundTrip trip;
    trip.first = printAndDispose(module, text);
    trip.second = printAndDispose(module, trip.first.c_str());
    return trip;
}

}  // namespace zel::type::testing
