#pragma once
// The one logging facility: every diagnostic goes to standard error as a
// coloured line (process id, time since start, source file and line, function)
// and to the system log at warning level.
#include <cstdarg>
#include <string>

#include "platform/ZelExport.h"

ZEL_EXPORT void ZelLogInit(void);
ZEL_EXPORT double ZelLogGetTime(void);
ZEL_EXPORT double ZelLogGetElapsedTime(void);
ZEL_EXPORT void ZelLog(const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

namespace zel::log {
void vlog(const char *file, int line, const char *function, const char *format, va_list args);
// The name shown for `function` in a log line: the enclosing function of a
// block or lambda label, followed by "()" unless it is a bracketed method name.
std::string displayName(const char *function);
// Silences the log sink (standard error and the system log) while `quiet` is
// true; messages are still formatted, so their arguments are still read. For
// programs that drive the code with millions of bad inputs (the fuzz targets).
void setQuiet(bool quiet);
}  // namespace zel::log

// Logs with the caller's source file (relative to src/), line and function.
#define ZEL_LOG(...) ZelLog(__FILE__, __LINE__, __func__, __VA_ARGS__)
// Inside a lambda or a dispatched task, __func__ is "operator()": pass the
// enclosing function's name instead so the display name stays meaningful.
#define ZEL_LOG_IN(function, ...) ZelLog(__FILE__, __LINE__, function, __VA_ARGS__)
