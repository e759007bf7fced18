#pragma once
// The list family: ZelList_T for an element type T, declared by one macro.
// See ZelListTemplate.h for the behaviour and for how to add a list type.
#include <cstdint>

#include <json-c/json.h>

#include "platform/ZelExport.h"
#include "type/list/ZelListHandle.h"

// Declares every exported function of ZelList_T. The element type T must be
// declared before (its header), together with ZEL_LIST_HANDLE(T).
#define ZEL_LIST_DECLARE(T)                                                                             \
    ZEL_LIST_HANDLE(T)                                                                                  \
    ZEL_EXPORT ZelList_##T ZelListCreate_##T(void);                                                     \
    ZEL_EXPORT ZelList_##T ZelListCopy_##T(ZelList_##T list);                                           \
    ZEL_EXPORT uint64_t ZelListGetCount_##T(ZelList_##T list);                                          \
    ZEL_EXPORT T ZelListGetValue_##T(ZelList_##T list, uint64_t index);                                 \
    ZEL_EXPORT void ZelListSetValue_##T(ZelList_##T list, T value, uint64_t index);                     \
    ZEL_EXPORT void ZelListInsertValue_##T(ZelList_##T list, T value, uint64_t index);                  \
    ZEL_EXPORT void ZelListPrependValue_##T(ZelList_##T list, T value);                                 \
    ZEL_EXPORT void ZelListAppendValue_##T(ZelList_##T list, T value);                                  \
    ZEL_EXPORT void ZelListExchangeValues_##T(ZelList_##T list, uint64_t index1, uint64_t index2);      \
    ZEL_EXPORT void ZelListShuffle_##T(ZelList_##T list, double chaos);                                 \
    ZEL_EXPORT void ZelListReverse_##T(ZelList_##T list);                                               \
    ZEL_EXPORT void ZelListCut_##T(ZelList_##T list, int64_t startIndex, int64_t itemCount);            \
    ZEL_EXPORT void ZelListRemoveFirstValue_##T(ZelList_##T list);                                      \
    ZEL_EXPORT void ZelListRemoveLastValue_##T(ZelList_##T list);                                       \
    ZEL_EXPORT void ZelListRemoveValue_##T(ZelList_##T list, uint64_t index);                           \
    ZEL_EXPORT void ZelListRemoveAll_##T(ZelList_##T list);                                             \
    /* The heap's deallocation function of the list (takes a ZelList_T). */                            \
    ZEL_EXPORT void ZelListDestroy_##T(void *list);                                                     \
    ZEL_EXPORT ZelList_##T ZelList_##T##_makeFromJson(struct json_object *json);                        \
    ZEL_EXPORT struct json_object *ZelList_##T##_getJson(ZelList_##T list);                             \
    ZEL_EXPORT char *ZelList_##T##_getSummary(ZelList_##T list);                                        \
    ZEL_EXPORT ZelList_##T ZelList_##T##_makeFromString(const char *text);                              \
    ZEL_EXPORT char *ZelList_##T##_getString(ZelList_##T list);                                         \
    ZEL_EXPORT void ZelList_##T##_retain(ZelList_##T list);                                             \
    ZEL_EXPORT void ZelList_##T##_release(ZelList_##T list);                                            \
    ZEL_EXPORT const char ZelList_##T##__moduleDetails[];
