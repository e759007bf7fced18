/*
 * Checks the Leap pointable, hand and frame records: their JSON text and summaries, defaults for
 * missing or malformed input, how numeric enumeration fields are read, and the reference counts of
 * the lists they hold. Pointables are plain values. Hands hold a fingers list, and frames hold
 * hands and pointables lists. The tests for those pair make with retain and release and inspect
 * counts through zel::heap::referenceCount. A count of −1 is what the tests expect once a list has
 * been freed.
 */
#include <gtest/gtest.h>

#include <string>

#include "Type2Support.h"
#include "heap/ZelHeap.h"
#include "leap/ZelLeapFrame.h"
#include "leap/ZelLeapHand.h"
#include "leap/ZelLeapPointable.h"
#include "type/list/ZelList_ZelLeapTouchZone.h"
#include "leap/ZelList_ZelLeapHand.h"
#include "leap/ZelList_ZelLeapPointable.h"

using type2::take;

namespace {

// Builds a fixed finger with the given id. The arguments follow the order of the printed JSON
// below, from id through isExtended.
ZelLeapPointable finger(ZelInteger id)
{
    return ZelLeapPointable_make(id, ZelLeapPointableType_Finger, 50, 10, {0, 0, -1}, {1, 2, 3}, {0, 0, 0}, 0.5, 0.25,
                                 ZelLeapTouchZone_Hovering, 1);
}

TEST(LeapPointable, DefaultsFormsAndSummary)
{
    // 2.9 is truncated toward zero to 2, which is expected to equal ZelLeapTouchZone_Touching.
    const ZelLeapPointable zone = ZelLeapPointable_makeFromString("{\"touchZone\":2.9}");
    EXPECT_EQ(zone.touchZone, ZelLeapTouchZone_Touching);  // a real, truncated
    // Missing keys give id −1, type Finger and not extended.
    EXPECT_EQ(zone.id, -1);
    EXPECT_EQ(zone.type, ZelLeapPointableType_Finger);
    EXPECT_EQ(zone.isExtended, 0u);
    // A null JSON value still yields a pointable, whose summary is its default id.
    EXPECT_EQ(take(ZelLeapPointable_getSummary(ZelLeapPointable_makeFromJson(nullptr))), "-1");

    const ZelLeapPointable p = finger(12);
    // type and touchZone print as numbers, and isExtended prints as a JSON boolean.
    const std::string text = take(ZelLeapPointable_getString(p));
    EXPECT_EQ(text,
              "{\"id\":12,\"type\":0,\"length\":50.000000,\"width\":10.000000,"
              "\"direction\":{\"x\":0.000000,\"y\":0.000000,\"z\":-1.000000},"
              "\"tipPosition\":{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000},"
              "\"tipVelocity\":{\"x\":0.000000,\"y\":0.000000,\"z\":0.000000},"
              "\"timeVisible\":0.500000,\"touchDistance\":0.250000,\"touchZone\":1,\"isExtended\":true}");
    // Reading the text back and printing it again must reproduce it exactly.
    EXPECT_EQ(take(ZelLeapPointable_getString(ZelLeapPointable_makeFromString(text.c_str()))), text);
    EXPECT_EQ(take(ZelLeapPointable_getSummary(p)), "12");
    // 1.7 becomes 1, the Tool type.
    const ZelLeapPointable tool = ZelLeapPointable_makeFromString("{\"type\":1.7}");
    EXPECT_EQ(tool.type, ZelLeapPointableType_Tool);  // read as an integer
    // Numbers naming no type or zone are kept as read, and print as read;
    // only numbers a 32-bit enumeration cannot hold give the defaults.
    struct Case {
        const char *text;
        int type, zone;
    } cases[] = {
        {"{\"type\":5,\"touchZone\":3}", 5, 3},
        {"{\"type\":-1,\"touchZone\":-1.5}", -1, -1},
        {"{\"type\":1e300,\"touchZone\":1e300}", 0, 0},
        {"{\"type\":4294967297,\"touchZone\":-4294967297}", 0, 0},
        {"{\"touchZone\":NaN}", 0, 0},
    };
    // Each case checks the stored values, that the printed text carries them unchanged, and that
    // the text reads back to itself. −1.5 truncates to −1, while 1e300, ±4294967297 and NaN all
    // fall back to 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ZelLeapPointable odd = ZelLeapPointable_makeFromString(c.text);
        EXPECT_EQ(odd.type, c.type);
        EXPECT_EQ(odd.touchZone, c.zone);
        const std::string printed = take(ZelLeapPointable_getString(odd));
        EXPECT_NE(printed.find("\"type\":" + std::to_string(c.type) + ","), std::string::npos) << printed;
        EXPECT_NE(printed.find("\"touchZone\":" + std::to_string(c.zone) + ","), std::string::npos) << printed;
        EXPECT_EQ(take(ZelLeapPointable_getString(ZelLeapPointable_makeFromString(printed.c_str()))), printed);
    }
    // The enumerations' own writers print numbers outside their tables as the empty name.
    const ZelLeapPointable outside = ZelLeapPointable_makeFromString("{\"type\":7,\"touchZone\":-3}");
    // Values outside the names table print as the JSON string "" and as an empty summary.
    EXPECT_EQ(take(ZelLeapPointableType_getString(outside.type)), "\"\"");
    EXPECT_EQ(take(ZelLeapPointableType_getSummary(outside.type)), "");
    EXPECT_EQ(take(ZelLeapTouchZone_getString(outside.touchZone)), "\"\"");
    EXPECT_EQ(take(ZelLeapTouchZone_getSummary(outside.touchZone)), "");
    ZelList_ZelLeapTouchZone zones = ZelListCreate_ZelLeapTouchZone();
    ZelListAppendValue_ZelLeapTouchZone(zones, outside.touchZone);
    ZelListAppendValue_ZelLeapTouchZone(zones, ZelLeapTouchZone_Touching);
    ZelList_ZelLeapTouchZone_retain(zones);
    // The list writer uses the same names, so −3 prints as "" next to "touching".
    EXPECT_EQ(take(ZelList_ZelLeapTouchZone_getString(zones)), "[\"\",\"touching\"]");
    ZelList_ZelLeapTouchZone_release(zones);
}

