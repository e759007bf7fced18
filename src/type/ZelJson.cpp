/*
 * JSON helpers shared by the value types, built on json-c. newReal and newString attach this
 * file's serialisers to the objects they make, so reals print in "%f" form with NaN and infinities
 * spelled out, and strings escape every control byte. toString copies json-c's text into a new
 * allocation that the caller frees with free(). initialise sets json-c's global double format
 * once: at load through a static object, and again before each toString.
 */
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
    // "%f" never uses an exponent, so large magnitudes overflow the local buffer. 1e300 needs over
    // 300 characters, so the number is printed again into a heap buffer of the size first
    // reported.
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
    // Returns the number of characters written, or -1 when appending fails.
    int written = printbuf_memappend(buffer, text, size);
    std::free(large);
    return written < 0 ? -1 : size;
}

// Writes a JSON string the way json-c does, with one escape table for every
// control byte.
int printString(json_object *value, printbuf *buffer, int /*level*/, int flags)
{
    const char *text = json_object_get_string(value);
    const size_t length = static_cast<size_t>(json_object_get_string_len(value));
    static const char hex[] = "0123456789abcdef";
    if (printbuf_memappend(buffer, "\"", 1) < 0)
        return -1;
    // Unescaped bytes are gathered into runs and appended with one call per run. For a, tab, b it
    // appends "a", then the escape \t, then "b", between the quotes.
    size_t start = 0;  // bytes before `i` not yet written
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
        int escapeLength = 2;
        switch (c) {
        case '\b': escape[1] = 'b'; break;
        case '\t': escape[1] = 't'; break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        case '"': escape[1] = '"'; break;
        case '\\': escape[1] = '\\'; break;
        // A slash is escaped as \/ unless the caller's flags include
        // JSON_C_TO_STRING_NOSLASHESCAPE.
        case '/':
            if (flags & JSON_C_TO_STRING_NOSLASHESCAPE)
                continue;
            escape[1] = '/';
            break;
        default:
            if (c >= 0x20)
                continue;
            std::memcpy(escape + 1, "u00", 3);
            escape[4] = hex[c >> 4];
            escape[5] = hex[c & 0xf];
            escapeLength = 6;
        }
        if ((i > start && printbuf_memappend(buffer, text + start, static_cast<int>(i - start)) < 0) ||
            printbuf_memappend(buffer, escape, escapeLength) < 0)
            return -1;
        start = i + 1;
    }
    if ((length > start && printbuf_memappend(buffer, text + start, static_cast<int>(length - start)) < 0) ||
        printbuf_memappend(buffer, "\"", 1) < 0)
        return -1;
    return 0;
}

// Runs initialise when this unit is loaded, so the double format is set before objects are
// printed. Later calls through call_once do nothing.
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

json_object *newString(const char *text)
{
    json_object *string = json_object_new_string(text ? text : "");
    if (string)
        json_object_set_serializer(string, printString, nullptr, nullptr);
    return string;
}

char *toString(json_object *value)
{
    initialise();
    // Plain output: no spaces or newlines are added between elements.
    return duplicate(json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN));
}

char *toStringAndPut(json_object *value)
{
    char *text = toString(value);
    // The text was copied before this drops the caller's reference, because json-c's own text
    // belongs to the object and goes with it.
    json_object_put(value);
    return text;
}

json_object *parse(const char *text)
{
    if (!text)
        return nullptr;
    // A null text gives nullptr without calling json-c; json_tokener_parse also gives null for
    // text that does not parse.
    return json_tokener_parse(text);
}

// A null text gives a new empty text. The result is always freed with free().
char *duplicate(const char *text) { return strdup(text ? text : ""); }

}  // namespace zel::json
