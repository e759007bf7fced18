#pragma once
// Small helpers shared by the value-type tests of this folder.
#include <cstdlib>
#include <string>

#include "heap/ZelHeap.h"

namespace type2 {

// Takes ownership of an allocated text and gives it back as a string.
inline std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}

// Takes and drops one reference, so a value made with count 0 is freed.
inline void dispose(const void *value)
{
    ZelRetainF(value, "test", 0, "");
    ZelReleaseF(value, "test", 0, "");
}

// A registered text's bytes, then the text disposed of.
inline std::string takeText(const char *text)
{
    std::string result = text ? text : "(null)";
    if (text)
        dispose(text);
    return result;
}

}  // namespace type2
