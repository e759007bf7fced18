/*
 * Checks the point, rectangle and box value types and the point lists. It covers reading from JSON
 * objects or quoted "a, b" strings, printing with six decimals, short summaries, vector arithmetic
 * including normalisation at extreme magnitudes, seeded random draws, and rectangle and box unions
 * and intersections. Each test builds values with the make functions and compares fields.
 * EXPECT_FLOAT_EQ is used where arithmetic may round, and EXPECT_EQ where a value must be exact.
 * Text results pass through take and lists through type2::dispose, both from Type2Support.h.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Type2Support.h"
#include "type/ZelInteger.h"
#include "type/geometry/ZelList_ZelPoint2d.h"
#include "type/geometry/ZelList_ZelPoint3d.h"
#include "type/geometry/ZelPoint.h"

using type2::take;

namespace {

TEST(Point, ReadsObjectsStringsAndDefaults)
{
    // Inputs range from full objects to strings and non-object JSON. The readers give the origin
    // for anything they cannot scan.
    struct Case {
        const char *text;
        ZelPoint2d expected;
    } cases[] = {
        {"{\"x\":1.5,\"y\":-2}", {1.5f, -2}},
        {"{\"y\":2}", {0, 2}},  // absent keys stay 0
        {"\"3\"", {3, 0}},      // the scan stops after one number
        {"\"0.5, -1\"", {0.5f, -1}},
        {"\"x, 4\"", {0, 0}},  // nothing scanned
        {"not json", {0, 0}},
        {"null", {0, 0}},
        {"[1, 2]", {0, 0}},
        {"{\"x\":\"2.5\",\"y\":true}", {2.5f, 1}},  // the real reading of each member
    };
    // All cases share one pair of assertions, so SCOPED_TRACE names the input that failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZelPoint2d p = ZelPoint2d_makeFromString(c.text);
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
    }
    // The string form fills components in order, so the third number lands in z.
    ZelPoint3d p3 = ZelPoint3d_makeFromString("\"1, 2, 3\"");
    EXPECT_EQ(p3.z, 3);
    // Keys may come in any order, and the missing x stays 0 in the four-component point.
    ZelPoint4d p4 = ZelPoint4d_makeFromString("{\"w\":4,\"z\":3}");
    EXPECT_EQ(p4.x, 0);
    EXPECT_EQ(p4.z, 3);
    EXPECT_EQ(p4.w, 4);
}

TEST(Point, PrintsAndSummarisesAsFloats)
{
    EXPECT_EQ(take(ZelPoint3d_getString(ZelPoint3d_make(1, 2, 3))), "{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000}");
    EXPECT_EQ(take(ZelPoint4d_getString(ZelPoint4d_make(1, 2, 3, 4))),
              "{\"x\":1.000000,\"y\":2.000000,\"z\":3.000000,\"w\":4.000000}");
    // The summary drops trailing zeros and switches to exponent form for large values, so 1e6
    // prints as 1e+06.
    EXPECT_EQ(take(ZelPoint3d_getSummary(ZelPoint3d_make(0.5f, -1, 2))), "0.5, -1, 2");
    EXPECT_EQ(take(ZelPoint4d_getSummary(ZelPoint4d_make(0.25f, 0, 1e6f, -3))), "0.25, 0, 1e+06, -3");
    // 0.1 is stored as a float: six decimals hide it, the summary's %g too.
    ZelPoint2d tenth = ZelPoint2d_makeFromString("{\"x\":0.1}");
    // The read value equals the float literal 0.1f exactly, not the double 0.1.
    EXPECT_EQ(tenth.x, 0.1f);
    EXPECT_EQ(take(ZelPoint2d_getString(tenth)), "{\"x\":0.100000,\"y\":0.000000}");
    EXPECT_EQ(take(ZelPoint2d_getSummary(tenth)), "0.1, 0");
}

TEST(Point, VectorOperations)
{
    const ZelPoint3d u = ZelPoint3d_make(1, 2, 3), v = ZelPoint3d_make(-2, 0.5f, 4);
    const ZelPoint3d cross = ZelPoint3d_crossProduct(u, v);
    // Each component spells out the determinant term, for example x = uy·vz − uz·vy = 2·4 − 3·0.5
    // = 6.5.
    EXPECT_FLOAT_EQ(cross.x, 2 * 4 - 3 * 0.5f);
    EXPECT_FLOAT_EQ(cross.y, 3 * -2 - 1 * 4);
    EXPECT_FLOAT_EQ(cross.z, 1 * 0.5f - 2 * -2);
    // 1² + 2² + 3² = 14. The next check uses the 3-4-12 triple, whose length is exactly 13.
    EXPECT_FLOAT_EQ(ZelPoint3d_squaredMagnitude(u), 14);
    EXPECT_FLOAT_EQ(ZelPoint3d_magnitude(ZelPoint3d_make(3, 4, 12)), 13);
    const ZelPoint3d n = ZelPoint3d_normalize(ZelPoint3d_make(0, 3, 4));
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    // (1, 1, 1, 1) has length 2, so every component halves.
    const ZelPoint4d q = ZelPoint4d_normalize(ZelPoint4d_make(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(q.x, 0.5f);
    EXPECT_FLOAT_EQ(q.w, 0.5f);
    // Squares that overflow single precision still keep the direction.
    const ZelPoint4d huge = ZelPoint4d_normalize(ZelPoint4d_make(1e30f, -1e30f, 1e30f, 1e30f));
    EXPECT_FLOAT_EQ(huge.x, 0.5f);
    EXPECT_FLOAT_EQ(huge.y, -0.5f);
    const ZelPoint3d far = ZelPoint3d_normalize(ZelPoint3d_make(0, 3e30f, 4e30f));
    EXPECT_FLOAT_EQ(far.y, 0.6f);
    EXPECT_FLOAT_EQ(far.z, 0.8f);
    // and squares that vanish too.
    const ZelPoint4d tiny = ZelPoint4d_normalize(ZelPoint4d_make(0, 0, 3e-30f, 4e-30f));
    EXPECT_FLOAT_EQ(tiny.z, 0.6f);
    EXPECT_FLOAT_EQ(tiny.w, 0.8f);
    // sum.x = 1 + (−2) = −1, and difference.z = 3 − 4 = −1.
    const ZelPoint3d sum = ZelPoint3d_add(u, v), difference = ZelPoint3d_subtract(u, v);
    EXPECT_FLOAT_EQ(sum.x, -1);
    EXPECT_FLOAT_EQ(difference.z, -1);
    EXPECT_FLOAT_EQ(ZelPoint3d_multiply(u, 2).z, 6);
    EXPECT_FLOAT_EQ(ZelPoint2d_multiply(ZelPoint2d_make(1, -2), -0.5f).y, 1);

    // A difference of 0.000001 counts as equal but 0.0001 does not, so the tolerance lies between
    // the two.
    EXPECT_TRUE(ZelPoint2d_areEqual(ZelPoint2d_make(1, 2), ZelPoint2d_make(1.000001f, 2)));
    EXPECT_FALSE(ZelPoint2d_areEqual(ZelPoint2d_make(1, 2), ZelPoint2d_make(1, 2.0001f)));
}

TEST(Point, RandomWithStateDrawsEachComponentInRangeAndRepeats)
{
    unsigned short a[3], b[3];
    // Two states seeded alike must give identical draws, checked pair by pair.
    ZelInteger_setRandomState(a, 42);
    ZelInteger_setRandomState(b, 42);
    // z has equal bounds of −1, so every draw must return exactly −1. The x and y ranges have
    // widths 1 and 10.
    const ZelPoint3d low = ZelPoint3d_make(0, 10, -1), high = ZelPoint3d_make(1, 20, -1);
    for (int i = 0; i < 50; ++i) {
        const ZelPoint3d p = ZelPoint3d_randomWithState(a, low, high);
        const ZelPoint3d again = ZelPoint3d_randomWithState(b, low, high);
        EXPECT_EQ(p.x, again.x);
        EXPECT_EQ(p.y, again.y);
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 1);
        EXPECT_GE(p.y, 10);
        EXPECT_LE(p.y, 20);
        EXPECT_EQ(p.z, -1);
    }
    // The stateless variant is only checked for staying inside its bounds.
    const ZelPoint2d r = ZelPoint2d_random(ZelPoint2d_make(5, 5), ZelPoint2d_make(6, 6));
    EXPECT_GE(r.x, 5);
    EXPECT_LE(r.y, 6);
}

void expectRectangle(ZelRectangle r, float cx, float cy, float w, float h)
{
    EXPECT_FLOAT_EQ(r.center.x, cx);
    EXPECT_FLOAT_EQ(r.center.y, cy);
    EXPECT_FLOAT_EQ(r.size.x, w);
    EXPECT_FLOAT_EQ(r.size.y, h);
}

TEST(Rectangle, Intersection)
{
    // Rectangles are center x, y then width, height, and {} expects all zeros. Each case runs in
    // both argument orders, so intersection must be symmetric. For example, spans −0.5…0.5 and 0…1
    // overlap on 0…0.5, giving center 0.25 and width 0.5. An overlap of 0.000005 counts as none.
    struct Case {
        const char *name;
        ZelRectangle a, b, expected;
    } cases[] = {
        {"touching at x = 0.5", ZelRectangle_make(0, 0, 1, 1), ZelRectangle_make(1, 0, 1, 1), {}},
        {"overlapping by less than 0.00001", ZelRectangle_make(0, 0, 1, 1), ZelRectangle_make(0.999995f, 0, 1, 1), {}},
        {"half overlapping", ZelRectangle_make(0, 0, 1, 1), ZelRectangle_make(0.5f, 0, 1, 1),
         ZelRectangle_make(0.25f, 0, 0.5f, 1)},
        {"apart vertically", ZelRectangle_make(0, 0, 1, 1), ZelRectangle_make(0, 3, 1, 1), {}},
        {"one inside the other", ZelRectangle_make(0, 0, 4, 4), ZelRectangle_make(1, -1, 1, 2),
         ZelRectangle_make(1, -1, 1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRectangle(ZelPoint2d_rectangleIntersection(c.a, c.b), c.expected.center.x, c.expected.center.y,
                        c.expected.size.x, c.expected.size.y);
        expectRectangle(ZelPoint2d_rectangleIntersection(c.b, c.a), c.expected.center.x, c.expected.center.y,
                        c.expected.size.x, c.expected.size.y);
    }
}

TEST(Rectangle, UnionCoversBothAndTheOriginForAnEmptyRectangle)
{
    // The zero-size rectangle at the origin still takes part. The union runs from 0 to 2.5, giving
    // center 1.25 and size 2.5.
    expectRectangle(ZelPoint2d_rectangleUnion(ZelRectangle_make(2, 2, 1, 1), ZelRectangle_make(0, 0, 0, 0)), 1.25f,
                    1.25f, 2.5f, 2.5f);
    // x spans −2…0 and 2…4, so width 6 with center 1. y spans −1…2, so height 3 with center 0.5.
    expectRectangle(ZelPoint2d_rectangleUnion(ZelRectangle_make(-1, 0, 2, 2), ZelRectangle_make(3, 1, 2, 2)), 1, 0.5f,
                    6, 3);
}

TEST(Box, MakeWithPointsAndEncapsulate)
{
    // The arguments pair up per axis: x from −1 to 3, y from 0 to 2, z from 5 to 6. That gives
    // center (1, 1, 5.5) and size (4, 2, 1).
    const ZelBox box = ZelBox_makeWithPoints(-1, 3, 0, 2, 5, 6);
    EXPECT_FLOAT_EQ(box.center.x, 1);
    EXPECT_FLOAT_EQ(box.center.y, 1);
    EXPECT_FLOAT_EQ(box.center.z, 5.5f);
    EXPECT_FLOAT_EQ(box.size.x, 4);
    EXPECT_FLOAT_EQ(box.size.z, 1);

    const ZelBox same = ZelBox_encapsulate(box, box);
    EXPECT_FLOAT_EQ(same.center.x, box.center.x);
    EXPECT_FLOAT_EQ(same.center.z, box.center.z);
    EXPECT_FLOAT_EQ(same.size.y, box.size.y);

    // The second box spans x 9…11, so the union runs −1…11. Its y range 0.5…1.5 lies inside 0…2.
    const ZelBox both = ZelBox_encapsulate(box, ZelBox_make(ZelPoint3d_make(10, 1, 5.5f), ZelPoint3d_make(2, 1, 1)));
    EXPECT_FLOAT_EQ(both.size.x, 12);  // -1 … 11
    EXPECT_FLOAT_EQ(both.center.x, 5);
    EXPECT_FLOAT_EQ(both.size.y, 2);
}

TEST(PointLists, PrintAndReadThroughTheListFamily)
{
    // Each element is read with the point reader, so an object and a quoted string mix in one
    // array.
    ZelList_ZelPoint2d list = ZelList_ZelPoint2d_makeFromString("[{\"x\":1,\"y\":2},\"3, 4\"]");
    ASSERT_EQ(ZelListGetCount_ZelPoint2d(list), 2u);
    // Indices start at 1, so index 2 is the second point.
    EXPECT_EQ(ZelListGetValue_ZelPoint2d(list, 2).y, 4);
    EXPECT_EQ(take(ZelList_ZelPoint2d_getString(list)),
              "[{\"x\":1.000000,\"y\":2.000000},{\"x\":3.000000,\"y\":4.000000}]");
    EXPECT_EQ(take(ZelList_ZelPoint2d_getSummary(list)),
              "List containing 2 items: <ul><li>1, 2</li><li>3, 4</li></ul>");
    type2::dispose(list);

    ZelList_ZelPoint3d empty = ZelListCreate_ZelPoint3d();
    // Reading past the end of an empty list gives a zero point rather than failing.
    const ZelPoint3d fallback = ZelListGetValue_ZelPoint3d(empty, 1);
    EXPECT_EQ(fallback.x, 0);
    EXPECT_EQ(fallback.z, 0);
    type2::dispose(empty);
}

}  // namespace
