#pragma once
// Node classes receive their trigger callbacks as plain C function pointers
// (`void (*)(ZelReal)`, `void (*)(void)`). There is one running composition,
// so each trigger number gets its own small function that forwards to
// fireTrigger(); these templates provide them for any value type.
#include <array>
#include <cstddef>
#include <utility>

#include "engine/Engine.h"

namespace zel::engine {

inline constexpr size_t maxTriggers = 32;

namespace detail {
template <typename T, size_t I>
void fireWithValue(T value) { fireTrigger(I, &value); }
template <size_t I>
void fireWithoutValue() { fireTrigger(I, nullptr); }

template <typename T, size_t... I>
constexpr std::array<void (*)(T), sizeof...(I)> valueCallbacks(std::index_sequence<I...>)
{
    return {&fireWithValue<T, I>...};
}
template <size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> eventCallbacks(std::index_sequence<I...>)
{
    return {&fireWithoutValue<I>...};
}
}  // namespace detail

// The callback that fires trigger `trigger` with a value of type T (nullptr
// beyond maxTriggers).
template <typename T>
void (*triggerCallback(size_t trigger))(T)
{
    static constexpr auto callbacks = detail::valueCallbacks<T>(std::make_index_sequence<maxTriggers>{});
    return trigger < maxTriggers ? callbacks[trigger] : nullptr;
}

// The callback that fires trigger `trigger`, which carries no data.
inline void (*eventTriggerCallback(size_t trigger))()
{
    static constexpr auto callbacks = detail::eventCallbacks(std::make_index_sequence<maxTriggers>{});
    return trigger < maxTriggers ? callbacks[trigger] : nullptr;
}

}  // namespace zel::engine
