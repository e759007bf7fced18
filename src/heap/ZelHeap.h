#pragma once
// Process-wide reference-counting registry for heap values (texts, lists,
// images, node instance data...). A value is registered with count 0 right
// after allocation; retain adds one, release takes one, and the release that
// brings the count to 0 calls the value's deallocator exactly once.
// Singletons are never deallocated. Null is a no-op. Nothing here aborts:
// misuse (an unknown pointer, a release below zero) is logged.
#include <cstddef>
#include <cstdint>

#include "platform/ZelExport.h"

typedef void (*ZelDeallocateFunction)(void *);

ZEL_EXPORT void ZelHeap_init(void);
ZEL_EXPORT void ZelHeap_fini(void);
ZEL_EXPORT int32_t ZelRegisterF(const void *pointer, ZelDeallocateFunction deallocate, const char *file,
                                unsigned int line, const char *function, const char *name);
ZEL_EXPORT int32_t ZelRegisterSingletonF(const void *pointer, const char *file, unsigned int line,
                                         const char *function, const char *name);
ZEL_EXPORT int32_t ZelRetainF(const void *pointer, const char *file, unsigned int line, const char *function);
ZEL_EXPORT int32_t ZelReleaseF(const void *pointer, const char *file, unsigned int line, const char *function);

#define ZelRegister(pointer, deallocate) \
    ZelRegisterF((pointer), (deallocate), __FILE__, __LINE__, __func__, #pointer)
#define ZelRegisterSingleton(pointer) ZelRegisterSingletonF((pointer), __FILE__, __LINE__, __func__, #pointer)
#define ZelRetain(pointer) ZelRetainF((pointer), __FILE__, __LINE__, __func__)
#define ZelRelease(pointer) ZelReleaseF((pointer), __FILE__, __LINE__, __func__)

namespace zel::heap {

// The kind of a registered value: the address of its deallocator, or for a
// singleton the tag it was registered with (usually the deallocator of the
// type it belongs to, so a singleton mesh passes as a mesh).
using Kind = const void *;

inline Kind kindOf(ZelDeallocateFunction deallocate) { return reinterpret_cast<Kind>(deallocate); }

// Registers a singleton that counts as a value of `kind`.
void registerSingleton(const void *pointer, Kind kind, const char *name);

// Makes the registered value `pointer` count as a value of `kind` from now on
// (its deallocator stays). Node instance data is tagged with its node class
// this way. False when the pointer is not registered.
bool setKind(const void *pointer, Kind kind);

// Number of registered pointers that are currently alive (singletons included).
size_t liveCount();

// True when `pointer` is currently registered and alive as a value of `kind`.
// Used to accept process-local pointers that arrive as numbers in text.
bool isLive(const void *pointer, Kind kind);

// Current reference count of a registered pointer, or -1 if it is not registered.
int64_t referenceCount(const void *pointer);

}  // namespace zel::heap
