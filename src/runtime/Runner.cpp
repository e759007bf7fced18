/*
 * Parses the runner's process id from text and tells whether that process is gone.
 */
#include "runtime/Runner.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zel::runtime {

pid_t parseRunnerPid(const char *text)
{
    // A leading sign or space is refused, so "-5" and " 5" give 0, as do trailing characters and
    // values beyond INT_MAX.
    if (!text || *text < '0' || *text > '9')
        return 0;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value > INT_MAX)
        return 0;
    return static_cast<pid_t>(value);
}

bool runnerIsGone(pid_t runner)
{
    if (runner <= 0)
        return true;
    // Signal 0 only probes the process. Only ESRCH counts as gone, so a process that may not be
    // signalled (EPERM) counts as alive.
    return kill(runner, 0) != 0 && errno == ESRCH;
}

}  // namespace zel::runtime
