#pragma once
// Marks a function or variable as part of the program's exported C interface:
// C linkage, default visibility, so hosts and tools can find it by name (dlsym).
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))
