#pragma once
// Small helpers for the value-type tests.
#include <cstdlib>
#include <string>

// Takes ownership of an allocated text (a summary or text form) and frees it.
inline std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    std::free(text);
    return result;
}
