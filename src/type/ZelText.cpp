/*
 * Implements ZelText. Each text made here is a malloc'd, zero-terminated copy registered with the
 * heap through ZelRegisterF, with std::free as its release, and retain and release pass through to
 * the heap. Operations that read characters convert UTF-8 to UTF-16 with ICU, work in 1-based
 * code-unit positions, and convert back. Pure-ASCII inputs take byte-level shortcuts that give the
 * same results. Equality, ordering, search and replace all compare through fold, so width variants
 * and canonically equivalent spellings match.
 */
#include "type/ZelText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"

const char ZelText__moduleDetails[] =
    "{\"title\":\"Text\",\"description\":\"A Unicode (UTF-8) text string.\",\"keywords\":[\"char *\",\"character\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"Carbon.framework\"]}";

namespace {

using Units = std::u16string;

// Pure ASCII bytes map one-to-one onto UTF-16 units and are unchanged by fold, which lets the
// shortcuts below skip ICU; an empty view counts as ASCII.
bool isAscii(std::string_view bytes)
{
    for (unsigned char c : bytes)
        if (c >= 0x80)
            return false;
    return true;
}

ZelText makeRegistered(std::string_view bytes)
{
    // Allocates size + 1, so an empty input still yields a registered "" text; only a failed
    // allocation gives null.
    char *text = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!text) {
        ZEL_LOG("Error: could not allocate a text of %zu bytes.", bytes.size());
        return nullptr;
    }
    // An empty view may have a null data pointer, and memcpy from null is undefined even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    ZelRegisterF(text, std::free, __FILE__, __LINE__, __func__, "text");
    return text;
}

// UTF-8 to UTF-16; each ill-formed sequence reads as U+FFFD. `valid` (when
// given) tells whether the bytes were well-formed UTF-8.
Units toUnits(std::string_view bytes, bool *valid = nullptr)
{
    Units units;
    if (valid)
        *valid = true;
    if (bytes.empty())
        return units;
    if (isAscii(bytes)) {
        units.assign(bytes.begin(), bytes.end());
        return units;
    }
    // UTF-8 never takes fewer bytes than UTF-16 takes code units.
    units.resize(bytes.size());
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode error = U_ZERO_ERROR;
    // substitutions counts the ill-formed sequences replaced by U+FFFD, so the input was valid
    // only when it is zero.
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(units.data()), static_cast<int32_t>(units.size()), &length,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, &substitutions, &error);
    if (U_FAILURE(error)) {
        if (valid)
            *valid = false;
        units.clear();
        return units;
    }
    units.resize(static_cast<size_t>(length));
    if (valid)
        *valid = substitutions == 0;
    return units;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toBytes(std::u16string_view units)
{
    std::string bytes;
    if (units.empty())
        return bytes;
    // Each UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair's two units need four),
    // so three bytes per unit always suffice.
    bytes.resize(units.size() * 3);
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length,
                       reinterpret_cast<const UChar *>(units.data()), static_cast<int32_t>(units.size()), 0xFFFD,
                       nullptr, &error);
    // A conversion failure gives an empty string rather than partial bytes.
    if (U_FAILURE(error))
        return {};
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

std::string_view view(ZelText text) { return text ? std::string_view(text) : std::string_view(); }

