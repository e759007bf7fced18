/*
 * Implements logging. A time base is recorded when the code is loaded. Each message is formatted
 * once into a buffer and then, unless silenced, written to standard error and to syslog.
 */
#include "log/ZelLog.h"

#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
double startTime = 0;
std::atomic<bool> quietSink{false};

// Records the time base when the program (or the library holding this unit) is loaded.
__attribute__((constructor)) void initAtLoad() { ZelLogInit(); }
}  // namespace

void ZelLogInit(void) { startTime = ZelLogGetTime(); }

double ZelLogGetTime(void)
{
    struct timeval t;
    gettimeofday(&t, nullptr);
    return t.tv_sec + t.tv_usec / 1000000.;
}

double ZelLogGetElapsedTime(void) { return ZelLogGetTime() - startTime; }

namespace zel::log {

std::string displayName(const char *function)
{
    std::string name = function ? function : "";
    // Only names starting with "__" are rewritten: "__12doSomethingX_block_invoke" keeps its first
    // 12 characters, "doSomethingX", and "__main_block_invoke_2" keeps "main".
    if (name.rfind("__", 0) == 0) {
        const char *p = name.c_str() + 2;
        char *end = nullptr;
        unsigned long length = std::strtoul(p, &end, 10);
        if (end != p && length > 0) {
            // A block inside a method: "__<N><method name><suffix>".
            name = std::string(end, std::min<size_t>(length, std::strlen(end)));
        } else {
            // A block inside a function: "__<function>_<suffix>".
            std::string rest(p);
            name = rest.substr(0, rest.find('_'));
        }
    }
    // A method name ending in ']', such as "-[Foo bar]", gets no parentheses.
    if (name.empty() || name.back() != ']')
        name += "()";
    return name;
}

void setQuiet(bool quiet) { quietSink.store(quiet, std::memory_order_relaxed); }

void vlog(const char *file, int line, const char *function, const char *format, va_list args)
{
    va_list measure;
    // The size is measured on a copy, because vsnprintf consumes the va_list and args is needed
    // again for the real write.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    std::vector<char> message(static_cast<size_t>(length) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    if (quietSink.load(std::memory_order_relaxed))
        return;

    const char *fileText = file ? file : "";
    const char *functionText = function ? function : "";
    int pid = getpid();
    // pid % 212 + 19 picks a 256-colour index from 19 to 230, e.g. pid 1000 gives 171, so each
    // process's lines keep one colour.
    std::fprintf(stderr, "\33[38;5;%dm# pid=%d  t=%8.4fs %27s:%-4d  %41s \t%s\33[0m\n", pid % 212 + 19, pid,
                 ZelLogGetElapsedTime(), fileText, line, displayName(functionText).c_str(), message.data());
    // The system log at warning level; its entries are readable by every user.
    syslog(LOG_WARNING, "%s:%d  %s()  %s", fileText, line, functionText, message.data());
}

}  // namespace zel::log

void ZelLog(const char *file, int line, const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    zel::log::vlog(file, line, function, format, args);
    va_end(args);
}
