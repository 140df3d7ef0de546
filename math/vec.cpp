/*
 * Does the arithmetic for placing and turning things: float vectors, 4x4 matrices and quaternions.
 * Vector helpers feed the two functions that work from a pair of points, AimAngles and
 * Mat4Billboard. Euler angles become a rotation either directly in Mat4FromEuler or as a
 * quaternion, which QuatSlerp can blend before Mat4FromQuat turns it into a matrix. No state is
 * kept between calls; the member functions that modify, and Vec3RotateEuler, change their object
 * in place, while the rest return new values.
 */
#include "math/vec.h"

#include <cmath>

namespace qv {
namespace {

// Rounding can carry a cosine a hair outside [-1, 1], where acos answers NaN.
double ClampedAcos(double c) {
    // A NaN fails both comparisons and passes through unchanged.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c);
}

}  // namespace

Vec3& Vec3::Set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

Vec3 Vec3::Scaled(float s) const {
    return MakeVec3(ToFloat(double(x) * s), ToFloat(double(y) * s), ToFloat(double(z) * s));
}

// Each component is read and written on its own, so adding a vector to itself simply doubles it.
Vec3& Vec3::Add(const Vec3& v) {
    x = ToFloat(double(x) + v.x);
    y = ToFloat(double(y) + v.y);
    z = ToFloat(double(z) + v.z);
    return *this;
}

void Mat4::SetZero() {
    for (double& e : m) e = 0.0;
}

void Mat4::SetIdentity() {
    SetZero();
    // The diagonal is every fifth element because columns are stored one after another, four
    // apart.
    m[0] = m[5] = m[10] = m[15] = 1.0;
}

void Mat4::SetTranslation(float x, float y, float z) {
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

Vec3 MakeVec3(float x, float y, float z) {
    Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

Vec3 Vec3Sub(const Vec3& a, const Vec3& b) {
    return MakeVec3(ToFloat(double(a.x) - b.x), ToFloat(double(a.y) - b.y), ToFloat(double(a.z) - b.z));
}

// Takes the factor in double, unlike Scaled, so an angle such as the one in AimAngles is not
// rounded before the product.
Vec3 Vec3Scale(const Vec3& v, double s) { return MakeVec3(ToFloat(v.x * s), ToFloat(v.y * s), ToFloat(v.z * s)); }

// Squares are formed in double, so a component of 1e30, whose square would overflow a float, still
// gives a finite result.
double Vec3LengthSq(const Vec3& v) { return double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z; }

double Vec3Length(const Vec3& v) { return std::sqrt(Vec3LengthSq(v)); }

// The differences are rounded to float by Vec3Sub before they are squared.
double Vec3DistanceSq(const Vec3& a, const Vec3& b) { return Vec3LengthSq(Vec3Sub(a, b)); }

// A zero vector would give 0/0, NaN in each component, so AimAngles and Mat4Billboard test for
// that case before calling.
Vec3 Vec3Normalize(const Vec3& v) {
    const double len = Vec3Length(v);
    return MakeVec3(ToFloat(v.x / len), ToFloat(v.y / len), ToFloat(v.z / len));
}

double Vec3Dot(const Vec3& a, const Vec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// Operand order sets the sign: x cross y is +z, y cross x is -z.
Vec3 Vec3Cross(const Vec3& a, const Vec3& b) {
    return MakeVec3(ToFloat(double(a.y) * b.z - double(a.z) * b.y), ToFloat(double(a.z) * b.x - double(a.x) * b.z),
                    ToFloat(double(a.x) * b.y - double(a.y) * b.x));
}

bool Vec3Equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

Vec3 AimAngles(const Vec3& from, const Vec3& to) {
    Vec3 d = Vec3Sub(to, from);
    // Straight along the z axis the turn axis would vanish; a small sideways nudge picks a definite side.
    if (to.x == from.x) d.x = ToFloat(double(d.x) + 0.1);
    // Equal points share x, so d.x is already 0.1 here. Adding 1 to z makes the direction (0.1, 0,
    // 1), a turn of about 5.7 degrees instead of 90.
    if (Vec3Equal(from, to)) d.z = ToFloat(double(d.z) + 1.0);

    const Vec3 up = MakeVec3(0.0f, 0.0f, 1.0f);
    // With up along +Z this is (-d.y, d.x, 0), the axis that carries +Z towards d. For d = (1, 0,
    // 0) it is (0, 1, 0) with an angle of 90, giving (0, 90, 0).
    const Vec3 c = Vec3Cross(up, d);
    const Vec3 n = Vec3Length(c) != 0.0 ? Vec3Normalize(c) : c;
    const double theta = ClampedAcos(Vec3Dot(up, d) / Vec3Length(d)) * kRadToDeg;
    return Vec3Scale(n, theta);
}

// Each element is row j of a times column c of b. The product is built in a separate matrix, so
// assigning the result back to one of the operands is fine.
Mat4 Mat4Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a.m[4 * k + j] * b.m[4 * c + k];
            r.m[4 * c + j] = sum;
        }
    }
    return r;
}

// Takes the point's fourth coordinate as 1 and ignores the bottom row, so there is no perspective
// divide. Equals Mat4RotateVector followed by Mat4TranslateVector.
Vec3 Mat4TransformPoint(const Mat4& m, const Vec3& v) {
    const double* e = m.m;
    return MakeVec3(ToFloat(v.x * e[0] + v.y * e[4] + v.z * e[8] + e[12]), ToFloat(v.x * e[1] + v.y * e[5] + v.z * e[9] + e[13]),
                    ToFloat(v.x * e[2] + v.y * e[6] + v.z * e[10] + e[14]));
}

Vec3 Mat4RotateVector(const Mat4& m, const Vec3& v) {
    const double* e = m.m;
    return MakeVec3(ToFloat(v.x * e[0] + v.y * e[4] + v.z * e[8]), ToFloat(v.x * e[1] + v.y * e[5] + v.z * e[9]),
                    ToFloat(v.x * e[2] + v.y * e[6] + v.z * e[10]));
}

// Multiplies by the transpose, which is the inverse only while the upper 3x3 is a pure rotation
// without scale. To undo Mat4TransformPoint, call Mat4InverseTranslateVector first and then this.
Vec3 Mat4InverseRotateVector(const Mat4& m, const Vec3& v) {
    const double* e = m.m;
    return MakeVec3(ToFloat(v.x * e[0] + v.y * e[1] + v.z * e[2]), ToFloat(v.x * e[4] + v.y * e[5] + v.z * e[6]),
                    ToFloat(v.x * e[8] + v.y * e[9] + v.z * e[10]));
}

Vec3 Mat4TranslateVector(const Mat4& m, const Vec3& v) {
    return MakeVec3(ToFloat(v.x + m.m[12]), ToFloat(v.y + m.m[13]), ToFloat(v.z + m.m[14]));
}

Vec3 Mat4InverseTranslateVector(const Mat4& m, const Vec3& v) {
    return MakeVec3(ToFloat(v.x - m.m[12]), ToFloat(v.y - m.m[13]), ToFloat(v.z - m.m[14]));
}

// The closed product of the three turns. With ay = 90 alone, e[8] is 1 and e[2] is -1, so +Z turns
// to +X and +X to -Z.
Mat4 Mat4FromEuler(float ax, float ay, float az) {
    const double a = ax * kDegToRad, b = ay * kDegToRad, c = az * kDegToRad;
    const double cA = std::cos(a), sA = std::sin(a);
    const double cB = std::cos(b), sB = std::sin(b);
    const double cC = std::cos(c), sC = std::sin(c);
    Mat4 r;
    double* e = r.m;
    e[0] = cB * cC;
    e[1] = -cB * sC;
    e[2] = -sB;
    e[3] = 0.0;
    e[4] = cA * sC - sA * sB * cC;
    e[5] = cA * cC + sA * sB * sC;
    e[6] = -sA * cB;
    e[7] = 0.0;
    e[8] = sA * sC + cA * sB * cC;
    e[9] = sA * cC - cA * sB * sC;
    e[10] = cA * cB;
    e[11] = 0.0;
    e[12] = e[13] = e[14] = 0.0;
    e[15] = 1.0;
    return r;
}

// Expects a unit quaternion, since the factors of 2 hold only for length 1. With z = w = 0.7071,
// e[0] is 0 and e[1] is 1: +X turns to +Y, 90 degrees about z.
Mat4 Mat4FromQuat(const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 r;
    double* e = r.m;
    e[0] = 1.0 - 2.0 * (y * y + z * z);
    e[1] = 2.0 * (x * y + z * w);
    e[2] = 2.0 * (x * z - y * w);
    e[3] = 0.0;
    e[4] = 2.0 * (x * y - z * w);
    e[5] = 1.0 - 2.0 * (x * x + z * z);
    e[6] = 2.0 * (y * z + x * w);
    e[7] = 0.0;
    e[8] = 2.0 * (x * z + y * w);
    e[9] = 2.0 * (y * z - x * w);
    e[10] = 1.0 - 2.0 * (x * x + y * y);
    e[11] = 0.0;
    e[12] = e[13] = e[14] = 0.0;
    e[15] = 1.0;
    return r;
}

Mat4 Mat4Billboard(const Vec3& target, const Vec3& eye) {
    Vec3 f = Vec3Sub(target, eye);
    // Coinciding points have no direction to normalize; +Z is used instead, which makes the result
    // the identity.
    if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) f.z = 1.0f;
    f = Vec3Normalize(f);
    // Looking straight up or down, world up is parallel to the view; any horizontal up will do.
    const Vec3 up = (f.x == 0.0f && f.z == 0.0f) ? MakeVec3(-f.y, 0.0f, 0.0f) : MakeVec3(0.0f, 1.0f, 0.0f);
    const Vec3 r = Vec3Normalize(Vec3Cross(up, f));
    Vec3 u = Vec3Normalize(Vec3Cross(r, f));
    // r cross f points down when r is right and f forward. Negating it keeps the three axes
    // right-handed: for f = +Z, r is +X and u becomes +Y.
    u.Set(-u.x, -u.y, -u.z);