// The form in which texts are compared: full-width and half-width forms
// folded to their ordinary characters (the compatibility mapping of
// characters whose decomposition type is <wide> or <narrow>), then the
// canonical decomposition (NFD). Two texts are equal when their folded forms
// have the same UTF-16 code units, and ordered by those code units.
Units fold(std::u16string_view units)
{
    UErrorCode error = U_ZERO_ERROR;
    // The normalizer instances are fetched once and kept. error is reset before each ICU call
    // because ICU functions do nothing when handed a failure code.
    static const UNormalizer2 *nfd = unorm2_getNFDInstance(&error);
    error = U_ZERO_ERROR;
    static const UNormalizer2 *nfkd = unorm2_getNFKDInstance(&error);
    if (!nfd || !nfkd)
        return Units(units);

    Units widthFolded;
    widthFolded.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
        UChar32 c;
        U16_NEXT(units.data(), i, units.size(), c);
        int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        // For example, fullwidth U+FF21 has a <wide> decomposition to "A", so it folds to plain
        // "A"; other compatibility mappings, such as ligatures, are left alone.
        if (type == U_DT_WIDE || type == U_DT_NARROW) {
            UChar mapping[8];
            error = U_ZERO_ERROR;
            // The raw decomposition is the single mapping step, written into an 8-unit buffer; a
            // failed or empty lookup falls through to copying the code point.
            int32_t length = unorm2_getRawDecomposition(nfkd, c, mapping, 8, &error);
            if (U_SUCCESS(error) && length > 0) {
                widthFolded.append(reinterpret_cast<const char16_t *>(mapping), static_cast<size_t>(length));
                continue;
            }
        }
        // Other code points are copied as they are, and a supplementary one as its surrogate pair.
        if (U_IS_BMP(c)) {
            widthFolded.push_back(static_cast<char16_t>(c));
        } else {
            widthFolded.push_back(static_cast<char16_t>(U16_LEAD(c)));
            widthFolded.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }

    error = U_ZERO_ERROR;
    if (unorm2_isNormalized(nfd, reinterpret_cast<const UChar *>(widthFolded.data()),
                            static_cast<int32_t>(widthFolded.size()), &error) &&
        U_SUCCESS(error))
        return widthFolded;

    // The guessed size of three units per unit plus 16 usually fits; on overflow ICU reports the
    // length it needs, and the call is repeated with that size.
    Units normalised(widthFolded.size() * 3 + 16, u'\0');
    error = U_ZERO_ERROR;
    int32_t length = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(widthFolded.data()),
                                      static_cast<int32_t>(widthFolded.size()),
                                      reinterpret_cast<UChar *>(normalised.data()),
                                      static_cast<int32_t>(normalised.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        normalised.resize(static_cast<size_t>(length));
        error = U_ZERO_ERROR;
        length = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(widthFolded.data()),
                                  static_cast<int32_t>(widthFolded.size()), reinterpret_cast<UChar *>(normalised.data()),
                                  static_cast<int32_t>(normalised.size()), &error);
    }
    // If normalisation still fails, the width-folded form is used.
    if (U_FAILURE(error))
        return widthFolded;
    normalised.resize(static_cast<size_t>(length));
    return normalised;
}

// Compares by the folded forms: negative, zero or positive.
int compare(std::string_view a, std::string_view b)
{
    // When both are ASCII, byte order equals code-unit order and folding changes nothing, so a
    // plain compare gives the same answer.
    if (isAscii(a) && isAscii(b))
        return a.compare(b);
    // Precomposed "é" (U+00E9) and "e" followed by U+0301 both fold to U+0065 U+0301, so they
    // compare as equal.
    Units foldedA = fold(toUnits(a));
    Units foldedB = fold(toUnits(b));
    return foldedA.compare(foldedB);
}

// A stretch of code units as a text would hold it: an unpaired surrogate
// (from cutting a pair) reads as U+FFFD, as it does after going through UTF-8.
Units repaired(std::u16string_view units)
{
    Units result(units);
    for (size_t i = 0; i < result.size(); ++i) {
        // A well-formed pair is stepped over whole; any other lead or trail surrogate becomes
        // U+FFFD.
        if (U16_IS_LEAD(result[i]) && i + 1 < result.size() && U16_IS_TRAIL(result[i + 1]))
            ++i;
        else if (U16_IS_SURROGATE(result[i]))
            result[i] = u'\uFFFD';
    }
    return result;
}

// Tells whether the character at position, once folded, starts with a mark of nonzero canonical
// combining class such as U+0301; a position at or past the end gives false.
bool startsCombining(std::u16string_view units, size_t position)
{
    if (position >= units.size())
        return false;
    size_t i = position;
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    std::u16string_view one = units.substr(position, i - position);
    Units folded = fold(one);
    if (folded.empty())
        return false;
    size_t j = 0;
    UChar32 first;
    U16_NEXT(folded.data(), j, folded.size(), first);
    return u_getCombiningClass(first) != 0;
}

}  // namespace

// A null pointer gives a registered empty text, not null.
ZelText ZelText_make(const char *bytes) { return makeRegistered(view(bytes)); }

ZelText ZelText_makeWithMaxLength(const char *bytes, uint64_t maxLength)
{
    if (!bytes)
        return makeRegistered({});
    // strnlen stops at the terminator or after maxLength bytes, so the limit counts bytes, not
    // code units.
    return makeRegistered(std::string_view(bytes, strnlen(bytes, static_cast<size_t>(maxLength))));
}

uint64_t ZelText_length(ZelText text)
{
    std::string_view bytes = view(text);
    // For example, "é" is two bytes and one unit, and a character outside the BMP is four bytes
    // and two units.
    if (isAscii(bytes))
        return bytes.size();
    return toUnits(bytes).size();
}

