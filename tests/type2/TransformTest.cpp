/*
 * Checks the 3D transform in its Euler, quaternion and look-at target forms, and the 2D transform.
 * It covers the rotation each form builds, conversions between forms, the 4×4 matrix helpers, JSON
 * text and summaries, and fallbacks for degenerate input. A transform carries a type tag,
 * translation, scale and a 3×3 rotation array. Tests compare that array across forms to show that
 * two forms describe one rotation. Matrices are 16 floats in column-major order with the
 * translation in elements 12 to 14, as the identity and the expected matrices here show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Type2Support.h"
#include "type/geometry/ZelList_ZelTransform.h"
#include "type/geometry/ZelTransform.h"

using type2::take;

namespace {

// π/2 rounded to float. Its cosine is not exactly 0, which several expectations below account for.
constexpr float halfPi = 1.5707963f;

// Compares all 16 elements within one tolerance, naming the index on failure.
void expectMatrixNear(const float *actual, const float *expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// The 4×4 identity, used as input and as the target for a matrix times its inverse.
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Transform, EulerRotationMatrixFollowsRzRyRx)
{
    // About z by 90°: x goes to y, y goes to -x.
    const ZelTransform t = ZelTransform_makeEuler({1, 2, 3}, {0, 0, halfPi}, {2, 2, 2});
    float m[16];
    ZelTransform_getMatrix(t, m);
    const float expected[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    expectMatrixNear(m, expected, 1e-6f);
    // The terms are computed in double from the float angle, then stored:
    // cos of the float nearest π/2 is −4.371139e-8, not 0.
    EXPECT_EQ(t.rotation[0], static_cast<float>(std::cos(static_cast<double>(halfPi))));
    EXPECT_NE(t.rotation[0], 0.f);

    // Rx then Ry then Rz: (1, 0, 0) about y by 90° gives (0, 0, -1); about z after that stays.
    const ZelTransform yThenZ = ZelTransform_makeEuler({0, 0, 0}, {0, halfPi, halfPi}, {1, 1, 1});
    // The direction is the first rotation column, the image of x. About y by 90°, x becomes (0, 0,
    // −1), a vector on the z axis that the later turn about z leaves in place.
    const ZelPoint3d direction = ZelTransform_getDirection(yThenZ);
    EXPECT_NEAR(direction.x, 0, 1e-6);
    EXPECT_NEAR(direction.y, 0, 1e-6);
    EXPECT_NEAR(direction.z, -1, 1e-6);
}

TEST(Transform, QuaternionIsNormalisedAndGivesItsRotation)
{
    // A quaternion of length 2 about z by 90°.
    const float s = static_cast<float>(std::sqrt(0.5));
    // The input (0, 0, 2s, 2s) has length 2. Stored divided by that length, it becomes (0, 0, s,
    // s).
    const ZelTransform t = ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 2 * s, 2 * s}, {1, 1, 1});
    EXPECT_EQ(t.type, ZelTransformTypeQuaternion);
    EXPECT_FLOAT_EQ(t.quaternionRotation.z, s);
    EXPECT_FLOAT_EQ(t.quaternionRotation.w, s);
    // x turns to (0, 1, 0), and the nine rotation terms must match those from the same turn given
    // as an Euler angle.
    const ZelPoint3d x = ZelTransform_getDirection(t);
    EXPECT_NEAR(x.x, 0, 1e-6);
    EXPECT_NEAR(x.y, 1, 1e-6);
    const ZelTransform euler = ZelTransform_makeEuler({0, 0, 0}, {0, 0, halfPi}, {1, 1, 1});
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t.rotation[i], euler.rotation[i], 1e-6) << i;
}

TEST(Transform, TargetedLooksFromPositionToTarget)
{
    // The camera at z = 5 looks toward the origin, down −z, so the basis is the identity. The
    // scale is set to 1 and the translation is the position.
    const ZelTransform t = ZelTransform_makeFromTarget({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(t.type, ZelTransformTypeTargeted);
    EXPECT_EQ(t.scale.x, 1);
    EXPECT_EQ(t.translation.z, 5);
    // n = (0, 0, 1), u = up × n = (1, 0, 0), v = n × u = (0, 1, 0)
    const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(t.rotation[i], expected[i]) << i;
    EXPECT_EQ(t.targeted.upDirection.y, 1);
}

// Targeted transforms: the orientation readers use the rotation matrix.
TEST(Transform, OrientationOfTargetedTransformsComesFromTheirRotation)
{
    // The cases look down −z, along +x, with an arbitrary tilted up vector, and straight down y
    // with up along z.
    const struct {
        ZelPoint3d position, target, up;
    } cases[] = {
        {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 0.5f, 2}, {0.2f, 1, 0.1f}},
        {{0, 5, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        const ZelTransform t = ZelTransform_makeFromTarget(c.position, c.target, c.up);
        // For each case, the quaternion getter must rebuild the same rotation matrix and the
        // direction must equal the first rotation column. The Euler getter must also agree with
        // the one read from the rebuilt quaternion transform.
        const ZelPoint4d q = ZelTransform_getQuaternion(t);
        const ZelTransform fromQuaternion = ZelTransform_makeQuaternion({0, 0, 0}, q, {1, 1, 1});
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(fromQuaternion.rotation[i], t.rotation[i], 1e-5) << i;
        const ZelPoint3d direction = ZelTransform_getDirection(t);
        EXPECT_NEAR(direction.x, t.rotation[0], 1e-6);
        EXPECT_NEAR(direction.y, t.rotation[1], 1e-6);
        EXPECT_NEAR(direction.z, t.rotation[2], 1e-6);
        const ZelPoint3d euler = ZelTransform_getEuler(t), viaQuaternion = ZelTransform_getEuler(fromQuaternion);
        EXPECT_NEAR(euler.x, viaQuaternion.x, 1e-5);
        EXPECT_NEAR(euler.y, viaQuaternion.y, 1e-5);
        EXPECT_NEAR(euler.z, viaQuaternion.z, 1e-5);
    }
    // Looking down −z from the origin is no rotation at all.
    const ZelPoint4d q = ZelTransform_getQuaternion(ZelTransform_makeFromTarget({0, 0, 0}, {0, 0, -1}, {0, 1, 0}));
    // Looking down −z with y up gives the identity quaternion, w = 1 and z = 0.
    EXPECT_FLOAT_EQ(q.w, 1);
    EXPECT_FLOAT_EQ(q.z, 0);
}

TEST(Transform, GetEulerAndGetQuaternion)
{
    // Euler transforms give back their angles.
    const ZelTransform euler = ZelTransform_makeEuler({0, 0, 0}, {0.1f, 0.2f, 0.3f}, {1, 1, 1});
    // An Euler transform returns its stored angles exactly.
    EXPECT_EQ(ZelTransform_getEuler(euler).y, 0.2f);
    // and a quaternion from the half angles.
    const ZelPoint4d q = ZelTransform_getQuaternion(ZelTransform_makeEuler({0, 0, 0}, {0, 0, 1}, {1, 1, 1}));
    EXPECT_FLOAT_EQ(q.x, static_cast<float>(std::sin(0.5)));
    EXPECT_FLOAT_EQ(q.w, static_cast<float>(std::cos(0.5)));
    EXPECT_FLOAT_EQ(q.y, 0);

    // Quaternion transforms: the general case, and both singularities, whose
    // first angle is the float π/2.
    const float s = static_cast<float>(std::sqrt(0.5));
    // (0, s, 0, s) is a turn of 90° about y, read back as y = π/2 within 1e-6.
    const ZelPoint3d aboutY = ZelTransform_getEuler(ZelTransform_makeQuaternion({0, 0, 0}, {0, s, 0, s}, {1, 1, 1}));
    EXPECT_NEAR(aboutY.x, 0, 1e-6);
    EXPECT_NEAR(aboutY.y, M_PI / 2, 1e-6);
    EXPECT_NEAR(aboutY.z, 0, 1e-6);
    // At the singularities the first angle is exactly the float nearest ±π/2, compared after
    // widening to double, and z is 0.
    const ZelPoint3d north = ZelTransform_getEuler(ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, s, s}, {1, 1, 1}));
    EXPECT_EQ(static_cast<double>(north.x), 1.5707963705062866);
    EXPECT_EQ(north.z, 0);
    const ZelPoint3d south = ZelTransform_getEuler(ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, -s, s}, {1, 1, 1}));
    EXPECT_EQ(static_cast<double>(south.x), -1.5707963705062866);
}

TEST(Transform, FromMatrixSplitsScaleRotationAndTranslation)
{
    // The unequal scales mean the conversion must split each column's length off as scale and keep
    // the normalised rest as rotation.
    const ZelTransform source = ZelTransform_makeEuler({4, 5, 6}, {0.3f, -0.2f, 1.1f}, {2, 3, 0.5f});
    float m[16];
    ZelTransform_getMatrix(source, m);
    // The transform rebuilt from a matrix is typed as a quaternion transform, even though an Euler
    // transform produced the matrix.
    const ZelTransform t = ZelTransform_makeFromMatrix4x4(m);
    EXPECT_EQ(t.type, ZelTransformTypeQuaternion);
    EXPECT_FLOAT_EQ(t.scale.x, 2);
    EXPECT_FLOAT_EQ(t.scale.y, 3);
    EXPECT_FLOAT_EQ(t.scale.z, 0.5f);
    EXPECT_EQ(t.translation.y, 5);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t.rotation[i], source.rotation[i], 1e-6) << i;
    // Its quaternion describes the same rotation.
    const ZelTransform again = ZelTransform_makeQuaternion({0, 0, 0}, t.quaternionRotation, {1, 1, 1});
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(again.rotation[i], source.rotation[i], 1e-5) << i;

    // Zero differences give positive components: the identity is (0, 0, 0, 1) with +0.
    const ZelTransform plain = ZelTransform_makeFromMatrix4x4(identity);
    EXPECT_EQ(plain.quaternionRotation.w, 1);
    EXPECT_FALSE(std::signbit(plain.quaternionRotation.x));
    EXPECT_TRUE(ZelTransform_isIdentity(plain));
}

TEST(Transform, CompositeAppliesAFirstThenB)
{
    const ZelTransform translate = ZelTransform_makeEuler({1, 0, 0}, {0, 0, 0}, {1, 1, 1});
    const ZelTransform scale = ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {2, 2, 2});
    // composite(a, b) applies a first. Translating by 1 then scaling by 2 moves the origin to x =
    // 2, while scaling first then translating leaves it at 1.
    const ZelTransform both = ZelTransform_composite(translate, scale);
    EXPECT_EQ(both.type, ZelTransformTypeQuaternion);
    EXPECT_FLOAT_EQ(both.translation.x, 2);
    EXPECT_FLOAT_EQ(both.scale.y, 2);
    const ZelTransform reversed = ZelTransform_composite(scale, translate);
    EXPECT_FLOAT_EQ(reversed.translation.x, 1);
}

TEST(Transform, MatrixProductMayBeWrittenIntoItsFirstOperand)
{
    float a[16], b[16], product[16];
    ZelTransform_getMatrix(ZelTransform_makeEuler({1, 2, 3}, {0.5f, 0, 0}, {1, 1, 1}), a);
    ZelTransform_getMatrix(ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0}, {3, 3, 3}), b);
    ZelTransform_multiplyMatrices4x4(a, b, product);
    // The output aliases a, yet the result must equal the separate product. So no element of a may
    // be overwritten while it is still needed.
    ZelTransform_multiplyMatrices4x4(a, b, a);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], product[i]) << i;
    // b·a in the column-vector reading: the point is rotated and moved by a, then scaled by b.
    const ZelPoint3d p = ZelTransform_transformPoint(product, {0, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.z, 9);
}

TEST(Transform, InverseUndoesTranslationRotationAndScale)
{
    float m[16], inverse[16], product[16];
    ZelTransform_getMatrix(ZelTransform_makeEuler({1, 2, 3}, {0, 0, halfPi}, {2, 2, 2}), m);
    // m times its inverse must give the identity. The second matrix mixes unequal scales with all
    // three angles, so the tolerance widens to 1e-5.
    ZelTransform_invertMatrix4x4(m, inverse);
    ZelTransform_multiplyMatrices4x4(m, inverse, product);
    expectMatrixNear(product, identity, 1e-6f);

    // Unequal scales, all three rotations.
    ZelTransform_getMatrix(ZelTransform_makeEuler({-5, 0.5f, 8}, {0.4f, 1.2f, -2}, {0.5f, 4, 1.5f}), m);
    ZelTransform_invertMatrix4x4(m, inverse);
    ZelTransform_multiplyMatrices4x4(m, inverse, product);
    expectMatrixNear(product, identity, 1e-5f);
}

TEST(Transform, TransformRectangleBoundsTheTransformedCorners)
{
    float m[16];
    // A unit square turned 45° has corners √2/2 from the center along each axis, so its bounding
    // box is √2 wide and stays centered.
    ZelTransform_getMatrix(ZelTransform_makeEuler({0, 0, 0}, {0, 0, static_cast<float>(M_PI / 4)}, {1, 1, 1}), m);
    const ZelRectangle r = ZelTransform_transformRectangle(m, ZelRectangle_make(0, 0, 1, 1));
    EXPECT_NEAR(r.center.x, 0, 1e-6);
    EXPECT_NEAR(r.center.y, 0, 1e-6);
    EXPECT_NEAR(r.size.x, std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(r.size.y, std::sqrt(2.0), 1e-6);

    ZelTransform_getMatrix(ZelTransform_makeEuler({10, -1, 0}, {0, 0, 0}, {2, 3, 1}), m);
    // Scaling by (2, 3) then moving by (10, −1) maps center (1, 1) to (12, 2) and size (2, 2) to
    // (4, 6).
    const ZelRectangle moved = ZelTransform_transformRectangle(m, ZelRectangle_make(1, 1, 2, 2));
    EXPECT_FLOAT_EQ(moved.center.x, 12);
    EXPECT_FLOAT_EQ(moved.center.y, 2);
    EXPECT_FLOAT_EQ(moved.size.x, 4);
    EXPECT_FLOAT_EQ(moved.size.y, 6);
}

TEST(Transform, BillboardMatrixSnapsToThePixelGrid)
{
    // Both axes scale by 2·size / viewport width, so 100×50 in a 200-wide viewport gives m0 = 1
    // and m5 = 0.5. Offsets snap down to whole pixels of 2/200 = 0.01, so ty 0.0149 becomes 0.01
    // and tx 0.0049 becomes 0. An odd image size moves the translation by half a pixel, 0.005.
    struct Case {
        const char *name;
        ZelInteger imageWidth, imageHeight;
        double tx, ty;
        ZelInteger viewportWidth, viewportHeight;
        float m0, m5, m12, m13;
    } cases[] = {
        {"even sizes, centered", 100, 50, 0, 0, 200, 100, 1, 0.5f, 0, 0},
        {"snapped down to a pixel", 100, 50, 0.0049, 0.0149, 200, 100, 1, 0.5f, 0, 0.01f},
        {"odd image", 101, 51, 0, 0, 200, 100, 1.01f, 0.5100000f, 0.005f, -0.005f},
        {"odd viewport height", 100, 50, 0, 0, 200, 101, 1, 0.5f, 0, -0.005f},
        // An odd viewport width shifts y, by +1/W: the vertical grid is counted
        // from -1 while the viewport's bottom lies at -H/W.
        {"odd viewport width", 100, 50, 0, 0, 201, 100, static_cast<float>(200.0 / 201),
         static_cast<float>(100.0 / 201), static_cast<float>(-1.0 / 201), static_cast<float>(-1.0 / 201 + 1.0 / 201)},
        {"odd viewport width and height", 100, 50, 0, 0, 201, 101, static_cast<float>(200.0 / 201),
         static_cast<float>(100.0 / 201), static_cast<float>(-1.0 / 201), static_cast<float>(-1.0 / 201)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float m[16];
        ZelTransform_getBillboardMatrix(c.imageWidth, c.imageHeight, c.tx, c.ty, c.viewportWidth, c.viewportHeight, m);
        EXPECT_NEAR(m[0], c.m0, 1e-6);
        EXPECT_NEAR(m[5], c.m5, 1e-6);
        EXPECT_NEAR(m[12], c.m12, 1e-6);
        EXPECT_NEAR(m[13], c.m13, 1e-6);
        // The z and w diagonal terms stay 1 and m[1] stays 0, so the matrix only scales and moves
        // in x and y.
        EXPECT_EQ(m[10], 1);
        EXPECT_EQ(m[15], 1);
        EXPECT_EQ(m[1], 0);
    }
    // No viewport: the identity rather than infinities.
    float m[16];
    // Zero viewport sizes give the identity exactly, compared with tolerance 0.
    ZelTransform_getBillboardMatrix(10, 10, 0, 0, 0, 0, m);
    expectMatrixNear(m, identity, 0);
}

TEST(Transform, QuaternionFromBasisReadsTheVectorsAsRows)
{
    // Rows of a rotation about z by 90°: x' = -y, y' = x.
    const float basis[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    // The basis is read row by row, so these rows mean 90° about z and the quaternion (0, 0, s,
    // s).
    const ZelPoint4d q = ZelTransform_quaternionFromBasis(basis);
    const float s = static_cast<float>(std::sqrt(0.5));
    EXPECT_FLOAT_EQ(q.w, s);
    EXPECT_FLOAT_EQ(q.z, s);
    EXPECT_FLOAT_EQ(q.x, 0);
}

// Rotations with no direction (a quaternion of length 0, a zero-length matrix
// column, a target at the position) stand for no rotation: no NaN reaches the
// matrix, the text form or anything made from them, and a zero scale stays 0.
TEST(Transform, DegenerateRotationsGiveNoNaN)
{
    const float zeroColumn[16] = {0, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 4, 5, 6, 1};  // x scaled to 0, y/z turned about x
    const float allZero[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
    // Each case gives a transform and the rotation array it must hold. Rotations with no direction
    // fall back to the identity. With one zero column, that column becomes (1, 0, 0) while the
    // other two keep their turn about x.
    struct Case {
        const char *name;
        ZelTransform transform;
        float rotation[9];
    } cases[] = {
        {"quaternion of length 0", ZelTransform_makeQuaternion({1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1}),
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"quaternion from text", ZelTransform_makeFromString("{\"quaternionRotation\":[0,0,0,0],\"scale\":[1,1,1]}"),
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"empty hand", ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"one zero column", ZelTransform_makeFromMatrix4x4(zeroColumn), {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {"all columns zero", ZelTransform_makeFromMatrix4x4(allZero), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"target at the position", ZelTransform_makeFromTarget({1, 2, 3}, {1, 2, 3}, {0, 1, 0}),
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Looking straight down the up direction: another axis stands in for up.
        {"up along the line of sight", ZelTransform_makeFromTarget({0, 0, 0}, {0, -1, 0}, {0, 1, 0}),
         {-1, 0, 0, 0, 0, 1, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Beyond the rotation, the matrix, quaternion, Euler angles, text and summary made from
        // each case must all be free of NaN or infinity.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.transform.rotation[i], c.rotation[i], 1e-6) << "rotation " << i;
        float m[16];
        ZelTransform_getMatrix(c.transform, m);
        for (float element : m) EXPECT_TRUE(std::isfinite(element));
        const ZelPoint4d q = ZelTransform_getQuaternion(c.transform);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        const ZelPoint3d euler = ZelTransform_getEuler(c.transform);
        EXPECT_TRUE(std::isfinite(euler.x) && std::isfinite(euler.y) && std::isfinite(euler.z));
        const std::string text = take(ZelTransform_getString(c.transform));
        EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
        EXPECT_EQ(take(ZelTransform_getSummary(c.transform)).find("nan"), std::string::npos);
    }
    const ZelTransform emptyHand = ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0});
    // The zero-length quaternion is written as (0, 0, 0, 1), while the zero scale is written as
    // zeros.
    EXPECT_EQ(take(ZelTransform_getString(emptyHand)),
              "{\"translation\":[0.000000,0.000000,0.000000],\"quaternionRotation\":[0.000000,0.000000,0.000000,"
              "1.000000],\"scale\":[0.000000,0.000000,0.000000]}");
    const ZelTransform fromAllZero = ZelTransform_makeFromMatrix4x4(allZero);
    // The all-zero matrix keeps its zero scale even though its rotation falls back to the
    // identity.
    EXPECT_EQ(fromAllZero.scale.x, 0);
    EXPECT_EQ(fromAllZero.scale.z, 0);
    float composite[16];
    // Compositing with a zero-scale transform must still give a finite matrix.
    ZelTransform_getMatrix(ZelTransform_composite(ZelTransform_makeIdentity(), emptyHand), composite);
    for (float element : composite) EXPECT_TRUE(std::isfinite(element));
}

TEST(Transform, IdentityTests)
{
    EXPECT_TRUE(ZelTransform_isIdentity(ZelTransform_makeIdentity()));
    // A translation of 0.000009 still counts as identity, but 0.00002 does not, and neither does a
    // rotation of 0.001.
    EXPECT_TRUE(ZelTransform_isIdentity(ZelTransform_makeEuler({0.000009f, 0, 0}, {0, 0, 0}, {1, 1, 1})));
    EXPECT_FALSE(ZelTransform_isIdentity(ZelTransform_makeEuler({0.00002f, 0, 0}, {0, 0, 0}, {1, 1, 1})));
    EXPECT_FALSE(ZelTransform_isIdentity(ZelTransform_makeEuler({0, 0, 0}, {0, 0, 0.001f}, {1, 1, 1})));
    // w = −1 is the same rotation as w = 1, so it counts as identity. A z scale of 2 does not.
    EXPECT_TRUE(ZelTransform_isIdentity(ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, -1}, {1, 1, 1})));
    EXPECT_FALSE(ZelTransform_isIdentity(ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, -1}, {1, 1, 2})));
    EXPECT_TRUE(ZelTransform_isIdentity(ZelTransform_makeFromTarget({0, 0, 0}, {1, 0, 0}, {5, 5, 5})));
    EXPECT_FALSE(ZelTransform_isIdentity(ZelTransform_makeFromTarget({0, 0, 0}, {0, 0, -1}, {0, 1, 0})));

    EXPECT_TRUE(ZelTransform2d_isIdentity(ZelTransform2d_makeIdentity()));
    EXPECT_FALSE(ZelTransform2d_isIdentity(ZelTransform2d_make({0, 0}, 0.001, {1, 1})));
}

TEST(Transform, JsonForms)
{
    struct Case {
        const char *name;
        ZelTransform transform;
        const char *text;
    } cases[] = {
        {"identity", ZelTransform_makeIdentity(), "\"identity\""},
        {"translation", ZelTransform_makeEuler({1, 0, 0}, {0, 0, 0}, {1, 1, 1}),
         "{\"translation\":[1.000000,0.000000,0.000000],\"eulerRotation\":[0.000000,0.000000,0.000000],"
         "\"scale\":[1.000000,1.000000,1.000000]}"},
        {"quaternion", ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, 2}, {2, 2, 2}),
         "{\"translation\":[0.000000,0.000000,0.000000],\"quaternionRotation\":[0.000000,0.000000,0.000000,1.000000],"
         "\"scale\":[2.000000,2.000000,2.000000]}"},
        // Normalised to 0.970143, 0.242536, which read back must print the same.
        {"quaternion normalised once", ZelTransform_makeQuaternion({0, 0, 0}, {4, 0, 0, 1}, {1, 1, 1}),
         "{\"translation\":[0.000000,0.000000,0.000000],\"quaternionRotation\":[0.970143,0.000000,0.000000,0.242536],"
         "\"scale\":[1.000000,1.000000,1.000000]}"},
        {"targeted", ZelTransform_makeFromTarget({0, 0, 5}, {0, 0, 0}, {0, 1, 0}),
         "{\"translation\":[0.000000,0.000000,5.000000],\"target\":[0.000000,0.000000,0.000000],"
         "\"upDirection\":[0.000000,1.000000,0.000000]}"},
        // Magnitudes below 2^-23 are written as 0 (without a minus sign).
        {"tiny numbers", ZelTransform_makeEuler({-1e-7f, 3, 0}, {0, 0, 0}, {1, 1, 1e-7f}),
         "{\"translation\":[0.000000,3.000000,0.000000],\"eulerRotation\":[0.000000,0.000000,0.000000],"
         "\"scale\":[1.000000,1.000000,0.000000]}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = take(ZelTransform_getString(c.transform));
        EXPECT_EQ(text, c.text);
        // Every form must round-trip: reading the printed text and printing again gives the
        // identical text.
        EXPECT_EQ(take(ZelTransform_getString(ZelTransform_makeFromString(text.c_str()))), text);
    }
}

TEST(Transform, ReadingRules)
{
    // A rotation without "scale" has scale (0, 0, 0).
    const ZelTransform noScale = ZelTransform_makeFromString("{\"eulerRotation\":[0,0,1.5707963]}");
    EXPECT_EQ(noScale.type, ZelTransformTypeEuler);
    EXPECT_EQ(noScale.scale.x, 0);
    EXPECT_EQ(noScale.scale.z, 0);
    EXPECT_FLOAT_EQ(noScale.eulerRotation.z, 1.5707963f);
    // Neither rotation key: the identity's scale stays.
    const ZelTransform moved = ZelTransform_makeFromString("{\"translation\":[1,2]}");
    // Reading starts from the identity, so with no rotation key the scale stays (1, 1, 1). A
    // translation array of two elements leaves z at 0.
    EXPECT_EQ(moved.scale.y, 1);
    EXPECT_EQ(moved.translation.y, 2);
    EXPECT_EQ(moved.translation.z, 0);  // absent element
    // "target" wins over a rotation; "scale" is ignored; up defaults to (0, 1, 0).
    const ZelTransform targeted =
        ZelTransform_makeFromString("{\"eulerRotation\":[1,2,3],\"target\":[0,0,-1],\"scale\":[5,5,5]}");
    EXPECT_EQ(targeted.type, ZelTransformTypeTargeted);
    EXPECT_EQ(targeted.scale.x, 1);
    EXPECT_EQ(targeted.targeted.upDirection.y, 1);
    // A quaternion is preferred to Euler angles, and normalised.
    const ZelTransform quaternion =
        ZelTransform_makeFromString("{\"eulerRotation\":[1,2,3],\"quaternionRotation\":[0,0,0,3],\"scale\":[1,1,1]}");
    EXPECT_EQ(quaternion.type, ZelTransformTypeQuaternion);
    // (0, 0, 0, 3) is normalised to w = 1, which makes the whole transform the identity.
    EXPECT_EQ(quaternion.quaternionRotation.w, 1);
    EXPECT_TRUE(ZelTransform_isIdentity(quaternion));
    // Anything that is not an object is the identity.
    for (const char *text : {"\"identity\"", "null", "[1,2,3]", "12", "not json"})
        EXPECT_TRUE(ZelTransform_isIdentity(ZelTransform_makeFromString(text))) << text;
    // Members that are not arrays read as zeros rather than failing.
    const ZelTransform odd = ZelTransform_makeFromString("{\"translation\":{\"x\":3},\"scale\":\"2\"}");
    // An object for translation and a string for scale both read as zeros.
    EXPECT_EQ(odd.translation.x, 0);
    EXPECT_EQ(odd.scale.x, 0);
}

TEST(Transform, Summaries)
{
    // Euler summaries give angles in degrees, so π/2 shows as 90°. Quaternion summaries give the
    // four raw components, and targeted ones give position, target and up, with <br> between
    // parts.
    EXPECT_EQ(take(ZelTransform_getSummary(ZelTransform_makeIdentity())), "identity transform (no change)");
    EXPECT_EQ(take(ZelTransform_getSummary(ZelTransform_makeEuler({1, 2, 3}, {0, 0, halfPi}, {1, 1, 1}))),
              "translation (1, 2, 3)<br>rotation (0°, 0°, 90°) euler<br>scale (1, 1, 1)");
    EXPECT_EQ(take(ZelTransform_getSummary(ZelTransform_makeQuaternion({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}))),
              "translation (0, 0, 0)<br>rotation (0, 0, 0, 1) quaternion<br>scale (2, 2, 2)");
    EXPECT_EQ(take(ZelTransform_getSummary(ZelTransform_makeFromTarget({0, 0, 5}, {0, 0, 0}, {0, 1, 0}))),
              "position (0, 0, 5)<br>target (0, 0, 0)<br>up (0, 1, 0)");
}

TEST(Transform2d, FormsAndConversion)
{
    // The 2D rotation is one angle in radians, printed as 1.570796 in the text and as 90° in the
    // summary.
    const ZelTransform2d t = ZelTransform2d_make({1, -2}, M_PI / 2, {3, 4});
    const std::string text = take(ZelTransform2d_getString(t));
    EXPECT_EQ(text, "{\"translation\":[1.000000,-2.000000],\"rotation\":1.570796,\"scale\":[3.000000,4.000000]}");
    EXPECT_EQ(take(ZelTransform2d_getSummary(t)), "translation (1, -2)<br>rotation 90°<br>scale (3, 4)");
    EXPECT_EQ(take(ZelTransform2d_getString(ZelTransform2d_makeIdentity())), "\"identity\"");
    EXPECT_EQ(take(ZelTransform2d_getSummary(ZelTransform2d_makeIdentity())), "identity transform (no change)");

    // A one-element scale array leaves y at 0, and the missing translation stays 0.
    const ZelTransform2d read = ZelTransform2d_makeFromString("{\"rotation\":0.5,\"scale\":[2]}");
    EXPECT_EQ(read.rotation, 0.5);
    EXPECT_EQ(read.scale.x, 2);
    EXPECT_EQ(read.scale.y, 0);  // absent element
    EXPECT_EQ(read.translation.x, 0);

    // Lifting to 3D gives an Euler transform: the angle becomes the z angle, the z scale is 1, and
    // the translation carries over.
    const ZelTransform flat = ZelTransform_makeFrom2d(t);
    EXPECT_EQ(flat.type, ZelTransformTypeEuler);
    EXPECT_FLOAT_EQ(flat.eulerRotation.z, static_cast<float>(M_PI / 2));
    EXPECT_EQ(flat.scale.z, 1);
    EXPECT_EQ(flat.translation.y, -2);
}

TEST(TransformList, HoldsTransformsByValue)
{
    // The list holds transforms by value and summarises each with the transform summary.
    ZelList_ZelTransform list = ZelListCreate_ZelTransform();
    ZelListAppendValue_ZelTransform(list, ZelTransform_makeIdentity());
    ZelListAppendValue_ZelTransform(list, ZelTransform_makeEuler({1, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(take(ZelList_ZelTransform_getSummary(list)),
              "List containing 2 items: <ul><li>identity transform (no change)</li><li>translation (1, 0, 0)<br>"
              "rotation (0°, 0°, 0°) euler<br>scale (1, 1, 1)</li></ul>");
    // An empty list gives the identity.
    ZelList_ZelTransform empty = ZelListCreate_ZelTransform();
    // Reading index 1 of an empty list gives the identity rather than failing.
    EXPECT_TRUE(ZelTransform_isIdentity(ZelListGetValue_ZelTransform(empty, 1)));
    type2::dispose(list);
    type2::dispose(empty);
}

}  // namespace
