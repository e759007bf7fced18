#pragma once
// The runner: the process that launched and supervises this one.
#include <sys/types.h>

namespace zel::runtime {

// The runner's process id from its decimal text, or 0 (no runner) when the
// text is not a whole positive number that fits a process id.
pid_t parseRunnerPid(const char *text);

// Whether the runner is gone. An id of 0 or less names no runner (a probe of
// it would address a process group, or every process, and always succeed),
// so it counts as gone. A runner counts as gone only when the system says no
// such process exists; a process we may not signal still exists.
bool runnerIsGone(pid_t runner);

}  // namespace zel::runtime
