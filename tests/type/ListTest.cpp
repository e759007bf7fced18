/*
 * Exercises the reference-counted list types through their C functions, mostly on
 * ZelList_ZelInteger lists read from JSON text and compared by their printed form. The List
 * fixture records the heap's live count in SetUp, retains each list it makes, and in TearDown
 * releases them and checks that the count is back, so any leak fails the test. Positions start at
 * 1, a null list acts as empty and ignores changes, and a text list holds one reference to each
 * element; the HeldList tests follow those counts step by step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TypeTestSupport.h"
#include "heap/ZelHeap.h"
#include "type/list/ZelList_ZelInteger.h"
#include "type/list/ZelList_ZelReal.h"
#include "type/list/ZelList_ZelText.h"

namespace {

// Prints the list's JSON form so that each expectation can compare whole contents as one string.
std::string contents(ZelList_ZelInteger list) { return take(ZelList_ZelInteger_getString(list)); }

// A fresh list from its text form, owned by the fixture and released at the end.
class List : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = zel::heap::liveCount(); }
    void TearDown() override
    {
        // Made lists begin at reference count 0, so this release balances the retain in make and
        // frees each one.
        for (ZelList_ZelInteger list : kept)
            ZelList_ZelInteger_release(list);
        EXPECT_EQ(zel::heap::liveCount(), liveBefore) << "every list made in the test is gone";
    }
    ZelList_ZelInteger make(const char *text)
    {
        ZelList_ZelInteger list = ZelList_ZelInteger_makeFromString(text);
        // Without this retain the list would sit at count 0 and never be freed by a release.
        ZelList_ZelInteger_retain(list);
        kept.push_back(list);
        return list;
    }
    size_t liveBefore = 0;
    std::vector<ZelList_ZelInteger> kept;
};

// An index is clamped into 1..count: 0 reads the first item, while 99 and -1 cast to uint64_t
// (2^64 - 1) read the last. An empty or null list reads 0.
TEST_F(List, GetValueClampsTheIndex)
{
    ZelList_ZelInteger list = make("[10,20,30]");
    struct Case {
        uint64_t index;
        ZelInteger expected;
    } cases[] = {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {99, 30}, {static_cast<uint64_t>(int64_t{-1}), 30}};
    for (const Case &c : cases)
        EXPECT_EQ(ZelListGetValue_ZelInteger(list, c.index), c.expected) << c.index;
    EXPECT_EQ(ZelListGetValue_ZelInteger(make("[]"), 1), 0);
    EXPECT_EQ(ZelListGetValue_ZelInteger(nullptr, 1), 0);
    EXPECT_EQ(ZelListGetCount_ZelInteger(list), 3u);
    EXPECT_EQ(ZelListGetCount_ZelInteger(nullptr), 0u);
}

// Set clamps its position as reads do: 0 sets the first item, 99 the last, and on an empty list it
// does nothing. Insert at count + 1 or beyond appends, at 2 goes before item 2, and at 0 goes to
// the front. Remove ignores positions outside 1..3 instead of clamping them. Exchange clamps 0 and
// 99 to 1 and 3, giving [3,2,1]. A shuffle amount of 0 or -3 moves nothing.
TEST_F(List, ChangingOperations)
{
    struct Case {
        const char *name;
        void (*change)(ZelList_ZelInteger);
        const char *before, *after;
    } cases[] = {
        {"set 0", [](ZelList_ZelInteger l) { ZelListSetValue_ZelInteger(l, 9, 0); }, "[1,2,3]", "[9,2,3]"},
        {"set 99", [](ZelList_ZelInteger l) { ZelListSetValue_ZelInteger(l, 9, 99); }, "[1,2,3]", "[1,2,9]"},
        {"set on empty", [](ZelList_ZelInteger l) { ZelListSetValue_ZelInteger(l, 9, 1); }, "[]", "[]"},
        {"insert 4", [](ZelList_ZelInteger l) { ZelListInsertValue_ZelInteger(l, 9, 4); }, "[1,2,3]", "[1,2,3,9]"},
        {"insert 2", [](ZelList_ZelInteger l) { ZelListInsertValue_ZelInteger(l, 9, 2); }, "[1,2,3]", "[1,9,2,3]"},
        {"insert 0", [](ZelList_ZelInteger l) { ZelListInsertValue_ZelInteger(l, 9, 0); }, "[1,2,3]", "[9,1,2,3]"},
        {"insert on empty", [](ZelList_ZelInteger l) { ZelListInsertValue_ZelInteger(l, 9, 5); }, "[]", "[9]"},
        {"prepend", [](ZelList_ZelInteger l) { ZelListPrependValue_ZelInteger(l, 9); }, "[1,2]", "[9,1,2]"},
        {"append", [](ZelList_ZelInteger l) { ZelListAppendValue_ZelInteger(l, 9); }, "[1,2]", "[1,2,9]"},
        {"exchange", [](ZelList_ZelInteger l) { ZelListExchangeValues_ZelInteger(l, 0, 99); }, "[1,2,3]", "[3,2,1]"},
        {"reverse", [](ZelList_ZelInteger l) { ZelListReverse_ZelInteger(l); }, "[1,2,3]", "[3,2,1]"},
        {"remove first", [](ZelList_ZelInteger l) { ZelListRemoveFirstValue_ZelInteger(l); }, "[1,2,3]", "[2,3]"},
        {"remove last", [](ZelList_ZelInteger l) { ZelListRemoveLastValue_ZelInteger(l); }, "[1,2,3]", "[1,2]"},
        {"remove last of empty", [](ZelList_ZelInteger l) { ZelListRemoveLastValue_ZelInteger(l); }, "[]", "[]"},
        {"remove 2", [](ZelList_ZelInteger l) { ZelListRemoveValue_ZelInteger(l, 2); }, "[1,2,3]", "[1,3]"},
        {"remove 0", [](ZelList_ZelInteger l) { ZelListRemoveValue_ZelInteger(l, 0); }, "[1,2,3]", "[1,2,3]"},
        {"remove 4", [](ZelList_ZelInteger l) { ZelListRemoveValue_ZelInteger(l, 4); }, "[1,2,3]", "[1,2,3]"},
        {"remove all", [](ZelList_ZelInteger l) { ZelListRemoveAll_ZelInteger(l); }, "[1,2,3]", "[]"},
        {"shuffle 0", [](ZelList_ZelInteger l) { ZelListShuffle_ZelInteger(l, 0); }, "[1,2,3,4]", "[1,2,3,4]"},
        {"shuffle -3", [](ZelList_ZelInteger l) { ZelListShuffle_ZelInteger(l, -3); }, "[1,2,3,4]", "[1,2,3,4]"},
    };
    for (const Case &c : cases) {
        ZelList_ZelInteger list = make(c.before);
        c.change(list);
        EXPECT_EQ(contents(list), c.after) << c.name;
        c.change(nullptr);  // a null list takes every change without effect
    }
}

// Cut keeps the items whose positions fall in start through start + count - 1, within 1..4. For
// example, (0, 2) spans 0..1 and keeps only item 1, while (-3, 10) spans -3..6 and keeps all four.
// A count of 0 or -1 keeps nothing, and both extreme pairs must give an empty list, with no
// wraparound into a valid range.
TEST_F(List, Cut)
{
    struct Case {
        int64_t start, count;
        const char *after;
    } cases[] = {
        {2, 2, "[2,3]"}, {0, 2, "[1]"},    {3, 10, "[3,4]"},  {1, 0, "[]"},  {5, 1, "[]"},
        {-3, 10, "[1,2,3,4]"}, {1, 4, "[1,2,3,4]"}, {INT64_MIN, INT64_MAX, "[]"}, {INT64_MAX, INT64_MAX, "[]"},
        {2, -1, "[]"},
    };
    for (const Case &c : cases) {
        ZelList_ZelInteger list = make("[1,2,3,4]");
        ZelListCut_ZelInteger(list, c.start, c.count);
        EXPECT_EQ(contents(list), c.after) << c.start << ", " << c.count;
    }
}

// A shuffle on 20 items may still leave them in order, so up to five tries are allowed before the
// test fails. Afterward each value 1..20 must still appear exactly once.
TEST_F(List, ShuffleKeepsTheItems)
{
    ZelList_ZelInteger list = make("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]");
    bool moved = false;
    for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
        ZelListShuffle_ZelInteger(list, 1);
        moved = contents(list) != "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]";
    }
    EXPECT_TRUE(moved);
    // 21 slots let values 1..20 index the vector directly; slot 0 is unused and is left out of the
    // count.
    std::vector<bool> seen(21, false);
    for (uint64_t i = 1; i <= 20; ++i)
        seen[static_cast<size_t>(ZelListGetValue_ZelInteger(list, i))] = true;
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), 20);
    ZelList_ZelInteger few = make("[1,2,3]");
    ZelListShuffle_ZelInteger(few, 0.2);  // 3 x 0.2 = 0.6: only position 0 is drawn
    std::string after = contents(few);
    // With only the first item drawn, it swaps with itself, the second or the third, which gives
    // the three accepted orders.
    EXPECT_TRUE(after == "[1,2,3]" || after == "[2,1,3]" || after == "[3,2,1]") << after;
}

TEST_F(List, CopyIsIndependent)
{
    ZelList_ZelInteger list = make("[1,2]");
    // The copy is a new list at count 0, so it is retained and kept for TearDown like the lists
    // from make.
    ZelList_ZelInteger copy = ZelListCopy_ZelInteger(list);
    ZelList_ZelInteger_retain(copy);
    kept.push_back(copy);
    ZelListAppendValue_ZelInteger(copy, 3);
    EXPECT_EQ(contents(list), "[1,2]");
    EXPECT_EQ(contents(copy), "[1,2,3]");
    EXPECT_EQ(ZelListCopy_ZelInteger(nullptr), nullptr);
}

// Text that is not a JSON array reads as an empty list. Integer items are converted one by one:
// "2" becomes 2, true 1, null 0, and 3.9 is cut to 3. Reals print with six decimals in JSON but in
// short form in the summary, and the summary uses "item" for one and "(empty list)" for none or
// null.
TEST_F(List, JsonAndSummaryForms)
{
    EXPECT_EQ(take(ZelList_ZelReal_getString(nullptr)), "[]");
    EXPECT_EQ(contents(make("{}")), "[]");
    EXPECT_EQ(contents(make("not json")), "[]");
    EXPECT_EQ(contents(make("[1, \"2\", true, null, 3.9]")), "[1,2,1,0,3]");

    ZelList_ZelReal reals = ZelList_ZelReal_makeFromString("[1.5,2]");
    ZelList_ZelReal_retain(reals);
    EXPECT_EQ(take(ZelList_ZelReal_getString(reals)), "[1.500000,2.000000]");
    EXPECT_EQ(take(ZelList_ZelReal_getSummary(reals)), "List containing 2 items: <ul><li>1.5</li><li>2</li></ul>");
    ZelListRemoveLastValue_ZelReal(reals);
    EXPECT_EQ(take(ZelList_ZelReal_getSummary(reals)), "List containing 1 item: <ul><li>1.5</li></ul>");
    ZelListRemoveLastValue_ZelReal(reals);
    EXPECT_EQ(take(ZelList_ZelReal_getSummary(reals)), "(empty list)");
    EXPECT_EQ(take(ZelList_ZelReal_getSummary(nullptr)), "(empty list)");
    ZelList_ZelReal_release(reals);

    // With 25 items, the summary lists the first 20 and then a single closing item that stands for
    // the remaining five.
    std::string twentyFive = "[";
    std::string expected = "List containing 25 items: <ul>";
    for (int i = 1; i <= 25; ++i) {
        twentyFive += std::to_string(i) + (i < 25 ? "," : "]");
        if (i <= 20)
            expected += "<li>" + std::to_string(i) + "</li>";
    }
    expected += "<li>\xe2\x80\xa6</li></ul>";
    EXPECT_EQ(take(ZelList_ZelInteger_getSummary(make(twentyFive.c_str()))), expected);
}

// An empty text is summarised as &nbsp; so that its list item is not blank.
TEST_F(List, SummaryStopsAfterAbout400Bytes)
{
    // Items of 50 units each: after nine items the total (450) is over 400.
    const std::string item(50, 'x');
    ZelList_ZelText texts = ZelListCreate_ZelText();
    ZelList_ZelText_retain(texts);
    for (int i = 0; i < 10; ++i)
        ZelListAppendValue_ZelText(texts, ZelText_make(item.c_str()));
    ZelListAppendValue_ZelText(texts, ZelText_make(""));
    std::string summary = take(ZelList_ZelText_getSummary(texts));
    std::string expected = "List containing 11 items: <ul>";
    for (int i = 0; i < 9; ++i)
        expected += "<li>" + item + "</li>";
    expected += "<li>\xe2\x80\xa6</li></ul>";
    EXPECT_EQ(summary, expected);
    ZelListRemoveAll_ZelText(texts);
    ZelListAppendValue_ZelText(texts, ZelText_make(""));
    EXPECT_EQ(take(ZelList_ZelText_getSummary(texts)), "List containing 1 item: <ul><li>&nbsp;</li></ul>");
    ZelList_ZelText_release(texts);
}

// Held elements: the list owns exactly one reference to each of its texts.
TEST(HeldList, ReferenceCountsAreExact)
{
    const size_t before = zel::heap::liveCount();
    ZelText a = ZelText_make("a");
    ZelText b = ZelText_make("b");
    ZelText_retain(a);  // the test keeps a
    ZelList_ZelText list = ZelListCreate_ZelText();
    ZelList_ZelText_retain(list);
    ZelListAppendValue_ZelText(list, a);
    ZelListAppendValue_ZelText(list, b);
    // a is held by the test and the list, giving 2; b is held only by the list.
    EXPECT_EQ(zel::heap::referenceCount(a), 2);
    EXPECT_EQ(zel::heap::referenceCount(b), 1);

    ZelListSetValue_ZelText(list, a, 1);  // setting the text already there
    EXPECT_EQ(zel::heap::referenceCount(a), 2);

    ZelList_ZelText copy = ZelListCopy_ZelText(list);
    ZelList_ZelText_retain(copy);
    // The copy takes its own reference to each element, so a goes to 3 and b to 2.
    EXPECT_EQ(zel::heap::referenceCount(a), 3);
    EXPECT_EQ(zel::heap::referenceCount(b), 2);
    ZelListExchangeValues_ZelText(copy, 1, 2);
    ZelListReverse_ZelText(copy);
    // The copy goes from [a,b] to [b,a] after the exchange and back to [a,b] after the reverse.
    // Cut(2, 1) then keeps only position 2.
    ZelListCut_ZelText(copy, 2, 1);  // drops a
    EXPECT_EQ(zel::heap::referenceCount(a), 2);
    ZelList_ZelText_release(copy);
    // With the copy gone, b is held only by the original list again.
    EXPECT_EQ(zel::heap::referenceCount(b), 1);

    ZelListSetValue_ZelText(list, a, 2);  // b is replaced and, held nowhere else, freed
    // b is checked against the heap kind registered with std::free, which is the kind the texts
    // have here.
    EXPECT_FALSE(zel::heap::isLive(b, zel::heap::kindOf(std::free)));
    // The list is now [a,a], and together with the test's own reference that gives 3.
    EXPECT_EQ(zel::heap::referenceCount(a), 3);
    ZelListRemoveValue_ZelText(list, 1);
    EXPECT_EQ(zel::heap::referenceCount(a), 2);
    // Remove left [a]; insert and prepend make it [a,a,a], so the count is 4. Shuffling moves
    // references without changing counts, and removing the first item drops the count to 3.
    ZelListInsertValue_ZelText(list, a, 1);
    ZelListPrependValue_ZelText(list, a);
    EXPECT_EQ(zel::heap::referenceCount(a), 4);
    ZelListShuffle_ZelText(list, 1);
    ZelListRemoveFirstValue_ZelText(list);
    EXPECT_EQ(zel::heap::referenceCount(a), 3);

    ZelListAppendValue_ZelText(nullptr, a);  // a null list retains nothing
    ZelListInsertValue_ZelText(nullptr, a, 1);
    EXPECT_EQ(zel::heap::referenceCount(a), 3);

    ZelList_ZelText_release(list);  // destroying the list releases what it held
    EXPECT_EQ(zel::heap::referenceCount(a), 1);
    ZelText_release(a);
    EXPECT_EQ(zel::heap::liveCount(), before);
}

TEST(HeldList, ListsReadFromJsonHoldTheirTextsAndFreeThemWithTheList)
{
    // Twenty rounds show that reading, copying and releasing lists leaves no drift in the live
    // count.
    const size_t before = zel::heap::liveCount();
    for (int round = 0; round < 20; ++round) {
        ZelList_ZelText list = ZelList_ZelText_makeFromString("[\"one\",\"two\",3,null]");
        ZelList_ZelText_retain(list);
        // The five live values are the list and four texts: the number 3 and null each read as a
        // new empty text.
        EXPECT_EQ(zel::heap::liveCount(), before + 5);
        ZelText first = ZelListGetValue_ZelText(list, 1);
        EXPECT_STREQ(first, "one");
        EXPECT_EQ(zel::heap::referenceCount(first), 1);
        EXPECT_STREQ(ZelListGetValue_ZelText(list, 3), "");
        EXPECT_EQ(take(ZelList_ZelText_getString(list)), "[\"one\",\"two\",\"\",\"\"]");
        ZelList_ZelText copy = ZelListCopy_ZelText(list);
        ZelList_ZelText_retain(copy);
        ZelList_ZelText_release(list);
        EXPECT_EQ(zel::heap::referenceCount(first), 1);  // still held by the copy
        ZelList_ZelText_release(copy);
        EXPECT_EQ(zel::heap::liveCount(), before);
    }
    // An empty text list gives a new empty text; whoever takes it disposes of it.
    ZelText empty = ZelListGetValue_ZelText(nullptr, 1);
    EXPECT_STREQ(empty, "");
    // The new empty text starts at count 0, so a retain followed by a release disposes of it.
    ZelText_retain(empty);
    ZelText_release(empty);
    EXPECT_EQ(zel::heap::liveCount(), before);
}

TEST(ListRegistration, ListsAreHeapValuesOfTheirOwnKind)
{
    // Each list type registers its own destroy function as its heap kind, so a ZelReal list is not
    // live under the kind of ZelListDestroy_ZelText. It starts at count 0, and a retain followed
    // by a release frees it.
    ZelList_ZelReal list = ZelListCreate_ZelReal();
    EXPECT_TRUE(zel::heap::isLive(list, zel::heap::kindOf(ZelListDestroy_ZelReal)));
    EXPECT_FALSE(zel::heap::isLive(list, zel::heap::kindOf(ZelListDestroy_ZelText)));
    EXPECT_EQ(zel::heap::referenceCount(list), 0);
    ZelList_ZelReal_retain(list);
    ZelList_ZelReal_release(list);
    EXPECT_FALSE(zel::heap::isLive(list, zel::heap::kindOf(ZelListDestroy_ZelReal)));
}

}  // namespace
