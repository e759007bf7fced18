#pragma once
// Make List, generated for a fixed number of items of any element type: a new
// list holding the inputs in port order (appending retains each item). Each
// specialisation (zel.list.make.<N>.<Type>) exports these under its own names.
namespace zel::node::makelist {

template <typename List, typename T, List (*Create)(), void (*Append)(List, T)>
void make2(T item1, T item2, List *list)
{
    *list = Create();
    Append(*list, item1);
    Append(*list, item2);
}

// The generated classes carry no metadata.
inline constexpr const char *moduleDetails = "{}";

}  // namespace zel::node::makelist
