#pragma once
// Writes a composition's graph (DOT text) to a file whose name chooses the
// format: ".dot" the text itself, ".svg" and ".png" a picture drawn by
// Graphviz's dot program. The file appears complete or not at all: the
// output is written beside it under a temporary name and renamed at the end.
#include <functional>
#include <string>

namespace ctl {

// The dot output format for `path` ("dot", "svg" or "png"), or an empty text
// when its extension is none of those.
std::string graphFormatOf(const std::string &path);

// Writes `path` whole or not at all: `write` fills a new file beside it (given
// its descriptor and its name), which is renamed to `path` once `write`
// returns no problem, else removed. Returns an empty text on success, else
// what went wrong, for the user.
std::string writeFileWhole(const std::string &path,
                           const std::function<std::string(int fd, const std::string &temporary)> &write);

// Returns an empty text on success, else what went wrong, for the user.
std::string writeGraphFile(const std::string &dotText, const std::string &path);

}  // namespace ctl
