// The value node classes: their entry points on the main paths and the edge
// cases that matter, their metadata, and the event rules they rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <json-c/json.h>

#include "Fixture.h"
#include "engine/Identifiers.h"
#include "heap/ZelHeap.h"
#include "node/NodeClasses.h"
#include "node/ValueNodes.h"

using namespace fixture;

namespace {

// Checks the value node functions one by one through their event entry points, then two of them
// inside running graphs. Each table-driven case calls a node's event function with plain values
// and compares the output it writes. Outputs are preset to a value the node should overwrite, so a
// call that writes nothing fails. Hold Value and Fire on Start keep per-instance state in a heap
// block that is passed by address to every call, retained first and released at the end. The
// metadata case parses each node's details string with json-c, and the graph cases run a
// Description and count the Recorder's messages.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Scale, MapsOneRangeOntoAnotherAndNeverDividesByZero)
{
    // Each case maps value from start..end onto scaledStart..scaledEnd. For example, 40 in 0..80
    // is 40/80 = 0.5 of the way, so it maps to 0.5 in 0..1. The value -20 gives -0.25, so values
    // outside the range are not clamped. Value 2 at start 2 gives 0 times any divisor plus
    // scaledStart, which is 7.
    struct Case {
        double value, start, end, scaledStart, scaledEnd, expected;
    } cases[] = {
        {40, 0, 80, 0, 1, 0.5},
        {-20, 0, 80, 0, 1, -0.25},
        {5, 10, 0, 0, 100, 50},
        {3, 2, 2, 0, 1, 1000000},       // zero range: divided by +0.000001
        {2, 2, 2, 7, 9, 7},
        {3, 2, 2.0000005, 0, 1, 1000000},  // |range| < 0.000001 counts as 0.000001
    };
    for (const Case &c : cases) {
        ZelReal result = -1;
        zel_math_scale_ZelReal__nodeEvent(c.value, c.start, c.end, c.scaledStart, c.scaledEnd, &result);
        // The tolerance is relative, 1e-6 of the expected value, plus 1e-12 so that a case
        // expecting exactly zero still has some slack.
        EXPECT_NEAR(result, c.expected, 1e-6 * std::fabs(c.expected) + 1e-12) << c.value << " in " << c.start << ".." << c.end;
    }
    // end - start = -0 divides by -0.000001.
    ZelReal result = 0;
    // Value 3 minus start 0 is 3; divided by -0.000001 and multiplied by the scaled span of 1, it
    // gives -3000000.
    zel_math_scale_ZelReal__nodeEvent(3, 0.0, -0.0, 0, 1, &result);
    EXPECT_NEAR(result, -3000000, 1e-3);
}

TEST(LimitToRange, SaturatesWrapsOrLeavesTheValue)
{
    // Saturate clamps to the bounds, while Wrap folds the value back into the span: 12 in 0..10
    // gives 12 - 10 = 2, and -3 gives -3 + 10 = 7. With minimum 10 above maximum 0, value 5 is
    // compared with the maximum first, so it becomes 0. A mode outside the enum, 5, returns the
    // value unchanged.
    struct Case {
        double value, minimum, maximum;
        ZelWrapMode mode;
        double expected;
    } cases[] = {
        {-5, 0, 80, ZelWrapMode_Saturate, 0},
        {100, 0, 80, ZelWrapMode_Saturate, 80},
        {40, 0, 80, ZelWrapMode_Saturate, 40},
        {5, 10, 0, ZelWrapMode_Saturate, 0},  // maximum tested first
        {12, 0, 10, ZelWrapMode_Wrap, 2},
        {-3, 0, 10, ZelWrapMode_Wrap, 7},
        {7, 0, 10, ZelWrapMode_Wrap, 7},
        {100, 0, 10, static_cast<ZelWrapMode>(5), 100},
    };
    for (const Case &c : cases) {
        ZelReal result = -1;
        zel_math_limitToRange_ZelReal__nodeEvent(c.value, c.minimum, c.maximum, c.mode, &result);
        EXPECT_DOUBLE_EQ(result, c.expected) << c.value << " mode " << c.mode;
    }
}

TEST(IsGreaterThanAndAbsolute, CompareStrictlyAndClearTheSign)
{
    // Greater than is strict, so equal values give 0, and any comparison with NaN on either side
    // gives 0.
    struct Case {
        double a, b;
        ZelBoolean expected;
    } comparisons[] = {{2, 1, 1}, {1, 2, 0}, {1, 1, 0}, {nan, 1, 0}, {1, nan, 0}};
    for (const Case &c : comparisons) {
        // Preset to 7, which is neither 0 nor 1, so the node must write the result.
        ZelBoolean result = 7;
        zel_math_isGreaterThan_ZelReal__nodeEvent(c.a, c.b, &result);
        EXPECT_EQ(result, c.expected) << c.a << " > " << c.b;
    }
    for (double value : {-3.5, 3.5, -0.0, 0.0}) {
        ZelReal result = -1;
        zel_math_absolute_ZelReal__nodeEvent(value, &result);
        EXPECT_EQ(result, std::fabs(value));
        // Negative zero comes out as positive zero, so the sign bit is cleared as well as the
        // magnitude kept.
        EXPECT_FALSE(std::signbit(result)) << value;
    }
}

TEST(SelectInput, PassesTheSelectedOptionAndItsEvent)
{
    // Any nonzero which picks trueOption, as the case with 5 shows. The output always takes the
    // selected option's value. outEvent is true only when the selected option's own event arrived;
    // an event on the unselected option alone leaves it false.
    struct Case {
        ZelBoolean which;
        bool falseEvent, trueEvent;
        double expected;
        bool expectedEvent;
    } cases[] = {
        {0, true, false, 1, true}, {0, false, true, 1, false}, {1, false, true, 2, true},
        {1, true, false, 2, false}, {5, false, false, 2, false},
    };
    for (const Case &c : cases) {
        ZelReal out = -1;
        // Preset to the opposite of the expected flag, so a flag the node never writes fails the
        // check.
        bool outEvent = !c.expectedEvent;
        zel_select_in_boolean_ZelReal__nodeEvent(c.which, 1, c.falseEvent, 2, c.trueEvent, &out, &outEvent);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(outEvent, c.expectedEvent) << "which " << c.which;
    }
}

TEST(HoldValue, OutputsTheInitialValueUntilNewValueReceivesAnEvent)
{
    // The instance is a heap block; it is retained here and released at the end to balance the
    // count.
    bool *instance = zel::node::hold::instanceInit();
    ASSERT_NE(instance, nullptr);
    ZelRetain(instance);
    ZelReal held = 0;
    // After the instance come the initial value and whether it has an event, then the new value
    // and whether it has an event, then the held output. With only the initial value's event, the
    // output is 1.
    zel::node::hold::instanceEvent<ZelReal>(&instance, 1, true, 2, false, &held);
    EXPECT_EQ(held, 1);
    zel::node::hold::instanceEvent<ZelReal>(&instance, 1, false, 3, true, &held);
    EXPECT_EQ(held, 3);
    // Once newValue has been taken, a later event on the initial value no longer brings the output
    // back to 1.
    zel::node::hold::instanceEvent<ZelReal>(&instance, 1, true, 4, false, &held);
    EXPECT_EQ(held, 4) << "after one event through newValue, the current newValue";
    ZelRelease(instance);
}

TEST(FireOnStart, FiresOnceAcrossTriggerStarts)
{
    // Static because the callbacks are capture-less lambdas, passed where a plain function pointer
    // is expected. It is reset first so that a repeated run starts at zero.
    static int fired;
    fired = 0;
    bool *instance = zel_event_fireOnStart__nodeInstanceInit();
    ASSERT_NE(instance, nullptr);
    ZelRetain(instance);
    zel_event_fireOnStart__nodeInstanceTriggerStart(&instance, [] { ++fired; });
    // The second trigger start finds the instance already fired and calls nothing; the event and
    // fini calls that follow fire nothing either.
    zel_event_fireOnStart__nodeInstanceTriggerStart(&instance, [] { ++fired; });
    zel_event_fireOnStart__nodeInstanceEvent(&instance);
    zel_event_fireOnStart__nodeInstanceFini(&instance);
    EXPECT_EQ(fired, 1);
    ZelRelease(instance);
}

TEST(Metadata, IsJsonWithTitleKeywordsAndVersionInOrder)
{
    struct Case {
        const char *details, *title, *version, *lastMember;
    } cases[] = {
        {zel_event_fireOnStart__moduleDetails, "Fire on Start", "1.0.0", "node"},
        {zel_math_scale_ZelReal__moduleDetails, "Scale", "2.0.0", "node"},
        {zel_math_absolute_ZelReal__moduleDetails, "Calculate Absolute Value", "1.0.1", "node"},
        {zel_math_limitToRange_ZelReal__moduleDetails, "Limit to Range", "1.0.0", "genericTypes"},
        {zel_math_isGreaterThan_ZelReal__moduleDetails, "Is Greater Than", "1.0.0", "node"},
        {zel_select_in_boolean_ZelReal__moduleDetails, "Select Input (Boolean)", "2.0.0", "node"},
        {zel::node::hold::moduleDetails, "Hold Value", "2.0.0", "node"},
    };
    for (const Case &c : cases) {
        // Each details string must parse as one JSON object; the object is freed with
        // json_object_put after its checks.
        json_object *json = json_tokener_parse(c.details);
        ASSERT_NE(json, nullptr) << c.details;
        std::vector<std::string> keys;
        // json-c keeps an object's members in the order they were parsed, so the keys follow the
        // text. Title, keywords and version come first, and the last member differs by node, such
        // as genericTypes for Limit to Range.
        json_object_object_foreach(json, key, value)
        {
            (void)value;
            keys.push_back(key);
        }
        ASSERT_GE(keys.size(), 4u);
        EXPECT_EQ(keys[0], "title");
        EXPECT_EQ(keys[1], "keywords");
        EXPECT_EQ(keys[2], "version");
        EXPECT_EQ(keys.back(), c.lastMember) << c.title;
        json_object *member = nullptr;
        json_object_object_get_ex(json, "title", &member);
        EXPECT_STREQ(json_object_get_string(member), c.title);
        json_object_object_get_ex(json, "version", &member);
        EXPECT_STREQ(json_object_get_string(member), c.version);
        json_object_put(json);
    }
}

// Select Input inside a graph: the engine's rule decides whether the event
// leaves through `out`.
TEST(SelectInputRule, EventOnlyThroughTheUnselectedOptionUpdatesOutButStopsThere)
{
    // Two triggers share Select. OnTrue feeds trueOption directly, while OnWhich reaches which
    // through Compare's greaterThan. falseOption is the constant 0.25, so out holds 0.25 until
    // which turns true.
    const Description graph{
        .name = "select",
        .nodes = {{"OnTrue", &realTrigger, 0},
                  {"OnWhich", &realTrigger, 1},
                  {"Select", &zel::node::selectInputReal, 2, {{"falseOption", "0.25"}}},
                  {"After", &slowReal, 3},
                  {"Compare", &zel::node::isGreaterThanReal, 4}},
        .cables = {{{"OnTrue", "fired"}, {"Select", "trueOption"}},
                   {{"OnWhich", "fired"}, {"Compare", "a"}},
                   {{"Compare", "greaterThan"}, {"Select", "which"}},
                   {{"Select", "out"}, {"After", "in"}}},
        .triggers = {{{"OnTrue", "fired"}, Throttling::Enqueue, {0, 2, 3}, {{"A", {}, {{"Select", {3}}, {"After", {}}}}}},
                     {{"OnWhich", "fired"}, Throttling::Enqueue, {1, 2, 3, 4},
                      {{"A", {}, {{"Compare", {2}}, {"Select", {3}}, {"After", {}}}}}}},
    };
    // The description must pass its checks before it runs; on failure the first problem is
    // printed.
    ASSERT_TRUE(checkDescription(graph).empty()) << checkDescription(graph)[0];
    Recorder recorder;
    Running run(graph, &recorder);
    const std::string select = nodeIdentifier("zel.select.in.boolean.ZelReal", "Select");
    const std::string out = portIdentifier(select, "out", false);
    const std::string after = nodeIdentifier("fixture.slow.ZelReal", "After");

    ZelReal option = 9;
    fireTrigger(0, &option);  // which is false: trueOption's event stops at Select
    // Waiting until Select has finished means the missing Output message on out is checked after
    // Select ran, not before.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, select) == 1; }));
    ASSERT_TRUE(settle(recorder));
    EXPECT_EQ(recorder.count(Message::Output, out), 0u);
    EXPECT_EQ(readReal("Select", "out", false), 0.25);

    ZelReal positive = 1;
    fireTrigger(1, &positive);  // an event through `which` passes, now selecting trueOption
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, after) == 1; }));
    ASSERT_TRUE(settle(recorder));
    // Compare's greaterThan is true for 1, so which now selects trueOption. That option still
    // holds 9 from the first firing, and the which event carries it through out to After.
    EXPECT_EQ(readReal("After", "out", false), 9);
    EXPECT_EQ(recorder.count(Message::Output, out), 1u);
}

