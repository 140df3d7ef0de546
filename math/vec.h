#pragma once
// math/: vectors, matrices and quaternions in OpenGL's conventions, the view volume, and the module's one random
// generator; nothing here knows about rabbits or pictures.
//
// Geometry conventions used throughout the module:
// - Vec3 holds floats; Mat4 and Quat hold doubles. Arithmetic is done in double and rounded to float only when a
//   result is stored into a Vec3.
// - Mat4 elements m[0..15] are in OpenGL order: element (row r, column c) is m[4c + r]; the translation sits in
//   m[12], m[13], m[14]. A point transforms as x' = x*m0 + y*m4 + z*m8 + m12 (column vectors), so a Mat4 can go
//   straight to glMultMatrixd. Mat4Multiply(a, b) applies b first, then a.
// - Quat is (x, y, z, w) with w the scalar part; rotations are the usual right-handed (Hamilton) ones.
// - Angles are degrees everywhere except inside the model file (radians) and the trigonometric calls.

namespace qv {

constexpr double kDegToRad = 0.017453292519943295;

// A double result rounded to float, where it is stored.
inline float ToFloat(double v) { return static_cast<float>(v); }

constexpr double kRadToDeg = 57.29577951308232;

struct Vec3 {
    float x = 0.0f;  // model units
    float y = 0.0f;  // model units, up
    float z = 0.0f;  // model units

    Vec3& Set(float nx, float ny, float nz);
    Vec3 Scaled(float s) const;  // a scaled copy; this vector is unchanged
    Vec3& Add(const Vec3& v);    // in place
};

struct Mat4 {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // OpenGL element order; starts as identity

    void SetZero();
    void SetIdentity();
    void SetTranslation(float x, float y, float z);  // m12..m14 only
};

struct Quat {
    double x = 0.0;  // vector part
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;  // scalar part; the default is the identity rotation
};

Vec3 MakeVec3(float x, float y, float z);
Vec3 Vec3Sub(const Vec3& a, const Vec3& b);
Vec3 Vec3Scale(const Vec3& v, double s);
double Vec3Length(const Vec3& v);
double Vec3LengthSq(const Vec3& v);
double Vec3DistanceSq(const Vec3& a, const Vec3& b);
Vec3 Vec3Normalize(const Vec3& v);  // callers never pass a zero vector
double Vec3Dot(const Vec3& a, const Vec3& b);
Vec3 Vec3Cross(const Vec3& a, const Vec3& b);
// Turns v in place about x by ax, then about y by ay, then about z by az (degrees); each turn right-handed
// (counter-clockwise looking from the axis' positive end towards the origin).
void Vec3RotateEuler(Vec3& v, float ax, float ay, float az);
bool Vec3Equal(const Vec3& a, const Vec3& b);  // exact, no tolerance
Vec3 AimAngles(const Vec3& from, const Vec3& to);  // axis * angle (degrees) turning +Z towards to - from

Mat4 Mat4Multiply(const Mat4& a, const Mat4& b);
Vec3 Mat4TransformPoint(const Mat4& m, const Vec3& v);
Vec3 Mat4RotateVector(const Mat4& m, const Vec3& v);
Vec3 Mat4InverseRotateVector(const Mat4& m, const Vec3& v);
Vec3 Mat4TranslateVector(const Mat4& m, const Vec3& v);
Vec3 Mat4InverseTranslateVector(const Mat4& m, const Vec3& v);
// The rotation that turns a vector about x by -ax, then about y by +ay, then about z by -az (degrees), each turn
// right-handed: x and z turn the other way round from y. No translation. A heading is an angle about y alone.
Mat4 Mat4FromEuler(float ax, float ay, float az);
Mat4 Mat4FromQuat(const Quat& q);
Mat4 Mat4Billboard(const Vec3& target, const Vec3& eye);

// The rotation that turns about x by ax, then about y by ay, then about z by az (degrees), each right-handed:
// unlike Mat4FromEuler, all three the same way round. The model file's key rotations are read with this.
Quat QuatFromEuler(float ax, float ay, float az);
Quat QuatSlerp(const Quat& a, const Quat& b, double t);

}  // namespace qv