// With "hello" (5 units): start 0 and length 3 shift to start 1 and count 2, giving "he"; start 4
// and length 10 is cut to count 2, giving "lo"; start 6, or a negative length, gives an empty
// text.
ZelText ZelText_substring(ZelText text, int32_t startIndex, int32_t length)
{
    if (!text || length < 0)
        return makeRegistered({});
    Units units = toUnits(text);
    const int64_t total = static_cast<int64_t>(units.size());
    int64_t start = startIndex;
    int64_t count = length;
    if (start > total)
        return makeRegistered({});
    if (start < 1) {
        count -= 1 - start;
        start = 1;
        if (count < 0)
            return makeRegistered({});
    }
    if (start + count - 1 > total)
        count = total - start + 1;
    // A cut through a surrogate pair leaves a lone surrogate, which toBytes writes as U+FFFD.
    return makeRegistered(
        toBytes(std::u16string_view(units).substr(static_cast<size_t>(start - 1), static_cast<size_t>(count))));
}

ZelText ZelText_append(ZelText *texts, uint64_t count)
{
    std::string joined;
    for (uint64_t i = 0; texts && i < count; ++i) {
        std::string_view bytes = view(texts[i]);
        if (!texts[i])
            continue;
        bool valid = true;
        // Non-ASCII entries are converted only to learn whether they are valid UTF-8; valid ones
        // are joined as their original bytes.
        if (!isAscii(bytes))
            toUnits(bytes, &valid);
        if (valid)
            joined += bytes;
    }
    return makeRegistered(joined);
}

ZelText ZelText_replace(ZelText text, ZelText find, ZelText replacement)
{
    // Null arguments are not expected; they read as empty texts.
    std::string_view bytes = view(text);
    std::string_view findBytes = view(find);
    std::string_view replacementBytes = view(replacement);
    // An empty find would match everywhere, so the text is copied unchanged.
    if (findBytes.empty())
        return makeRegistered(bytes);

    if (isAscii(bytes) && isAscii(findBytes)) {
        std::string result;
        size_t from = 0;
        // Each search resumes after the previous match, so matches never overlap: "aaa" with "aa"
        // replaced by "b" gives "ba".
        for (size_t at; (at = bytes.find(findBytes, from)) != std::string_view::npos; from = at + findBytes.size())
            result.append(bytes.substr(from, at - from)).append(replacementBytes);
        result.append(bytes.substr(from));
        return makeRegistered(result);
    }

    // Occurrences are matched by their folded forms (canonically equivalent or
    // width variants match), searched from the start, never overlapping, and
    // never ending before a combining mark that belongs to the last character.
    const Units units = toUnits(bytes);
    const Units foldedFind = fold(toUnits(findBytes));
    const Units replacementUnits = toUnits(replacementBytes);
    Units result;
    size_t i = 0;
    while (i < units.size()) {
        size_t matchEnd = 0;
        if (!(U16_IS_TRAIL(units[i]) && i > 0 && U16_IS_LEAD(units[i - 1]))) {
            // Windows [i, j) grow one unit at a time, up to as many units as the folded find has;
            // ends that would split a pair are skipped.
            for (size_t j = i + 1; j <= units.size() && j - i <= foldedFind.size(); ++j) {
                if (j < units.size() && U16_IS_TRAIL(units[j]) && U16_IS_LEAD(units[j - 1]))
                    continue;
                Units folded = fold(std::u16string_view(units).substr(i, j - i));
                if (folded.size() > foldedFind.size())
                    break;
                // The first window whose folded form equals the folded find wins, unless a
                // combining mark follows it. So "e" does not match inside a decomposed "e" +
                // U+0301, while a precomposed "é" as find does match that pair.
                if (folded == foldedFind && !startsCombining(units, j)) {
                    matchEnd = j;
                    break;
                }
            }
        }
        // A match emits the replacement and jumps past the window; otherwise one unit is copied
        // and the next start is tried.
        if (matchEnd) {
            result += replacementUnits;
            i = matchEnd;
        } else {
            result.push_back(units[i]);
            ++i;
        }
    }
    return makeRegistered(toBytes(result));
}

ZelText ZelText_trim(ZelText text)
{
    // Unlike most operations here, a null text gives null.
    if (!text)
        return nullptr;
    // Only ASCII whitespace is trimmed; other Unicode spaces are kept.
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    std::string_view bytes(text);
    size_t first = 0;
    while (first < bytes.size() && isSpace(bytes[first]))
        ++first;
    if (first == bytes.size())
        return makeRegistered({});
    size_t last = bytes.size() - 1;
    // Cannot run below first, because bytes[first] is known not to be a space.
    while (isSpace(bytes[last]))
        --last;
    // For example, "  ab \n" gives first 2 and last 3, and a new text "ab".
    return ZelText_makeWithMaxLength(text + first, last - first + 1);
}