TEST(LeapHand, DefaultsAlwaysHaveAFingersList)
{
    // Objects without keys, null, arrays and non-JSON text all give id 0 and a non-null, empty
    // fingers list.
    for (const char *text : {"{}", "null", "[]", "not json"}) {
        ZelLeapHand hand = ZelLeapHand_makeFromString(text);
        EXPECT_EQ(hand.id, 0) << text;
        ASSERT_NE(hand.fingers, nullptr) << text;
        EXPECT_EQ(ZelListGetCount_ZelLeapPointable(hand.fingers), 0u);
        EXPECT_EQ(hand.rotation.w, 0);
        EXPECT_EQ(hand.isLeftHand, 0u);
        // Retaining and releasing each default hand exercises the reference count of its default
        // fingers list.
        ZelLeapHand_retain(hand);
        ZelLeapHand_release(hand);
    }
    // A hand made with a null fingers list still summarises as its id.
    EXPECT_EQ(take(ZelLeapHand_getSummary(ZelLeapHand_make(-1, {}, {}, {}, 0, {}, 0, {}, 0, 0, 0, 0, 0, nullptr))),
              "-1");
}

TEST(LeapHand, RoundTripsWithItsFingers)
{
    ZelList_ZelLeapPointable fingers = ZelListCreate_ZelLeapPointable();
    ZelListAppendValue_ZelLeapPointable(fingers, finger(1));
    ZelListAppendValue_ZelLeapPointable(fingers, finger(2));
    // The fingers list created above is handed to this hand. The hand is retained before printing
    // and released at the end.
    ZelLeapHand hand = ZelLeapHand_make(7, {0, 0, 0, 1}, {1, 2, 3}, {4, 5, 6}, 40, {1, 1, 1}, 80, {0, -5, 0}, 0.25,
                                        0.75, 3.5, 1, 0.9, fingers);
    ZelLeapHand_retain(hand);
    const std::string text = take(ZelLeapHand_getString(hand));
    // rfind starting at 0 only finds a match at position 0, so this checks that the text begins
    // with the id and rotation.
    EXPECT_EQ(text.rfind("{\"id\":7,\"rotation\":{\"x\":0.000000,\"y\":0.000000,\"z\":0.000000,\"w\":1.000000},"
                         "\"palmPosition\":{",
                         0),
              0u)
        << text;
    // Fingers are written inline as full pointable objects, after isLeftHand as a boolean and
    // confidence.
    EXPECT_NE(text.find("\"isLeftHand\":true,\"confidence\":0.900000,\"fingers\":[{\"id\":1,"), std::string::npos);
    // Reading the text rebuilds a fingers list holding both pointables.
    ZelLeapHand again = ZelLeapHand_makeFromString(text.c_str());
    EXPECT_EQ(ZelListGetCount_ZelLeapPointable(again.fingers), 2u);
    EXPECT_EQ(ZelListGetValue_ZelLeapPointable(again.fingers, 2).id, 2);
    EXPECT_EQ(again.pinchAmount, 0.25);
    EXPECT_EQ(take(ZelLeapHand_getString(again)), text);
    ZelLeapHand_retain(again);
    ZelLeapHand_release(again);
    ZelLeapHand_release(hand);
}

