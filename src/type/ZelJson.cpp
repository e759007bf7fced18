#include "type/ZelJson.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zel::json {

namespace {

// Writes the same text json-c's own real printing would with the "%f" format,
// but never truncated.
int printReal(json_object *value, printbuf *buffer, int /*level*/, int /*flags*/)
{
    double number = json_object_get_double(value);
    if (std::isnan(number))
        return printbuf_memappend(buffer, "NaN", 3);
    if (std::isinf(number))
        return number > 0 ? printbuf_memappend(buffer, "Infinity", 8) : printbuf_memappend(buffer, "-Infinity", 9);

    char local[128];
    int size = std::snprintf(local, sizeof local, "%f", number);
    if (size < 0)
        return -1;
    char *text = local;
    char *large = nullptr;
    if (size >= static_cast<int>(sizeof local)) {
        large = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
        if (!large)
            return -1;
        std::snprintf(large, static_cast<size_t>(size) + 1, "%f", number);
        text = large;
    }
    // Like json-c: a locale's decimal comma is written as a point.
    if (char *comma = std::strchr(text, ','))
        *comma = '.';
    int written = printbuf_memappend(buffer, text, size);
    std::free(large);
    return written < 0 ? -1 : size;
}

struct LoadTimeInitialiser {
    LoadTimeInitialiser() { initialise(); }
} loadTimeInitialiser;

}  // namespace

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { json_c_set_serialization_double_format("%f", JSON_C_OPTION_GLOBAL); });
}

json_object *newReal(double value)
{
    json_object *real = json_object_new_double(value);
    if (real)
        json_object_set_serializer(real, printReal, nullptr, nullptr);
    return real;
}

char *toString(json_object *value)
{
    initialise();
    return duplicate(json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN));
}

char *toStringAndPut(json_object *value)
{
    char *text = toString(value);
    json_object_put(value);
    return text;
}

json_object *parse(const char *text)
{
    if (!text)
        return nullptr;
    return json_tokener_parse(text);
}

char *duplicate(const char *text) { return strdup(text ? text : ""); }

}  // namespace zel::json
