#include "math/view_volume.h"

#include <cmath>

namespace qv {
namespace {

// How far in front of the camera the ground's extents are measured: the starting camera's height above it.
constexpr float kGroundViewDistance = 40.0f;

}  // namespace

void ViewVolume::Extract(const float p[16], const float mv[16]) {
    // modelview x projection, using only the elements a symmetric perspective projection has: 20 products, not 64.
    float v[16];
    for (int i = 0; i < 4; ++i) {
        const float* row = mv + 4 * i;
        v[4 * i] = ToFloat(double(row[0]) * p[0]);
        v[4 * i + 1] = ToFloat(double(row[1]) * p[5]);
        v[4 * i + 2] = ToFloat(double(row[2]) * p[10] + double(row[3]) * p[14]);
        v[4 * i + 3] = ToFloat(double(row[2]) * p[11]);
    }

    // Each plane is the w row plus or minus the row of its axis; the sign says which side of the axis.
    static const int kAxisRow[6] = {0, 0, 1, 1, 2, 2};
    static const double kSign[6] = {-1.0, 1.0, 1.0, -1.0, -1.0, 1.0};
    for (int i = 0; i < 6; ++i) {
        const int r = kAxisRow[i];
        const double s = kSign[i];
        float* plane = planes[i];
        plane[0] = ToFloat(v[3] + s * v[r]);
        plane[1] = ToFloat(v[7] + s * v[4 + r]);
        plane[2] = ToFloat(v[11] + s * v[8 + r]);
        plane[3] = ToFloat(v[15] + s * v[12 + r]);

        const float len = ToFloat(std::sqrt(double(plane[0]) * plane[0] + double(plane[1]) * plane[1] +
                                      double(plane[2]) * plane[2]));
        for (int k = 0; k < 4; ++k) plane[k] = ToFloat(plane[k] / double(len));
    }
}

float ViewVolume::SphereDepth(const Vec3& centre, float radius) const {
    float distance = 0.0f;
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        distance = ToFloat(double(p[2]) * centre.z + double(p[0]) * centre.x + double(p[1]) * centre.y + p[3]);
        if (distance <= -radius) return 0.0f;
    }
    // The near plane comes last, so this is how far the sphere's far side reaches beyond it.
    return ToFloat(double(distance) + radius);
}

Vec3 ViewVolume::PointOnPlane(unsigned index, const Vec3& point) const {
    if (index > kNear) return MakeVec3(0.0f, 0.0f, 0.0f);
    const float a = planes[index][0], b = planes[index][1], c = planes[index][2], d = planes[index][3];
    Vec3 r = point;
    if (index <= kLeft) {
        r.x = ToFloat(-(double(c) * point.z + double(b) * point.y + d) / a);
    } else if (index <= kTop) {
        r.y = ToFloat(-(double(c) * point.z + double(a) * point.x + d) / b);
    } else {
        r.z = ToFloat(-(double(b) * point.y + double(a) * point.x + d) / c);
    }
    return r;
}

GroundExtents ComputeGroundExtents(const float projection[16]) {
    // With an identity modelview the camera sits at the origin looking down -z, so the planes are the
    // projection's alone and the view's half-sizes can be read off at the chosen distance.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ViewVolume volume;
    volume.Extract(projection, kIdentity);
    const Vec3 ahead = MakeVec3(0.0f, 0.0f, -kGroundViewDistance);
    GroundExtents extents;
    extents.halfWidth = volume.PointOnPlane(ViewVolume::kRight, ahead).x;
    // Looking straight down at the ground, the screen's vertical runs along the ground's z.
    extents.halfDepth = volume.PointOnPlane(ViewVolume::kTop, ahead).y;
    return extents;
}

}  // namespace qv