    Mat4 b;
    // Translation stays zero, so the caller has to place the result.
    b.SetIdentity();
    b.m[0] = r.x;
    b.m[1] = r.y;
    b.m[2] = r.z;
    b.m[4] = u.x;
    b.m[5] = u.y;
    b.m[6] = u.z;
    b.m[8] = f.x;
    b.m[9] = f.y;
    b.m[10] = f.z;
    return b;
}

Quat QuatFromEuler(float ax, float ay, float az) {
    // Half angles, because a quaternion turns by twice the angle it stores: az = 90 alone gives z
    // = w = 0.7071.
    const double hx = ax * kDegToRad * 0.5, hy = ay * kDegToRad * 0.5, hz = az * kDegToRad * 0.5;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    Quat q;
    q.x = sx * cy * cz - cx * sy * sz;
    q.y = cx * sy * cz + sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    q.w = cx * cy * cz + sx * sy * sz;
    return q;
}

// Expects unit quaternions and does not renormalize. t is not clamped: 0 gives a, and 1 gives b or
// its negative.
Quat QuatSlerp(const Quat& a, const Quat& b, double t) {
    double cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; going to the nearer of the two takes the short way round.
    Quat to = b;
    if (cosom < 0.0) {
        cosom = -cosom;
        to.x = -b.x;
        to.y = -b.y;
        to.z = -b.z;
        to.w = -b.w;
    }
    double s0, s1;
    // The limit corresponds to rotations about half a degree apart. Above it the weights follow
    // the arc: for a cosine of 0.5 and t = 0.5, both are 0.577.
    if (1.0 - cosom > 0.00001) {
        const double omega = ClampedAcos(cosom);
        const double sinom = std::sin(omega);
        s0 = std::sin((1.0 - t) * omega) / sinom;
        s1 = std::sin(t * omega) / sinom;
    } else {
        // Nearly the same rotation: sin(omega) is too small to divide by, and a straight blend is as good.
        s0 = 1.0 - t;
        s1 = t;
    }
    Quat r;
    r.x = s0 * a.x + s1 * to.x;
    r.y = s0 * a.y + s1 * to.y;
    r.z = s0 * a.z + s1 * to.z;
    r.w = s0 * a.w + s1 * to.w;
    return r;
}

