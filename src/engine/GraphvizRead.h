// Reading DOT text with Graphviz so that one text never changes how the next
// one is read.
//
// Graphviz's DOT scanner (cgraph, 2.42 as Debian 12 ships it) is one set of
// globals that outlives a read: a text that stops inside a quoted string, an
// HTML-like label or a comment leaves the scanner there, so every later text is
// taken as the rest of that string (refused) and appended to one buffer that
// grows by each text's size, without bound; and whatever follows the first
// graph of a text ("digraph a {} digraph b {}", or a stray "}") stays
// buffered and is read in place of the next text. Destroying the scanner after
// each read gives the next read a new one.
#pragma once

#include <graphviz/cgraph.h>

// The scanner's own clean-up (flex's yylex_destroy under cgraph's prefix).
// Declared weak, so that a Graphviz without it still links; the read then
// works as before.
extern "C" int aaglex_destroy(void) __attribute__((weak));

namespace zel::engine {

// agmemread, then the scanner put back to its first state. The graph, when
// there is one, is the caller's to agclose.
inline Agraph_t *readDotText(const char *text)
{
    Agraph_t *graph = agmemread(text);
    if (aaglex_destroy) aaglex_destroy();
    return graph;
}

}  // namespace zel::engine