TEST(LeapFrame, OnlyTheIdTravelsAsText)
{
    ZelList_ZelLeapHand hands = ZelListCreate_ZelLeapHand();
    ZelList_ZelLeapPointable pointables = ZelListCreate_ZelLeapPointable();
    // Both lists go into the frame. Releasing the frame at the end is expected to free them.
    ZelLeapFrame frame = ZelLeapFrame_make(7, hands, pointables);
    ZelLeapFrame_retain(frame);
    // Only the id is written. Hands and pointables are neither written nor read back, so the frame
    // read from text has null lists.
    EXPECT_EQ(take(ZelLeapFrame_getString(frame)), "{\"id\":7}");
    EXPECT_EQ(take(ZelLeapFrame_getSummary(frame)), "7");
    const ZelLeapFrame read = ZelLeapFrame_makeFromString("{\"id\":7,\"hands\":[{}],\"pointables\":[{}]}");
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.hands, nullptr);
    EXPECT_EQ(read.pointables, nullptr);
    // Null JSON gives the default id −1.
    EXPECT_EQ(ZelLeapFrame_makeFromJson(nullptr).id, -1);
    // Releasing a frame without lists is harmless.
    ZelLeapFrame_retain(read);
    ZelLeapFrame_release(read);
    ZelLeapFrame_release(frame);  // frees both lists
    EXPECT_EQ(zel::heap::referenceCount(hands), -1);
    EXPECT_EQ(zel::heap::referenceCount(pointables), -1);
}

TEST(LeapHandList, RetainsEachHandsFingers)
{
    ZelList_ZelLeapPointable fingers = ZelListCreate_ZelLeapPointable();
    ZelListAppendValue_ZelLeapPointable(fingers, finger(1));
    const ZelLeapHand hand = ZelLeapHand_make(3, {}, {}, {}, 0, {}, 0, {}, 0, 0, 0, 0, 0, fingers);
    ZelList_ZelLeapHand hands = ZelListCreate_ZelLeapHand();
    ZelListAppendValue_ZelLeapHand(hands, hand);
    // The fingers count is 1 after the hand is appended. Copying the hand list adds a reference
    // for the copied hand, and disposing both lists frees the fingers.
    EXPECT_EQ(zel::heap::referenceCount(fingers), 1);
    ZelList_ZelLeapHand copy = ZelListCopy_ZelLeapHand(hands);
    EXPECT_EQ(zel::heap::referenceCount(fingers), 2);
    // The summary uses the singular "item" for one element.
    EXPECT_EQ(take(ZelList_ZelLeapHand_getSummary(copy)), "List containing 1 item: <ul><li>3</li></ul>");
    type2::dispose(copy);
    type2::dispose(hands);
    EXPECT_EQ(zel::heap::referenceCount(fingers), -1);
}

}  // namespace
