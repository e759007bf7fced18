/*
 * Tests for the ZelText UTF-8 text type. They cover making texts, length and positions in UTF-16
 * units, substring, append, replace and trim, truncation and summaries, last-occurrence search,
 * equality and order on a folded form, and JSON forms. The Text fixture notes the heap live count
 * before each test and retains every heap text it keeps through `keep`. TearDown releases them all
 * and requires the count to match, so each test is also a leak check. Summaries, JSON forms and
 * format results are plain allocations freed through `take`.
 */
#include <gtest/gtest.h>

#include <string>

#include "TypeTestSupport.h"
#include "heap/ZelHeap.h"
#include "type/ZelText.h"

namespace {

// Texts made in a test are kept alive until the fixture ends, then released,
// so each test also checks that nothing it made is left on the heap.
class Text : public ::testing::Test {
protected:
    // The count is read before the test makes anything so that every text it makes is counted.
    void SetUp() override { liveBefore = zel::heap::liveCount(); }
    void TearDown() override
    {
        // keep raised each count to 1, so this release frees each text.
        for (ZelText text : kept)
            ZelText_release(text);
        EXPECT_EQ(zel::heap::liveCount(), liveBefore);
    }
    // Keeps a fresh text (returned registered with count 0) and returns its bytes.
    std::string keep(ZelText text)
    {
        // A null result is shown as "(null)", so it fails apart from an empty text.
        if (!text)
            return "(null)";
        ZelText_retain(text);
        kept.push_back(text);
        // The bytes are copied into a std::string while the text is still retained.
        return text;
    }
    // Makes and keeps a text. The handle stays owned by the fixture and must not be released by
    // the caller.
    ZelText make(const char *bytes)
    {
        ZelText text = ZelText_make(bytes);
        keep(text);
        return text;
    }
    size_t liveBefore = 0;
    std::vector<ZelText> kept;
};

const char *const eAcute = "\xc3\xa9";          // U+00E9
const char *const eCombining = "e\xcc\x81";     // e + U+0301
const char *const emoji = "\xf0\x9f\x98\x80";   // U+1F600, two UTF-16 units

// make copies its bytes, and null gives an empty text. makeWithMaxLength keeps at most that many
// characters.
TEST_F(Text, MakeCopiesAndRegisters)
{
    EXPECT_EQ(keep(ZelText_make("abc")), "abc");
    EXPECT_EQ(keep(ZelText_make(nullptr)), "");
    EXPECT_EQ(keep(ZelText_makeWithMaxLength("abcdef", 3)), "abc");
    EXPECT_EQ(keep(ZelText_makeWithMaxLength("ab", 10)), "ab");
    EXPECT_EQ(keep(ZelText_makeWithMaxLength(nullptr, 3)), "");
    ZelText made = ZelText_make("x");
    // A fresh text is registered with count 0, and keep's retain raises it to 1.
    EXPECT_EQ(zel::heap::referenceCount(made), 0);
    keep(made);
    EXPECT_EQ(zel::heap::referenceCount(made), 1);
}

// The examples count UTF-16 units: 1 for eAcute, 2 for emoji and one per code point in a combining
// sequence, so "a" plus eCombining counts 3.
TEST_F(Text, LengthCountsUtf16Units)
{
    struct Case {
        std::string text;
        uint64_t length;
    } cases[] = {
        {"hello", 5}, {std::string("h") + eAcute + "llo", 5}, {emoji, 2}, {std::string("a") + eCombining, 3}, {"", 0},
        {"\xff", 1},             // an ill-formed byte reads as one U+FFFD
        {"a\xe2\x82", 2},        // a truncated sequence too
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelText_length(c.text.c_str()), c.length) << c.text;
    EXPECT_EQ(ZelText_length(nullptr), 0u);
}

// Positions are 1-based UTF-16 units. The cases act as the window start..start+length-1 clipped to
// the text, so (0,3) keeps positions 1..2 ("he") and (INT32_MIN,INT32_MAX) ends at -2 and is
// empty. Output is repaired UTF-8.
TEST_F(Text, Substring)
{
    struct Case {
        const char *text;
        int32_t start, length;
        std::string expected;
    } cases[] = {
        {"hello", 2, 3, "ell"}, {"hello", 0, 3, "he"}, {"hello", -5, 3, ""}, {"hello", 6, 1, ""}, {"hello", 4, 10, "lo"},
        {"hello", 1, 0, ""}, {"hello", 2, -1, ""}, {"hello", INT32_MIN, INT32_MAX, ""}, {"hello", 1, INT32_MAX, "hello"},
        {"h\xc3\xa9llo", 2, 2, "\xc3\xa9l"},
        {"a\xf0\x9f\x98\x80" "b", 2, 2, emoji},
        {"a\xf0\x9f\x98\x80" "b", 2, 1, "\xef\xbf\xbd"},  // half a surrogate pair becomes U+FFFD
        {"\xffz", 1, 2, "\xef\xbf\xbdz"},                 // ill-formed input comes out repaired
    };
    for (const Case &c : cases)
        EXPECT_EQ(keep(ZelText_substring(c.text, c.start, c.length)), c.expected)
            << c.text << " " << c.start << " " << c.length;
    EXPECT_EQ(keep(ZelText_substring(nullptr, 1, 3)), "");
}

// Null entries and entries with ill-formed UTF-8 are dropped whole, not repaired. A count of 0 or
// a null array gives an empty text.
TEST_F(Text, AppendSkipsNullAndInvalidEntries)
{
    ZelText parts[] = {"ab", nullptr, "\xc3\xa9", "bad\xff", "!"};
    EXPECT_EQ(keep(ZelText_append(parts, 5)), "ab\xc3\xa9!");
    EXPECT_EQ(keep(ZelText_append(parts, 0)), "");
    EXPECT_EQ(keep(ZelText_append(nullptr, 3)), "");
}

// Matches are found left to right without overlap, so "aaaa" with "aa" gives "bb". An empty find
// changes nothing, and an empty or null replacement deletes the match.
TEST_F(Text, Replace)
{
    struct Case {
        std::string text, find, replacement, expected;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"a/b", "/", "", "ab"},
        // Canonically equivalent and width variants match.
        {std::string("caf") + eCombining + "!", eAcute, "E", "cafE!"},
        {std::string("caf") + eAcute, eCombining, "E", "cafE"},
        {"\xef\xbc\xa1" "B", "A", "x", "xB"},  // full-width A
        // A base letter followed by a combining mark is not an occurrence of the letter alone.
        {std::string("x") + eCombining + "e", "e", "o", std::string("x") + eCombining + "o"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keep(ZelText_replace(c.text.c_str(), c.find.c_str(), c.replacement.c_str())), c.expected)
            << c.text << " / " << c.find;
    // Null source text gives an empty text, not null.
    EXPECT_EQ(keep(ZelText_replace(nullptr, "a", "b")), "");
    EXPECT_EQ(keep(ZelText_replace("aXa", "X", nullptr)), "aa");
}

// Only ASCII whitespace is trimmed, from both ends.
TEST_F(Text, Trim)
{
    EXPECT_EQ(keep(ZelText_trim("  a b \n")), "a b");
    EXPECT_EQ(keep(ZelText_trim("   ")), "");
    EXPECT_EQ(keep(ZelText_trim("")), "");
    EXPECT_EQ(keep(ZelText_trim("\t\v\fx\r")), "x");
    EXPECT_EQ(keep(ZelText_trim("\xc2\xa0x\xc2\xa0")), "\xc2\xa0x\xc2\xa0");  // non-ASCII spaces stay
    // Null in gives null out, so this result is not passed to keep.
    EXPECT_EQ(ZelText_trim(nullptr), nullptr);
}

// A summary longer than 50 UTF-16 units is cut to 50 and ends in an ellipsis, while exactly 50 is
// unchanged. A newline becomes a three-byte symbol, and \r and \t stay.
TEST_F(Text, TruncateWithEllipsisAndSummary)
{
    const std::string sixty(60, 'a');
    const std::string fifty(50, 'a');
    EXPECT_EQ(take(ZelText_getSummary(sixty.c_str())), fifty + "\xe2\x80\xa6");
    EXPECT_EQ(take(ZelText_getSummary(fifty.c_str())), fifty);
    EXPECT_EQ(take(ZelText_getSummary("line1\nline2")), "line1\xe2\x8f\x8eline2");
    EXPECT_EQ(take(ZelText_getSummary("a\r\tb")), "a\r\tb");
    EXPECT_EQ(take(ZelText_getSummary(nullptr)), "");
    // Units, not bytes: 49 letters then an emoji (two units) is cut inside the emoji.
    EXPECT_EQ(take(ZelText_getSummary((std::string(49, 'a') + emoji + "z").c_str())),
              std::string(49, 'a') + "\xef\xbf\xbd\xe2\x80\xa6");
    // Truncating "abc\n" to 2 units drops the newline with the rest. "ab\n" fits in 3 units, so
    // only its newline is replaced.
    EXPECT_EQ(keep(ZelText_truncateWithEllipsis("abc\n", 2)), "ab\xe2\x80\xa6");
    EXPECT_EQ(keep(ZelText_truncateWithEllipsis("ab\n", 3)), "ab\xe2\x8f\x8e");
    EXPECT_EQ(keep(ZelText_truncateWithEllipsis(nullptr, 3)), "");
}

// The result is the 1-based UTF-16 position of the last match, or 0 if there is none. An empty
// find gives length+1 (4 for "abc"), overlapping matches count ("aaa" gives 2), and emoji takes
// two units, so "a" after it is at 3.
TEST_F(Text, FindLastOccurrence)
{
    struct Case {
        std::string text, find;
        uint64_t expected;
    } cases[] = {
        {"abcabc", "bc", 5}, {"abc", "x", 0}, {"abc", "", 4}, {"ab", "abc", 0}, {"aaa", "aa", 2},
        {std::string(emoji) + "a", "a", 3},
        {std::string("\xc3\xa9") + "x" + "\xc3\xa9", eAcute, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelText_findLastOccurrence(c.text.c_str(), c.find.c_str()), c.expected) << c.text << " / " << c.find;
    EXPECT_EQ(ZelText_findLastOccurrence(nullptr, "a"), 0u);
}

// Each pair is checked in both orders so equality is shown to be symmetric.
TEST_F(Text, EqualityIsCanonicalAndWidthInsensitiveButCaseSensitive)
{
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {eAcute, eCombining, true},
        {"a", "A", false},
        {"abc", "abc", true},
        {"\xef\xbc\xa1", "A", true},                  // full-width A
        {"\xef\xbd\xb6", "\xe3\x82\xab", true},       // half-width and full-width katakana KA
        {"\xef\xbd\xb6\xef\xbe\x9e", "\xe3\x82\xac", true},  // half-width KA + voiced mark, and GA
        {"\xef\xac\x81", "fi", false},                // a ligature is not a width variant
        {"\xff", "\xef\xbf\xbd", true},               // ill-formed bytes read as U+FFFD
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZelText_areEqual(c.a.c_str(), c.b.c_str()), c.equal ? 1u : 0u) << c.a << " = " << c.b;
        EXPECT_EQ(ZelText_areEqual(c.b.c_str(), c.a.c_str()), c.equal ? 1u : 0u) << c.b << " = " << c.a;
    }
    EXPECT_EQ(ZelText_areEqual(nullptr, ""), 0u);
    EXPECT_EQ(ZelText_areEqual("", nullptr), 0u);
    // Null equals only null, not the empty text.
    EXPECT_EQ(ZelText_areEqual(nullptr, nullptr), 1u);
}

