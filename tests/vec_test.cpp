// Vectors, matrices and quaternions (math/vec.h): their products, rotations and interpolation, aiming and
// billboards.
#include "math/vec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

// Vec3 holds floats, whose spacing near 1 is about 1.2e-7, so this default allows a few roundings
// on values of order one.
constexpr double kTol = 1e-6;

// A tolerance of 0.0 turns this into an exact comparison, except that -0.0 still equals 0.0. A NaN
// component fails at any tolerance.
void ExpectVecNear(const Vec3& expected, const Vec3& actual, double tol = kTol) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// Elements are stored column by column, so element 4 * column + row is the one named on failure,
// and 12 to 14 hold the translation.
void ExpectMatNear(const Mat4& expected, const Mat4& actual, double tol = 1e-12) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], tol) << "element " << i;
}

// Right-handed rotations about the axes, written out independently of the code under test.
Mat4 RotX(double deg) {
    const double c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    // A new Mat4 is the identity, so only the four entries that mix Y and Z need writing. Column 1
    // becomes (0, c, s), which takes +Y to +Z at 90 degrees.
    Mat4 r;
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

// Column 2 is (s, 0, c), so +Z turns towards +X. The minus sign sits in m[2] here, the mirror of
// its place in the X and Z matrices, because the cyclic axis order runs Z to X.
Mat4 RotY(double deg) {
    const double c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    Mat4 r;
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

// Column 0 is (c, s, 0), so a positive angle turns +X towards +Y.
Mat4 RotZ(double deg) {
    const double c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    Mat4 r;
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

// Stores the components as given, w last and without normalising, which lets a test build a
// quaternion that is slightly off unit length.
Quat MakeQuat(double x, double y, double z, double w) {
    Quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// The axis must already be of unit length, or the result is not a unit quaternion. The half angle
// goes in: 90 degrees about Y gives roughly (0, 0.7071, 0, 0.7071).
Quat AxisAngle(double ax, double ay, double az, double deg) {
    const double h = deg * kDegToRad * 0.5;
    return MakeQuat(ax * std::sin(h), ay * std::sin(h), az * std::sin(h), std::cos(h));
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. The slerp cases rely on this to check which sign comes back.
void ExpectQuatNear(const Quat& e, const Quat& a, double tol = 1e-12) {
    EXPECT_NEAR(e.x, a.x, tol);
    EXPECT_NEAR(e.y, a.y, tol);
    EXPECT_NEAR(e.z, a.z, tol);
    EXPECT_NEAR(e.w, a.w, tol);
}

TEST(Mat4Test, NewMatrixAndQuaternionAreIdentities) {
    Mat4 m;
    Mat4 id;
    // The expected identity is built up from zeros, so the check does not lean on the constructor
    // or on SetIdentity, which are what is being tested.
    id.SetZero();
    id.m[0] = id.m[5] = id.m[10] = id.m[15] = 1.0;
    ExpectMatNear(id, m, 0.0);
    ExpectQuatNear(MakeQuat(0, 0, 0, 1), Quat(), 0.0);

    // One element of the bottom row and one of the translation are spoiled first, so a SetIdentity
    // that rewrote only the diagonal or the rotation would fail.
    m.m[3] = 7.0;
    m.m[12] = 5.0;
    m.SetIdentity();
    ExpectMatNear(id, m, 0.0);
}

TEST(Mat4Test, SetTranslationTouchesOnlyTheTranslation) {
    Mat4 m = Mat4FromEuler(10, 20, 30);
    const Mat4 before = m;
    // All three values are exact in binary, so widening them from float to double loses nothing
    // and the equality checks below can be strict.
    m.SetTranslation(1.5f, -2.0f, 3.25f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(before.m[i], m.m[i]) << "element " << i;
    EXPECT_EQ(1.5, m.m[12]);
    EXPECT_EQ(-2.0, m.m[13]);
    EXPECT_EQ(3.25, m.m[14]);
    EXPECT_EQ(1.0, m.m[15]);
}

TEST(Mat4Test, MultiplyByIdentityOnEitherSideReturnsTheMatrix) {
    Mat4 m;
    // The values run from -7.0 to 15.5, all different and none zero, so a swapped or dropped
    // element shows. Multiplying by 0 and 1 is exact, hence the zero tolerance.
    for (int i = 0; i < 16; ++i) m.m[i] = i * 1.5 - 7.0;  // includes the bottom row, which Multiply must read
    const Mat4 id;
    ExpectMatNear(m, Mat4Multiply(id, m), 0.0);
    ExpectMatNear(m, Mat4Multiply(m, id), 0.0);
}

// Checks that (a * b) p equals a (b p). The first two cases hold the same pair in both orders: the
// origin ends at (2, -1, -3) when moved and then turned, but at (3, -1, 2) when turned and then
// moved, so a reversed product cannot pass.
TEST(Mat4Test, ProductAppliesRightOperandFirst) {
    Mat4 move;
    move.SetTranslation(3.0f, -1.0f, 2.0f);
    struct Case {
        Mat4 a, b;
    } cases[] = {
        {Mat4FromEuler(0, 90, 0), move},
        {move, Mat4FromEuler(0, 90, 0)},
        {Mat4FromEuler(30, -45, 60), Mat4FromQuat(QuatFromEuler(-10, 75, 5))},
        {Mat4Multiply(move, Mat4FromEuler(90, 0, 0)), Mat4Multiply(Mat4FromEuler(0, 0, 45), move)},
    };
    const Vec3 points[] = {MakeVec3(1, 2, 3), MakeVec3(-4, 0.5f, 0), MakeVec3(0, 0, 0)};
    for (const Case& c : cases) {
        for (const Vec3& p : points) {
            // The nested form rounds to float between its two transforms while the product stays
            // in double, so the two sides may differ by more than the default tolerance.
            ExpectVecNear(Mat4TransformPoint(c.a, Mat4TransformPoint(c.b, p)),
                          Mat4TransformPoint(Mat4Multiply(c.a, c.b), p), 1e-5);
        }
    }
}

TEST(Mat4Test, AxisRotationsTurnTheWayDescribed) {
    struct Case {
        const char* name;
        Mat4 m;
        Vec3 in, out;
    } cases[] = {
        // Euler matrices turn X and Z the opposite way round; a yaw takes +Z to (sin yaw, 0, cos yaw).
        {"euler yaw 90", Mat4FromEuler(0, 90, 0), MakeVec3(0, 0, 1), MakeVec3(1, 0, 0)},
        {"euler yaw -30", Mat4FromEuler(0, -30, 0), MakeVec3(0, 0, 1), MakeVec3(-0.5f, 0, std::sqrt(3.0f) / 2)},
        {"euler x 90", Mat4FromEuler(90, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, -1)},
        {"euler z 90", Mat4FromEuler(0, 0, 90), MakeVec3(1, 0, 0), MakeVec3(0, -1, 0)},
        {"euler x then y", Mat4FromEuler(90, 90, 0), MakeVec3(0, 1, 0), MakeVec3(-1, 0, 0)},
        {"euler y then z", Mat4FromEuler(0, 90, 90), MakeVec3(0, 0, 1), MakeVec3(0, -1, 0)},
        {"quat x 90", Mat4FromQuat(QuatFromEuler(90, 0, 0)), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1)},
        {"quat y 90", Mat4FromQuat(QuatFromEuler(0, 90, 0)), MakeVec3(0, 0, 1), MakeVec3(1, 0, 0)},
        {"quat z 90", Mat4FromQuat(QuatFromEuler(0, 0, 90)), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)},
        {"quat x then y", Mat4FromQuat(QuatFromEuler(90, 90, 0)), MakeVec3(0, 1, 0), MakeVec3(1, 0, 0)},
        {"quat y then z", Mat4FromQuat(QuatFromEuler(0, 90, 90)), MakeVec3(0, 0, 1), MakeVec3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two-axis cases fix the order as well as the signs. In "euler x then y", +Y goes to
        // -Z about X and then to -X about Y; with the order reversed, Y would leave it alone and
        // it would end at -Z.
        ExpectVecNear(c.out, Mat4RotateVector(c.m, c.in));
    }
}

TEST(Mat4Test, EulerAndQuaternionMatchTheirAxisCompositions) {
    // Rows with one angle isolate a single factor, while the mixed rows fix the order. Angles past
    // 90 degrees and a full turn show that no narrow input range is assumed.
    const float angles[][3] = {{0, 0, 0}, {30, 0, 0}, {0, 0, -50}, {25, -40, 70}, {-170, 95, 12.5f}, {360, 180, -90}};
    for (const auto& a : angles) {
        SCOPED_TRACE(::testing::Message() << a[0] << ", " << a[1] << ", " << a[2]);
        // The rightmost factor acts first, so the order is X, then Y, then Z. Only the X and Z
        // angles are negated, which is the whole difference between the Euler matrix and the
        // quaternion one.
        ExpectMatNear(Mat4Multiply(RotZ(-a[2]), Mat4Multiply(RotY(a[1]), RotX(-a[0]))), Mat4FromEuler(a[0], a[1], a[2]));
        // Compared as matrices because a quaternion's sign is not unique: a 360 degree turn has a
        // half angle of 180, so its w is -1, yet the rotation is the identity.
        ExpectMatNear(Mat4Multiply(RotZ(a[2]), Mat4Multiply(RotY(a[1]), RotX(a[0]))),
                      Mat4FromQuat(QuatFromEuler(a[0], a[1], a[2])));
        const Quat q = QuatFromEuler(a[0], a[1], a[2]);
        EXPECT_NEAR(1.0, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-12);
    }
}

TEST(Mat4Test, RotationAndTranslationHelpersUndoEachOther) {
    Mat4 m = Mat4FromEuler(20, -65, 140);
    m.SetTranslation(4.0f, -3.0f, 8.0f);
    const Vec3 v = MakeVec3(1.25f, -2.5f, 0.75f);

    ExpectVecNear(v, Mat4InverseRotateVector(m, Mat4RotateVector(m, v)), 1e-6);
    ExpectVecNear(v, Mat4InverseTranslateVector(m, Mat4TranslateVector(m, v)), 1e-6);
    // A point transform is the rotation followed by the translation. Translating first would
    // rotate the offset too and give another point.
    ExpectVecNear(Mat4TranslateVector(m, Mat4RotateVector(m, v)), Mat4TransformPoint(m, v), 1e-6);
    ExpectVecNear(MakeVec3(5.25f, -5.5f, 8.75f), Mat4TranslateVector(m, v), 0.0);

    // The bottom row is never part of a point transform, and nothing divides by w.
    Mat4 skewed = m;
    // With these values w would be 9 * (1.25 - 2.5 + 0.75) + 0 = -4.5, so a division by w would
    // flip and shrink the result. The zero tolerance demands that the row has no influence at all.
    skewed.m[3] = skewed.m[7] = skewed.m[11] = 9.0;
    skewed.m[15] = 0.0;
    ExpectVecNear(Mat4TransformPoint(m, v), Mat4TransformPoint(skewed, v), 0.0);
}

TEST(QuatSlerpTest, EndsMidpointsAndBranches) {
    const Quat y0 = Quat();
    const Quat y90 = AxisAngle(0, 1, 0, 90);
    // Its dot product with y0 is about -0.707. The slerp has to negate one end to take the short
    // arc, which is why t = 1 yields y90 and not this quaternion.
    const Quat y90neg = MakeQuat(-y90.x, -y90.y, -y90.z, -y90.w);  // the same turn, on the far hemisphere
    const Quat y45 = AxisAngle(0, 1, 0, 45);
    const Quat tiny = AxisAngle(0, 1, 0, 0.45);  // a.b = cos(0.225 deg), 1 - a.b about 7.7e-6: linear blend
    // Together with the previous angle this brackets the switch between the two formulas: the
    // threshold on 1 - a.b has to lie between 7.7e-6 and 2.4e-5 for both cases to pass.
    const Quat small = AxisAngle(0, 1, 0, 0.8);  // 1 - a.b about 2.4e-5: still a true slerp
    const Quat a = QuatFromEuler(10, 20, 30);
    const Quat b = QuatFromEuler(-40, 5, 80);
    // An acos of that product would be NaN, and NaN fails the comparison. The difference 1 - a.b
    // is slightly negative here, so it must still count as below the linear threshold.
    const Quat big = MakeQuat(0, 0, 0, 1.0000001);  // a dot a rounds a little above 1

    struct Case {
        const char* name;
        Quat a, b;
        double t;
        Quat expected;
    } cases[] = {
        {"t 0 gives a", a, b, 0.0, a},
        {"t 1 gives b", a, b, 1.0, b},
        {"t 1 across hemispheres gives -b", y0, y90neg, 1.0, y90},
        {"midpoint", y0, y90, 0.5, y45},
        {"midpoint takes the short arc", y0, y90neg, 0.5, y45},
        {"equal ends take the linear branch", a, a, 0.37, a},
        {"nearly equal ends blend linearly", y0, tiny, 0.25,
         MakeQuat(0.25 * tiny.x, 0.25 * tiny.y, 0.25 * tiny.z, 0.75 + 0.25 * tiny.w)},
        {"just above the linear threshold stays on the arc", y0, small, 0.25, AxisAngle(0, 1, 0, 0.2)},
        {"unnormalised equal ends stay finite", big, big, 0.5, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tight tolerance is what tells the branches apart. For tiny at t = 0.25 the linear
        // blend and the true arc differ by about 1.4e-6 in w, far more than 1e-12.
        ExpectQuatNear(c.expected, QuatSlerp(c.a, c.b, c.t), 1e-12);
    }
}

TEST(QuatSlerpTest, FollowsTheArcAtConstantSpeed) {
    const Quat from = AxisAngle(0, 0, 1, 10);
    const Quat to = AxisAngle(0, 0, 1, 130);
    for (double t : {0.1, 0.25, 0.6, 0.9}) {
        SCOPED_TRACE(t);
        // Equal steps of t must give equal steps of angle: t = 0.25 lands on 10 + 30 = 40 degrees.
        // A plain blend of the ends would be off over so wide an arc, even if normalised
        // afterwards.
        ExpectQuatNear(AxisAngle(0, 0, 1, 10 + 120 * t), QuatSlerp(from, to, t), 1e-12);
    }
}

TEST(Vec3Test, ComponentOperations) {
    Vec3 v = MakeVec3(1, -2, 3);
    const Vec3 scaled = v.Scaled(2.0f);
    // Scaled returns a new vector and must leave v as it was, whereas Add and Set further down
    // change v in place.
    ExpectVecNear(MakeVec3(1, -2, 3), v, 0.0);
    ExpectVecNear(MakeVec3(2, -4, 6), scaled, 0.0);
    v.Add(MakeVec3(0.5f, 0.5f, -3));
    ExpectVecNear(MakeVec3(1.5f, -1.5f, 0), v, 0.0);
    v.Set(3, 4, 12);
    // 9 + 16 + 144 = 169, a perfect square, so length and squared length can be compared exactly.
    // The distance check uses the same differences, 3, 4 and 12.
    EXPECT_EQ(13.0, Vec3Length(v));
    EXPECT_EQ(169.0, Vec3LengthSq(v));
    EXPECT_EQ(169.0, Vec3DistanceSq(MakeVec3(4, 5, 13), MakeVec3(1, 1, 1)));
    ExpectVecNear(MakeVec3(3.0f / 13, 4.0f / 13, 12.0f / 13), Vec3Normalize(v));
    EXPECT_EQ(-14.0, Vec3Dot(MakeVec3(1, 2, 3), MakeVec3(-1, -2, -3)));
    ExpectVecNear(MakeVec3(0, 0, 1), Vec3Cross(MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)), 0.0);
    ExpectVecNear(MakeVec3(-3, 6, -3), Vec3Cross(MakeVec3(1, 2, 3), MakeVec3(4, 5, 6)), 0.0);
    ExpectVecNear(MakeVec3(-0.5f, 1, 2.5f), Vec3Scale(MakeVec3(1, -2, -5), -0.5), 0.0);
}

TEST(Vec3Test, EqualIsExact) {
    const Vec3 v = MakeVec3(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(Vec3Equal(v, MakeVec3(1.0f, 2.0f, 3.0f)));
    // Each component in turn is moved by one representable float, the smallest possible change, so
    // any built-in tolerance or skipped component would show.
    EXPECT_FALSE(Vec3Equal(v, MakeVec3(std::nextafter(1.0f, 2.0f), 2.0f, 3.0f)));
    EXPECT_FALSE(Vec3Equal(v, MakeVec3(1.0f, std::nextafter(2.0f, 0.0f), 3.0f)));
    EXPECT_FALSE(Vec3Equal(v, MakeVec3(1.0f, 2.0f, std::nextafter(3.0f, 4.0f))));
    // Negative and positive zero have different bits but compare equal, so the comparison must be
    // by value and not by bytes.
    EXPECT_TRUE(Vec3Equal(MakeVec3(0.0f, 0.0f, 0.0f), MakeVec3(-0.0f, 0.0f, -0.0f)));
}

TEST(AimAnglesTest, Cases) {
    // The angle from +Z to the offset (0.1, 0, 1), which is what two identical points are expected
    // to produce. double(0.1f) keeps the float's rounded value, so the expectation starts from the
    // same nudge as the single-precision code.
    const double nudged = std::acos(1.0 / std::sqrt(double(0.1f) * 0.1f + 1.0)) * kRadToDeg;  // about 5.71
    // With x nudged to 0.1 and z at -5 the angle is about 178.85 degrees. The sign of the nudge
    // decides that a target straight behind is reached by a positive turn.
    const double behind = std::acos(-5.0 / std::sqrt(double(0.1f) * 0.1f + 25.0)) * kRadToDeg;
    struct Case {
        const char* name;
        Vec3 from, to, expected;
    } cases[] = {
        {"right front", MakeVec3(0, 0, 0), MakeVec3(1, 0, 1), MakeVec3(0, 45, 0)},
        {"left front", MakeVec3(0, 0, 0), MakeVec3(-1, 0, 1), MakeVec3(0, -45, 0)},
        {"relative to from", MakeVec3(2, 7, 3), MakeVec3(3, 7, 4), MakeVec3(0, 45, 0)},
        {"side", MakeVec3(5, 0, 5), MakeVec3(-5, 0, 5), MakeVec3(0, -90, 0)},
        {"behind, nudged to the positive side", MakeVec3(0, 0, 0), MakeVec3(0, 0, -5),
         MakeVec3(0, float(behind), 0)},
        {"same point", MakeVec3(3, 1, -2), MakeVec3(3, 1, -2), MakeVec3(0, float(nudged), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Results are degrees in float, where the spacing near 178 is about 1.5e-5, so the default
        // 1e-6 would be too strict.
        ExpectVecNear(c.expected, AimAngles(c.from, c.to), 1e-4);
    }
    EXPECT_GT(behind, 178.0);
    EXPECT_NEAR(5.71, nudged, 0.01);
}

TEST(AimAnglesTest, YawTurnsPlusZTowardsTargetAtTheSameHeight) {
    const Vec3 from = MakeVec3(1.5f, 0.0f, -2.0f);
    // All targets share the height of from, so the turn is purely about Y and the y component is
    // the whole yaw. The last one also shares its x, and the nudge bends it by 0.1 / 8 = 0.0125,
    // inside the tolerance below.
    const Vec3 targets[] = {MakeVec3(4, 0, 1), MakeVec3(-3, 0, 0), MakeVec3(1, 0, -9), MakeVec3(8, 0, -2.5f),
                            MakeVec3(1.5f, 0, 6)};
    for (const Vec3& to : targets) {
        const float yaw = AimAngles(from, to).y;
        const Vec3 facing = Mat4RotateVector(Mat4FromEuler(0, yaw, 0), MakeVec3(0, 0, 1));
        const Vec3 want = Vec3Normalize(Vec3Sub(to, from));
        SCOPED_TRACE(::testing::Message() << "yaw " << yaw);
        ExpectVecNear(want, facing, 0.02);  // the 0.1 nudge of an aligned x bends it slightly
    }
}

TEST(AimAnglesTest, ResultIsAxisTimesAngle) {
    const Vec3 r = AimAngles(MakeVec3(0, 0, 0), MakeVec3(0, 3, 0));
    // d = (0.1, 3, 0): a quarter turn about the unit axis (-3, 0.1, 0) / |.|.
    const double len = std::sqrt(9.0 + double(0.1f) * 0.1f);
    // About (-89.95, 3.0, 0). The components are a unit axis scaled by one angle, not separate
    // pitch and yaw, so y alone is no longer the yaw once the heights differ.
    ExpectVecNear(MakeVec3(float(-3 / len * 90), float(0.1f / len * 90), 0), r, 1e-4);
}

TEST(BillboardTest, Frames) {
    struct Case {
        const char* name;
        Vec3 target, eye;
        Vec3 r, u, f;
    } cases[] = {
        {"same point gives identity", MakeVec3(2, 2, 2), MakeVec3(2, 2, 2), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0),
         MakeVec3(0, 0, 1)},
        {"looking straight up", MakeVec3(0, 5, 0), MakeVec3(0, 0, 0), MakeVec3(0, 0, -1), MakeVec3(-1, 0, 0),
         MakeVec3(0, 1, 0)},
        {"looking straight down", MakeVec3(0, 0, 0), MakeVec3(0, 5, 0), MakeVec3(0, 0, -1), MakeVec3(1, 0, 0),
         MakeVec3(0, -1, 0)},
        {"looking along -z", MakeVec3(0, 0, -5), MakeVec3(0, 0, 0), MakeVec3(-1, 0, 0), MakeVec3(0, 1, 0),
         MakeVec3(0, 0, -1)},
    };
    // The expected axes follow r = up x f and u = f x r, with f pointing from eye to target. When
    // f is vertical that first product vanishes, and both vertical cases expect the fixed r = (0,
    // 0, -1) instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 m = Mat4Billboard(c.target, c.eye);
        ExpectVecNear(c.r, MakeVec3(float(m.m[0]), float(m.m[1]), float(m.m[2])), 0.0);
        ExpectVecNear(c.u, MakeVec3(float(m.m[4]), float(m.m[5]), float(m.m[6])), 0.0);
        ExpectVecNear(c.f, MakeVec3(float(m.m[8]), float(m.m[9]), float(m.m[10])), 0.0);
        // The bottom row and the translation must stay zero: the matrix only turns the quad, and
        // neither target nor eye is stored in it as a position.
        for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(0.0, m.m[i]);
        EXPECT_EQ(1.0, m.m[15]);
    }
}

TEST(BillboardTest, QuadsFaceTheEyeWithUpKeptUp) {
    // The first eye is almost overhead, where up x f is short and u.y is only about 0.028, yet it
    // must not fall into the vertical case. The last eye is below the target, so f points upwards
    // there.
    const Vec3 eyes[] = {MakeVec3(0, 40, 0.001f), MakeVec3(10, 3, -7), MakeVec3(-4, 25, 30), MakeVec3(1, -2, 3)};
    const Vec3 target = MakeVec3(0.5f, 0, -1);
    for (const Vec3& eye : eyes) {
        const Mat4 m = Mat4Billboard(target, eye);
        const Vec3 r = Mat4RotateVector(m, MakeVec3(1, 0, 0));
        const Vec3 u = Mat4RotateVector(m, MakeVec3(0, 1, 0));
        const Vec3 f = MakeVec3(float(m.m[8]), float(m.m[9]), float(m.m[10]));
        ExpectVecNear(Vec3Normalize(Vec3Sub(target, eye)), f);
        EXPECT_NEAR(1.0, Vec3Length(r), 1e-6);
        EXPECT_NEAR(1.0, Vec3Length(u), 1e-6);
        EXPECT_NEAR(0.0, Vec3Dot(r, u), 1e-6);
        EXPECT_NEAR(0.0, Vec3Dot(r, f), 1e-6);
        EXPECT_NEAR(0.0, Vec3Dot(u, f), 1e-6);
        EXPECT_NEAR(0.0, r.y, 1e-6);  // the quad's sides stay level
        EXPECT_GT(u.y, 0.0f);         // and its top stays up
    }
}

}  // namespace
}  // namespace qv
