#pragma once
// The state text of a set-up composition: a DOT graph with one node statement
// per node, carrying its class, version, port layout, the JSON text of every
// data input, the throttling of its triggers and the address of its instance
// data. Written before a composition is replaced and applied to the
// replacement (StateText.h reads it back).
namespace zel::engine {

// A copy of `text` with a backslash before every '"' and '\'. malloc'd.
char *transcodeToGraphvizIdentifier(const char *text);

// The state text of the set-up composition (malloc'd), or nullptr when none
// is set up. No event may be running (the composition is paused or stopped).
char *serialize();

// Applies a state text to the set-up composition: input values (renamed nodes
// and ports found through `compositionDiff`), then instance-data addresses,
// then the list builders are rebuilt. An address is taken only when the heap
// knows it as live instance data of the node's own class; anything else in
// the text is logged and ignored.
void unserialize(const char *text);

}  // namespace zel::engine