// Text is compared by UTF-16 unit after folding. "A" sorts before "a", and eAcute sorts after "e"
// but before "f" because its folded form begins with e.
TEST_F(Text, OrderIsByCodeUnitOfTheFoldedForm)
{
    struct Case {
        std::string a, b;
        bool less;
    } cases[] = {
        {"a", "b", true}, {"b", "a", false}, {"A", "a", true}, {"a", "a", false}, {"ab", "abc", true},
        {"", "a", true}, {eAcute, "f", true}, {eAcute, "e", false}, {"e", eAcute, true},  // é folds to e + accent
        {"\xef\xbc\xa1", "B", true},                                     // full-width A sorts as A
        {"\xef\xbf\xbd", emoji, false},  // U+FFFD is above a surrogate unit
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZelText_isLessThan(c.a.c_str(), c.b.c_str()), c.less ? 1u : 0u) << c.a << " < " << c.b;
    // Null sorts after every text, and null is not less than null.
    EXPECT_EQ(ZelText_isLessThan("a", nullptr), 1u);
    EXPECT_EQ(ZelText_isLessThan(nullptr, "a"), 0u);
    EXPECT_EQ(ZelText_isLessThan(nullptr, nullptr), 0u);
}

TEST_F(Text, JsonAndTextForms)
{
    // The JSON form escapes '/' and newline and keeps non-ASCII bytes raw. Null prints as an empty
    // JSON string.
    EXPECT_EQ(take(ZelText_getString("a/b")), "\"a\\/b\"");
    EXPECT_EQ(take(ZelText_getString(nullptr)), "\"\"");
    EXPECT_EQ(take(ZelText_getString("\xc3\xa9\n")), "\"\xc3\xa9\\n\"");
    EXPECT_EQ(keep(ZelText_makeFromString("\"a\\/b\"")), "a/b");
    EXPECT_EQ(keep(ZelText_makeFromString("\"\\u00e9\"")), eAcute);
    // Only a JSON string literal reads. Numbers, null, arrays and unparsable text give an empty
    // text.
    for (const char *notAString : {"5", "null", "[\"a\"]", "", "not json"})
        EXPECT_EQ(keep(ZelText_makeFromString(notAString)), "") << notAString;
    EXPECT_EQ(keep(ZelText_makeFromJson(nullptr)), "");
}

// Output longer than any small fixed buffer comes back whole, and the unchanged live count shows
// the result is not a heap text.
TEST(TextFormat, FormatsIntoAPlainAllocation)
{
    size_t before = zel::heap::liveCount();
    EXPECT_EQ(take(ZelText_format("%d-%s-%g", 7, "x", 0.5)), "7-x-0.5");
    EXPECT_EQ(take(ZelText_format("%s", std::string(5000, 'q').c_str())), std::string(5000, 'q'));
    EXPECT_EQ(zel::heap::liveCount(), before);
}

}  // namespace
