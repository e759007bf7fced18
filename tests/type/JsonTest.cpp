// The printed JSON forms, checked against json-c's own printing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TypeTestSupport.h"
#include "type/ZelJson.h"
#include "type/ZelText.h"

namespace {

std::string jsonC(json_object *value)
{
    zel::json::initialise();
    std::string printed = json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
    json_object_put(value);
    return printed;
}

TEST(Json, RealsPrintWithSixDecimals)
{
    struct Case {
        double value;
        const char *printed;
    } cases[] = {
        {1.5, "1.500000"}, {-0.25, "-0.250000"}, {1e-7, "0.000000"}, {0, "0.000000"}, {1e6, "1000000.000000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newReal(c.value))), c.printed) << c.value;
        // json-c's own real with the global "%f" format prints the same.
        EXPECT_EQ(jsonC(json_object_new_double(c.value)), c.printed) << c.value;
    }
}

TEST(Json, OurRealsPrintLikeJsonCUpToItsLimit)
{
    for (double value : std::initializer_list<double>{3.14159, -2.0, 123456789.125, 1e20, -1e100, NAN, INFINITY, -INFINITY, 5e-324}) {
        EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newReal(value))), jsonC(json_object_new_double(value)))
            << value;
    }
}

TEST(Json, HugeRealsPrintWhole)
{
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", 1e300);
    ASSERT_EQ(std::string(expected).size(), 308u);  // 301 digits, a point, six decimals
    EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newReal(1e300))), expected);
    EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newReal(-1e300))), std::string("-") + expected);
    // json-c alone cuts the same number at 127 characters.
    EXPECT_EQ(jsonC(json_object_new_double(1e300)).size(), 127u);
}

TEST(Json, StringsObjectsAndArraysHaveThePlainForm)
{
    json_object *object = json_object_new_object();
    json_object_object_add(object, "zeta", json_object_new_string("a/b"));
    json_object_object_add(object, "alpha", zel::json::newReal(2));
    json_object *array = json_object_new_array();
    json_object_array_add(array, json_object_new_boolean(1));
    json_object_array_add(array, nullptr);
    json_object_array_add(array, json_object_new_int64(-42));
    json_object_object_add(object, "list", array);
    json_object_object_add(object, "escapes", zel::json::newString("\"\\\b\t\n\r\x01\x1f\xc3\xa9"));
    EXPECT_EQ(take(zel::json::toStringAndPut(object)),
              "{\"zeta\":\"a\\/b\",\"alpha\":2.000000,\"list\":[true,null,-42],"
              "\"escapes\":\"\\\"\\\\\\b\\t\\n\\r\\u0001\\u001f\xc3\xa9\"}");
    EXPECT_EQ(take(zel::json::toString(nullptr)), "null");
}

// Every byte below 0x20 other than \b \t \n \r prints as \u00 and two
// lowercase hex digits (form feed and vertical tab included), in every string
// a value type writes; the text reads back as it was.
TEST(Json, ControlBytesEscapeAsUnicode)
{
    struct Case {
        const char *text, *printed;
    } cases[] = {
        {"\f", "\"\\u000c\""},
        {"\v", "\"\\u000b\""},
        {"a\x01\x1f\x7f", "\"a\\u0001\\u001f\x7f\""},
        {"\x0e\x10\x1b", "\"\\u000e\\u0010\\u001b\""},
        {"\b\t\n\r", "\"\\b\\t\\n\\r\""},
        {"\"\\/", "\"\\\"\\\\\\/\""},
        {"", "\"\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newString(c.text))), c.printed) << c.printed;
        EXPECT_EQ(take(ZelText_getString(c.text)), c.printed);
        json_object *back = zel::json::parse(c.printed);
        ASSERT_NE(back, nullptr) << c.printed;
        EXPECT_STREQ(json_object_get_string(back), c.text);
        json_object_put(back);
    }
    EXPECT_EQ(take(zel::json::toStringAndPut(zel::json::newString(nullptr))), "\"\"");
}

}  // namespace
