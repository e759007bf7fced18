// Bad text given to every type module of this folder's types: never a crash
// or a leak, and printing what was read, then reading and printing that again,
// gives the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "heap/ZelHeap.h"
#include "support/TypeRoundTrip.h"
#include "type/TypeModule.h"
#include "type2/Type2Names.h"

namespace {

// The inputs cover empty and unparsable text, 10000-deep nesting, non-finite and 400-digit
// numbers, ill-formed UTF-8, an escaped NUL and megabyte texts. They also cover member names with
// wrong value kinds, malformed hex and path-like strings, and int64 limits.
std::vector<std::string> badInputs()
{
    const std::string megabyte(1024 * 1024, 'a');
    return {
        "",
        "not json",
        "{\"x\":",
        std::string(10000, '[') + std::string(10000, ']'),
        "NaN",
        "-1e999",
        std::string(400, '9'),
        "\"\xff\xfe\xc3\"",
        "\"ab\\u0000cd\"",
        "\"" + megabyte + "\"",
        megabyte,
        "[1,\"two\",3.5,true,null,[],{}]",
        // Members of the right names holding the wrong kinds of values.
        "{\"x\":\"a\",\"y\":[],\"z\":{},\"w\":null}",
        "\"1e999, nan, -inf, 0x10\"",
        "{\"translation\":\"x\",\"eulerRotation\":{\"a\":1},\"scale\":null}",
        "{\"target\":[null,\"a\",{}],\"upDirection\":7,\"translation\":[1e300,-1e300,NaN]}",
        "{\"quaternionRotation\":[0,0,0,0],\"scale\":[1,1,1]}",
        "{\"quaternionRotation\":[1e30,1e30,-1e30,1e30],\"scale\":[1,1,1]}",
        "{\"quaternionRotation\":[1e-30,0,0,1e-30],\"scale\":[1,1,1]}",
        "{\"quaternionRotation\":[],\"translation\":[1,2,3,4,5]}",
        "{\"rotation\":\"x\",\"translation\":{},\"scale\":[true,false]}",
        "\"#\"",
        "\"#zzzzzz\"",
        "\"#ffffffffffffffffffffffff\"",
        "\"#-fffffff\"",
        "\"#fff\\u0000\"",
        "{\"r\":\"1\",\"g\":[1],\"b\":{\"r\":1},\"a\":null}",
        "{\"fontName\":5,\"pointSize\":\"big\",\"underline\":\"no\",\"color\":\"#12\",\"alignment\":[1]}",
        "{\"fontName\":null,\"alignment\":null,\"lineSpacing\":NaN}",
        "\"file:///%\"",
        "\"/a\\u0001b%\"",
        "\"~\"",
        "\"http://\"",
        "\"\xed\xa0\x80/\xc0\xaf\"",
        "{\"id\":\"x\",\"name\":7,\"topLeft\":\"1, 2\",\"width\":1e300,\"height\":-1e300,\"dpiHorizontal\":NaN}",
        "{\"fullScreen\":\"x\",\"screen\":\"y\"}",
        "{\"cursor\":99}",
        "{\"cursor\":\"\\u0000\"}",
        "{\"title\":null}",
        "{\"left\":[],\"top\":{}}",
        "9223372036854775807",
        "-9223372036854775808",
        "140737488355328",
        "4096",
        "{\"fingers\":{\"a\":1}}",
        "{\"fingers\":[1,\"x\",null,{\"type\":9}]}",
        "{\"id\":7,\"hands\":5,\"pointables\":[[]]}",
        "[{\"id\":1,\"fingers\":[{}]},null,\"hand\"]",
    };
}

// Every type2 name must be registered. The heap count is taken once, before all modules and
// inputs, so a leak from any of them fails the final check.
TEST(Type2BadInput, EveryTypeSurvivesLeavesNothingAndRoundTripsStably)
{
    std::vector<const zel::type::TypeModule *> modules;
    for (const char *name : zel::type::testing::type2Names) {
        const zel::type::TypeModule *module = zel::type::findTypeModule(name);
        ASSERT_NE(module, nullptr) << name;
        modules.push_back(module);
    }
    const size_t before = zel::heap::liveCount();
    // The captured text is fetched at the end and discarded.
    testing::internal::CaptureStderr();  // bad input is logged; keep the output short
    for (const std::string &input : badInputs()) {
        for (const zel::type::TypeModule *module : modules) {
            // Only the first 80 characters of the input go into the trace, since some inputs are a
            // megabyte long.
            SCOPED_TRACE(std::string(module->name) + " reading " + input.substr(0, 80));
            zel::type::testing::RoundTrip trip = zel::type::testing::roundTrip(*module, input.c_str());
            // The two printed forms from the read, print, read, print cycle must agree.
            EXPECT_EQ(trip.first, trip.second);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(zel::heap::liveCount(), before);
}

}  // namespace
