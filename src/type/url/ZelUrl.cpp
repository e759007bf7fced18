#include "type/url/ZelUrl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <libgen.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"

namespace {

const char fileScheme[] = "file://";

bool isReserved(unsigned char byte)
{
    // Escaping "%" itself keeps escaped paths decodable: "a%b" becomes "a%25b", not a false
    // escape.
    return (byte >= 0x01 && byte <= 0x1f) || std::strchr("$&+,:;=?@# %", byte) != nullptr;
}

std::string escaped(const char *path)
{
    static const char digits[] = "0123456789abcdef";
    std::string result;
    for (const char *p = path ? path : ""; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (isReserved(byte)) {
            result += '%';
            // Each reserved byte becomes three characters, high nibble first: a space (0x20) gives
            // "%", digits[2], digits[0], that is "%20".
            result += digits[byte >> 4];
            result += digits[byte & 0xf];
        } else {
            result += *p;
        }
    }
    return result;
}

// A scheme is a letter followed by at least one more character among
// letters, digits and the range from "+" to "\" or "." (the backslash is
// literal inside the brackets), then "://".
bool hasScheme(const char *text)
{
    static regex_t expression;
    static bool compiled = false;
    static std::once_flag once;
    // call_once compiles on the first call only, even when several threads arrive together; a
    // failed compilation leaves compiled false, so every later call reports no scheme.
    std::call_once(once, [] {
        compiled = regcomp(&expression, "^[a-zA-Z][a-zA-Z0-9+-\\.]+://", REG_EXTENDED | REG_NOSUB) == 0;
        if (!compiled)
            ZEL_LOG_IN("hasScheme", "Couldn't compile the URL scheme expression.");
    });
    return compiled && regexec(&expression, text, 0, nullptr, 0) == 0;
}

bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::string workingDirectory()
{
    char buffer[1025];
    if (!getcwd(buffer, sizeof buffer)) {
        ZEL_LOG("Couldn't read the working directory.");
        return {};
    }
    return buffer;
}

std::string relativeBase(const char *path, bool isSave)
{
    const std::string cwd = workingDirectory();
    // A save target need not exist yet, so it always resolves against the working directory; a
    // read target uses the working directory only when the path is found there.
    if (isSave || exists(cwd + "/" + path))
        return cwd;
    const std::string resources = zel::url::resourcesDirectory();
    // With no resources directory, the working directory is used even though the path was not
    // found in it.
    return resources.empty() ? cwd : resources;
}

// A registered text made from `text` and handed back with count 0.
ZelText registered(const std::string &text) { return ZelText_make(text.c_str()); }

}  // namespace

namespace zel::url {

std::string resourcesDirectory()
{
    char executable[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for it; a result of 0 or -1 means no
    // link was read.
    ssize_t size = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (size <= 0)
        return {};
    executable[size] = '\0';
    char *real = realpath(executable, nullptr);
    if (!real)
        return {};
    // dirname may rewrite real in place, so it runs before free; /opt/app/bin/tool gives
    // /opt/app/bin/../share/composition-app, which realpath then collapses.
    std::string candidate = std::string(dirname(real)) + "/../share/composition-app";
    std::free(real);
    char *resolved = realpath(candidate.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string directory = resolved;
    std::free(resolved);
    struct stat status;
    // realpath also resolves plain files, so the result must still be checked to be a directory.
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    return directory;
}

}  // namespace zel::url

ZelUrl ZelUrl_makeFromJson(struct json_object *json) { return ZelText_makeFromJson(json); }
struct json_object *ZelUrl_getJson(ZelUrl url) { return zel::json::newString(url); }
char *ZelUrl_getSummary(ZelUrl url) { return ZelText_getSummary(url); }

ZelUrl ZelUrl_makeFromString(const char *text) { return zel::json::makeFromString<ZelUrl_makeFromJson>(text); }

char *ZelUrl_getString(ZelUrl url) { return zel::json::getString<ZelUrl_getJson>(url); }
void ZelUrl_retain(ZelUrl url) { ZelRetainF(url, "ZelUrl", 0, ""); }
void ZelUrl_release(ZelUrl url) { ZelReleaseF(url, "ZelUrl", 0, ""); }

const char ZelUrl__moduleDetails[] =
    "{\"title\":\"URL\",\"description\":\"Uniform Resource Locator.\",\"keywords\":[\"link\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelText\"]}";

ZEL_TYPE_MODULE(ZelUrl)

ZelText ZelUrl_escapePosixPath(ZelText path) { return registered(escaped(path)); }

ZelUrl ZelUrl_normalize(ZelUrl url, uint64_t isSave)
{
    const char *text = url ? url : "";
    std::string result;
    if (hasScheme(text)) {
        result = text;
    } else if (text[0] == '/') {
        result = fileScheme + escaped(text);
    } else if (text[0] == '~') {
        const char *home = std::getenv("HOME");
        result = fileScheme + escaped(home ? home : "") + escaped(text + 1);
    } else {
        result = fileScheme + escaped(relativeBase(text, isSave != 0).c_str()) + "/" + escaped(text);
    }
    if (!result.empty() && result.back() == '/')
        result.pop_back();
    return registered(result);
}

ZelText ZelUrl_getPosixPath(ZelUrl url)
{
    const size_t prefix = sizeof fileScheme - 1;
    if (!url || std::strncmp(url, fileScheme, prefix) != 0)
        return nullptr;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    };
    std::string path;
    for (const char *p = url + prefix; *p; ++p) {
        // A "%" is decoded only when two more characters follow; "%41" gives 4*16+1 = 65, "A". A
        // non-hexadecimal digit counts as 0, and a "%" near the end is copied as it is.
        if (*p == '%' && p[1] && p[2]) {
            path += static_cast<char>(digit(p[1]) * 16 + digit(p[2]));
            p += 2;
        } else {
            path += *p;
        }
    }
    return ZelText_makeWithMaxLength(path.c_str(), path.size());
}

uint64_t ZelUrl_isRelativePath(ZelUrl url)
{
    // Null and empty URLs count as not relative.
    if (!url || !url[0] || hasScheme(url) || url[0] == '/' || url[0] == '~')
        return 0;
    return 1;
}