TEST(FireOnStartInGraph, FiresOnceAtTheFirstTriggerStart)
{
    // FireOnStart's started output drives Next's refresh through an event-only cable, under one
    // trigger that claims both nodes.
    const Description graph{
        .name = "start",
        .nodes = {{"FireOnStart", &zel::node::fireOnStart, 0}, {"Next", &slowReal, 1}},
        .cables = {{{"FireOnStart", "started"}, {"Next", "refresh"}, CableKind::EventOnly}},
        .triggers = {{{"FireOnStart", "started"}, Throttling::Enqueue, {0, 1}, {{"S", {}, {{"Next", {}}}}}}},
    };
    Recorder recorder;
    Running run(graph, &recorder);
    const std::string next = nodeIdentifier("fixture.slow.ZelReal", "Next");
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.count(Message::Finished, next) == 1; }));
    // A stop, start, stop cycle after the first start must not make FireOnStart fire again.
    nodeInstanceTriggerStop();
    nodeInstanceTriggerStart();
    nodeInstanceTriggerStop();
    EXPECT_EQ(recorder.count(Message::Finished, next), 1u);
    const std::string started = portIdentifier(nodeIdentifier("zel.event.fireOnStart", "FireOnStart"), "started", true);
    EXPECT_EQ(started, "zel_event_fireOnStart__FireOnStart__runtime__started");
    // The first two messages are the trigger's output and Next's input. The output's first flag is
    // false because the event carries no data, and the input has no summary for the same reason.
    auto messages = recorder.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, Message::Output);
    EXPECT_EQ(messages[0].identifier, started);
    EXPECT_FALSE(messages[0].flag1) << "an event-only trigger sends no data";
    EXPECT_EQ(messages[1].kind, Message::Input);
    EXPECT_EQ(messages[1].identifier, portIdentifier(next, "refresh", false));
    EXPECT_FALSE(messages[1].hasSummary);
    // Leaves the node instances started again after the last stop.
    nodeInstanceTriggerStart();
}

}  // namespace