namespace {

// Line feeds shown as U+23CE; more than maxLength UTF-16 units cut to
// maxLength followed by U+2026.
std::string truncated(ZelText text, uint64_t maxLength)
{
    std::string replaced;
    for (char c : view(text)) {
        // Each line feed becomes the three bytes of U+23CE, so any text with one takes the
        // code-unit path below, where each counts as a single unit.
        if (c == '\n')
            replaced += "\u23CE";
        else
            replaced += c;
    }
    if (isAscii(replaced)) {
        if (maxLength >= replaced.size())
            return replaced;
        // A maxLength of 0 gives just the ellipsis.
        return replaced.substr(0, static_cast<size_t>(maxLength)) + "\u2026";
    }
    Units units = toUnits(replaced);
    if (maxLength >= units.size())
        return replaced;
    // A cut through a surrogate pair leaves a lone lead unit, which toBytes writes as U+FFFD.
    return toBytes(std::u16string_view(units).substr(0, static_cast<size_t>(maxLength))) + "\u2026";
}

}  // namespace

ZelText ZelText_truncateWithEllipsis(ZelText text, uint64_t maxLength)
{
    if (!text)
        return makeRegistered({});
    return makeRegistered(truncated(text, maxLength));
}

uint64_t ZelText_findLastOccurrence(ZelText text, ZelText substring)
{
    if (!text)
        return 0;
    std::string_view bytes = view(text);
    std::string_view find = view(substring);
    if (isAscii(bytes) && isAscii(find)) {
        if (find.size() > bytes.size())
            return 0;
        size_t at = bytes.rfind(find);
        // The result is the 1-based position of the match's start: "abcabc" searched for "bc"
        // gives 5.
        return at == std::string_view::npos ? 0 : at + 1;
    }
    const Units units = toUnits(bytes);
    const Units findUnits = toUnits(find);
    if (findUnits.size() > units.size())
        return 0;
    const Units foldedFind = fold(findUnits);
    // Windows of exactly the find's unit count are tried from the last possible start back to 1.
    // Each window is repaired and folded before comparing. With size_t i, the loop ends when i
    // drops to 0.
    for (size_t i = units.size() - findUnits.size() + 1; i >= 1; --i) {
        std::u16string_view candidate = std::u16string_view(units).substr(i - 1, findUnits.size());
        if (fold(repaired(candidate)) == foldedFind)
            return i;
    }
    return 0;
}

uint64_t ZelText_areEqual(ZelText a, ZelText b)
{
    // Two nulls are equal; null and a non-null text are not, even an empty one.
    if (!a || !b)
        return !a && !b ? 1 : 0;
    return compare(a, b) == 0 ? 1 : 0;
}

uint64_t ZelText_isLessThan(ZelText a, ZelText b)
{
    // Any non-null text orders before null, and null is never less than anything.
    if (!a || !b)
        return a && !b ? 1 : 0;
    return compare(a, b) < 0 ? 1 : 0;
}

char *ZelText_format(const char *format, ...)
{
    if (!format)
        return zel::json::duplicate("");
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring call consumes the copy, leaving args unused for the real write.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format error gives an empty text; only a failed allocation returns null.
    if (length < 0) {
        va_end(args);
        return zel::json::duplicate("");
    }
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (text)
        std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    return text;
}

ZelText ZelText_makeFromJson(struct json_object *json)
{
    // Only JSON strings are read, copied up to their first zero byte; any other value, including
    // null, gives an empty text.
    if (json_object_is_type(json, json_type_string))
        return makeRegistered(json_object_get_string(json));
    return makeRegistered({});
}

struct json_object *ZelText_getJson(ZelText text) { return zel::json::newString(text); }

char *ZelText_getSummary(ZelText text)
{
    // At most 50 units plus an ellipsis, with line feeds shown as U+23CE, returned as a plain copy
    // freed with free().
    return zel::json::duplicate(text ? truncated(text, 50).c_str() : "");
}

ZelText ZelText_makeFromString(const char *text) { return zel::json::makeFromString<ZelText_makeFromJson>(text); }

char *ZelText_getString(ZelText text) { return zel::json::getString<ZelText_getJson>(text); }

// Both pass the text to the heap's counting under the type name "ZelText".
void ZelText_retain(ZelText text) { ZelRetainF(text, "ZelText", 0, ""); }

void ZelText_release(ZelText text) { ZelReleaseF(text, "ZelText", 0, ""); }

ZEL_TYPE_MODULE(ZelText)
