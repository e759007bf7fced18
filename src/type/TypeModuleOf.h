#pragma once
// Builds and registers the TypeModule descriptor of a value type from the
// type's exported C functions, so that no type writes its adapters by hand.
//
// Adding the descriptor of a type T (in T's own .cpp, after its functions):
//
//     ZEL_TYPE_MODULE(ZelPoint2d);
//
// This expects the functions T_makeFromString, T_getString, T_getSummary,
// T_retain and T_release with the usual contract signatures:
//
//     T     T_makeFromString(const char *text);
//     char *T_getString(T value);
//     char *T_getSummary(T value);
//     void  T_retain(T value);
//     void  T_release(T value);
//
// A type whose interprocess form differs (images) uses
//
//     ZEL_TYPE_MODULE_WITH_INTERPROCESS(ZelImage);
//
// which also expects  char *T_getInterprocessString(T value).
//
// The descriptor is registered with registerTypeModule at load time under the
// name "T", and can also be reached directly as zel::type::typeModuleOf_T().
#include <new>

#include "type/TypeModule.h"

namespace zel::type {

// One descriptor per type: the value lives in a port slot of sizeof(T) bytes.
template <typename T, T (*MakeFromString)(const char *), char *(*GetString)(T),
          char *(*GetInterprocessString)(T), char *(*GetSummary)(T), void (*Retain)(T), void (*Release)(T)>
struct TypeModuleOf {
    static T read(const void *slot) { return *static_cast<const T *>(slot); }
    static void makeFromString(const char *text, void *slot) { new (slot) T(MakeFromString(text)); }
    static char *getString(const void *slot) { return GetString(read(slot)); }
    static char *getInterprocessString(const void *slot) { return GetInterprocessString(read(slot)); }
    static char *getSummary(const void *slot) { return GetSummary(read(slot)); }
    static void retain(const void *slot) { Retain(read(slot)); }
    static void release(const void *slot) { Release(read(slot)); }

    static const TypeModule &descriptor(const char *name)
    {
        static const TypeModule module{name,           sizeof(T),  makeFromString, getString, getInterprocessString,
                                       getSummary,     retain,     release};
        return module;
    }
};

// Registers a descriptor when the unit that defines it is loaded.
struct TypeModuleRegistration {
    explicit TypeModuleRegistration(const TypeModule &module) { registerTypeModule(&module); }
};

}  // namespace zel::type

#define ZEL_TYPE_MODULE_WITH_INTERPROCESS(T)                                                                    \
    namespace zel::type {                                                                                      \
    const TypeModule &typeModuleOf_##T()                                                                       \
    {                                                                                                          \
        return TypeModuleOf<T, T##_makeFromString, T##_getString, T##_getInterprocessString, T##_getSummary,   \
                            T##_retain, T##_release>::descriptor(#T);                                          \
    }                                                                                                          \
    static const TypeModuleRegistration registration_##T{typeModuleOf_##T()};                                  \
    }

#define ZEL_TYPE_MODULE(T)                                                                                     \
    namespace zel::type {                                                                                      \
    const TypeModule &typeModuleOf_##T()                                                                       \
    {                                                                                                          \
        return TypeModuleOf<T, T##_makeFromString, T##_getString, T##_getString, T##_getSummary, T##_retain,   \
                            T##_release>::descriptor(#T);                                                      \
    }                                                                                                          \
    static const TypeModuleRegistration registration_##T{typeModuleOf_##T()};                                  \
    }
