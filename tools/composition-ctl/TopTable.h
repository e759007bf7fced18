#pragma once
// `composition-ctl top` without a terminal: a plain table every second, to
// be logged or read by a program. Each block is
//   # <local time, ISO 8601 with milliseconds and offset>
//   <node identifier> TAB <executions/s> TAB <mean ms> TAB <longest ms> TAB <last output summary>
//   ... one line per node, in the graph's order, then one per trigger port:
//   <trigger port identifier> TAB <fired/s> TAB <dropped/s>
// Tabs and line breaks inside a summary become spaces, so every line stays
// one record of its fields.
#include <chrono>
#include <string>

#include "TopFigures.h"

namespace ctl {

// The block for `snapshot`, stamped with the wall-clock time `wallTime`.
std::string plainBlock(const TopSnapshot &snapshot, std::chrono::system_clock::time_point wallTime);

// `text` with every control character (tab, line break, escape...) made a
// space: safe as one field of a line, and on a terminal.
std::string oneLine(const std::string &text);

// "2025-01-31T12:00:00.123+0100" in local time.
std::string isoTime(std::chrono::system_clock::time_point wallTime);

}  // namespace ctl
