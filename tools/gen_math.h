#pragma once
#include <cmath>

// Double-precision geometry for the asset generators. It follows the module's conventions so that poses computed
// here are the poses the scene will show:
// - Mat4 elements are in OpenGL order (element row r, column c is m[4c + r]; translation in m[12..14]) and
//   Mul(a, b) applies b first.
// - QuatFromEuler turns about X first, then Y, then Z, all right-handed; MatFromQuat is the Hamilton rotation.
// - Angles here are radians (the model file stores radians); the module's own math takes degrees.

namespace gen {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
    double x = 0.0;  // model units
    double y = 0.0;  // model units, up
    double z = 0.0;  // model units, the rabbit's forward
};

inline V3 Make(double x, double y, double z) { return V3{x, y, z}; }
inline V3 operator+(const V3& a, const V3& b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(const V3& a, double s) { return V3{a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(double s, const V3& a) { return V3{a.x * s, a.y * s, a.z * s}; }
inline double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) {
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const V3& a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(const V3& a) {
    double l = Length(a);
    return l > 0.0 ? a * (1.0 / l) : a;
}
inline V3 Lerp(const V3& a, const V3& b, double t) { return a + (b - a) * t; }

struct Quat {
    double x = 0.0;  // vector part
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;  // scalar part
};

struct M4 {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // OpenGL order, identity to start
};

inline M4 Mul(const M4& a, const M4& b) {
    M4 r;
    for (int c = 0; c < 4; ++c) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a.m[4 * k + j] * b.m[4 * c + k];
            r.m[4 * c + j] = s;
        }
    }
    return r;
}

inline V3 TransformPoint(const M4& m, const V3& v) {
    return V3{v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + m.m[12],
              v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + m.m[13],
              v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + m.m[14]};
}

inline V3 RotateVector(const M4& m, const V3& v) {
    return V3{v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9],
              v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10]};
}

// Inverse of a rigid transform applied to a point: back into the matrix's own frame.
inline V3 InverseTransformPoint(const M4& m, const V3& v) {
    V3 d{v.x - m.m[12], v.y - m.m[13], v.z - m.m[14]};
    return V3{d.x * m.m[0] + d.y * m.m[1] + d.z * m.m[2], d.x * m.m[4] + d.y * m.m[5] + d.z * m.m[6],
              d.x * m.m[8] + d.y * m.m[9] + d.z * m.m[10]};
}

inline V3 InverseRotateVector(const M4& m, const V3& v) {
    return V3{v.x * m.m[0] + v.y * m.m[1] + v.z * m.m[2], v.x * m.m[4] + v.y * m.m[5] + v.z * m.m[6],
              v.x * m.m[8] + v.y * m.m[9] + v.z * m.m[10]};
}

inline Quat QuatFromEuler(double ax, double ay, double az) {
    double hx = ax * 0.5, hy = ay * 0.5, hz = az * 0.5;
    double sx = std::sin(hx), cx = std::cos(hx);
    double sy = std::sin(hy), cy = std::cos(hy);
    double sz = std::sin(hz), cz = std::cos(hz);
    Quat q;
    q.x = sx * cy * cz - cx * sy * sz;
    q.y = cx * sy * cz + sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    q.w = cx * cy * cz + sx * sy * sz;
    return q;
}

inline M4 MatFromQuat(const Quat& q) {
    M4 r;
    r.m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[1] = 2 * (q.x * q.y + q.z * q.w);
    r.m[2] = 2 * (q.x * q.z - q.y * q.w);
    r.m[4] = 2 * (q.x * q.y - q.z * q.w);
    r.m[5] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[6] = 2 * (q.y * q.z + q.x * q.w);
    r.m[8] = 2 * (q.x * q.z + q.y * q.w);
    r.m[9] = 2 * (q.y * q.z - q.x * q.w);
    r.m[10] = 1 - 2 * (q.x * q.x + q.y * q.y);
    return r;
}

// Rotation by Euler radians the way the model's keys are read, with a translation.
inline M4 MatFromEulerTranslation(const V3& euler, const V3& t) {
    M4 r = MatFromQuat(QuatFromEuler(euler.x, euler.y, euler.z));
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double SmoothStep(double e0, double e1, double x) {
    double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

}  // namespace gen
