// Typed-text events written short for the console tests: C[x] W[x] L[x].
#pragma once

#include <string>
#include <vector>

#include "window/ZelWindowText.h"

namespace zel::test {

// Short builders of one kind of TypedEvent each, so expected lists in the console tests read as
// C(" "), W("hi"), L("two words").
inline window::TypedEvent C(const char *text) { return {window::TypedEvent::Character, text}; }
inline window::TypedEvent W(const char *text) { return {window::TypedEvent::Word, text}; }
inline window::TypedEvent L(const char *text) { return {window::TypedEvent::Line, text}; }

// Prints events as kind letter and bracketed text, each followed by a space: Character "a" then
// Line "a b" give "C[a] L[a b] "; any kind but Character or Word prints as L.
inline std::string describe(const std::vector<window::TypedEvent> &events)
{
    std::string out;
    for (const window::TypedEvent &event : events)
        out += std::string(event.kind == window::TypedEvent::Character ? "C"
                           : event.kind == window::TypedEvent::Word    ? "W"
                                                                       : "L") +
               "[" + event.text + "] ";
    return out;
}

}  // namespace zel::test
