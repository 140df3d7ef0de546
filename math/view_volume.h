#pragma once
#include "math/vec.h"

namespace qv {

// The six clipping planes of the current view, each (a, b, c, d) with a unit normal pointing inwards, so that
// a*x + b*y + c*z + d is a point's signed distance, positive inside.
struct ViewVolume {
    enum Plane { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5 };
    float planes[6][4] = {};  // right, left, bottom, top, far, near; each a, b, c, d

    // From a symmetric perspective projection and a modelview matrix, each 16 floats in OpenGL element order
    // (column after column), as the drawing code reads them back from OpenGL.
    void Extract(const float projection[16], const float modelview[16]);
    float SphereDepth(const Vec3& centre, float radius) const;  // 0 when wholly outside
    Vec3 PointOnPlane(unsigned index, const Vec3& point) const;
};

struct GroundExtents {
    float halfWidth = 0.0f;  // along x, model units
    float halfDepth = 0.0f;  // along z, model units
};

// The part of the plane y = 0 that a camera 40 units above it, looking straight down, sees through the given
// projection (16 floats, OpenGL element order).
GroundExtents ComputeGroundExtents(const float projection[16]);

}  // namespace qv
