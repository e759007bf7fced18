#pragma once
// The handle of a list type: a pointer to an opaque heap object. An element
// type's header names its list handle with ZEL_LIST_HANDLE(T) so that its own
// functions can take or return lists (ZelReal_average, T_getAllowedValues)
// without pulling in the list functions.
#define ZEL_LIST_HANDLE(T) typedef struct ZelListObject_##T *ZelList_##T;
