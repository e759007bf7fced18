// Bad text given to every type module's _makeFromString: never a crash, never
// a leak, the type's default for text that is not JSON, and a stable text
// round trip. Inputs found by the fuzz target belong in this table too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TypeRoundTrip.h"
#include "heap/ZelHeap.h"
#include "type/TypeModule.h"

namespace {

using zel::type::testing::printAndDispose;
using zel::type::testing::roundTrip;

// One entry of the table: name labels failures, and text is read by every type module. When isJson
// is false, the read must print the same as reading "null", which is the type's default. When it
// is true, that check is skipped because real JSON may read as a value other than the default.
struct BadInput {
    std::string name, text;
    bool isJson;
};

// Builds the table afresh on each call. The deep-nesting entry is 20 000 bytes, 10 000 '['
// followed by 10 000 ']', while the shallow one is 40.
std::vector<BadInput> badInputs()
{
    // 10 × 1024 × 1024 = 10 485 760 bytes, shared by three entries: quoted as a string, bare, and
    // inside a list.
    const std::string tenMegabytes(10 * 1024 * 1024, 'a');
    return {
        {"empty", "", false},
        {"not JSON", "not json", false},
        {"unfinished array", "[1,2", false},
        {"unfinished object", "{\"a\":", false},
        {"nested past the tokenizer's depth", std::string(10000, '[') + std::string(10000, ']'), false},
        {"nested within the depth", std::string(20, '[') + std::string(20, ']'), true},
        {"huge integer", std::string(400, '9'), true},
        {"huge negative real", "-1e999", true},
        {"huge real", "1e300", true},
        {"NaN", "NaN", true},
        {"Infinity", "-Infinity", true},
        {"invalid UTF-8 in a string", "\"\xff\xfe\xc3\"", true},
        {"invalid UTF-8 in a list", "[\"\xed\xa0\x80\",\"\xc0\xaf\"]", true},
        {"invalid UTF-8 outside strings", "\xff\xfe", false},
        {"zero character in a string", "\"ab\\u0000cd\"", true},
        {"lone surrogate escape", "\"\\ud800x\"", true},
        {"object", "{\"a\":[1,\"b\",null],\"c\":{}}", true},
        {"mixed list", "[1,\"two\",3.5,true,null,[],{}]", true},
        {"10 MB string", "\"" + tenMegabytes + "\"", true},
        {"10 MB of text that is not JSON", tenMegabytes, false},
        {"10 MB list", "[\"" + tenMegabytes + "\",1]", true},
    };
}

TEST(BadInput, EveryTypeSurvivesAndRoundTripsStably)
{
    const std::vector<const zel::type::TypeModule *> modules = zel::type::allTypeModules();
    ASSERT_GE(modules.size(), 26u);  // 4 scalar and text types, 9 enumerations, 13 lists
    // Counted once before any input. After each input has passed through every module the count
    // must be back, so a leak fails under that input's name.
    const size_t before = zel::heap::liveCount();
    for (const BadInput &input : badInputs()) {
        for (const zel::type::TypeModule *module : modules) {
            // Every failure in this scope is labelled with the module and the input being read.
            SCOPED_TRACE(std::string(module->name) + " reading " + input.name);
            zel::type::testing::RoundTrip trip = roundTrip(*module, input.text.c_str());
            EXPECT_EQ(trip.first, trip.second);
            if (!input.isJson) {
                EXPECT_EQ(trip.first, printAndDispose(*module, "null")) << "the type's default";
            }
        }
        EXPECT_EQ(zel::heap::liveCount(), before) << input.name;
    }
}

// "][" is not JSON, so each listed type reads its default. The table fixes how each default
// prints; for example ZelReal's 0 prints with six decimals.
TEST(BadInput, DefaultsOfTheTypes)
{
    struct Case {
        const char *type, *printed;
    } cases[] = {
        {"ZelBoolean", "false"},          {"ZelInteger", "0"},         {"ZelReal", "0.000000"},
        {"ZelText", "\"\""},              {"ZelBlendMode", "\"normal\""}, {"ZelCursor", "\"none\""},
        {"ZelList_ZelText", "[]"},        {"ZelList_ZelReal", "[]"},
    };
    for (const Case &c : cases) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(c.type);
        // A missing module stops the test here rather than being dereferenced below.
        ASSERT_NE(module, nullptr) << c.type;
        EXPECT_EQ(printAndDispose(*module, "]["), c.printed) << c.type;
    }
}

}  // namespace