void Vec3RotateEuler(Vec3& v, float ax, float ay, float az) {
    if (ax == 0.0f && ay == 0.0f && az == 0.0f) return;
    // The radians are single precision; their sines and cosines are taken in double.
    const double rx = static_cast<float>(ax * kDegToRad);
    const double ry = static_cast<float>(ay * kDegToRad);
    const double rz = static_cast<float>(az * kDegToRad);
    if (ax != 0.0f) {
        const double c = std::cos(rx), s = std::sin(rx);
        // Both old values are copied first, because v.y is overwritten before v.z is computed.
        const double y = v.y, z = v.z;
        v.y = static_cast<float>(y * c - z * s);
        v.z = static_cast<float>(z * c + y * s);
    }
    if (ay != 0.0f) {
        const double c = std::cos(ry), s = std::sin(ry);
        // Reads the z left by the turn about x, so the order of the blocks matters: (0, 1, 0) with
        // ax = ay = 90 goes to +Z and then to +X.
        const double x = v.x, z = v.z;
        v.x = static_cast<float>(x * c + z * s);
        v.z = static_cast<float>(z * c - x * s);
    }
    if (az != 0.0f) {
        const double c = std::cos(rz), s = std::sin(rz);
        const double x = v.x, y = v.y;
        v.x = static_cast<float>(x * c - y * s);
        v.y = static_cast<float>(x * s + y * c);
    }
}

}  // namespace qv
