/*
 * Checks the six planes taken from a projection and a modelview matrix, the sphere and point
 * queries on those planes, and the ground size derived from a projection. Tests on the fixture let
 * OpenGL build the matrices: a context has to be current first, then the projection is set, then
 * the camera, and only then are the planes read back. The remaining tests fill in a box with exact
 * coefficients by hand, so boundary cases can be compared without rounding. Planes run right,
 * left, bottom, top, far, near, with unit normals pointing inwards, so a positive distance means
 * inside.
 */
#include "math/view_volume.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/gl_context.h"

namespace qv {
namespace {

// Half of the 45 degree vertical field of view, since each plane leans away from the view axis by
// the half angle.
const double kHalfFovY = 22.5 * kDegToRad;

// The module's projection: 45 degrees vertically, near 0.5, far 150, with an identity modelview current.
void SetProjection(double aspect) {
    // Ends with the modelview stack selected, so a following gluLookAt or glTranslatef moves the
    // camera and not the projection. It also resets that stack, so it must be called before the
    // camera is placed.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, aspect, 0.5, 150.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The planes of the current OpenGL matrices, read back the way the frame driver reads them.
void ExtractCurrent(ViewVolume& volume) {
    // OpenGL writes 16 floats in column order, and Extract is handed both arrays in that layout. A
    // context must be current, or the arrays are not filled.
    float projection[16];
    float modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    volume.Extract(projection, modelview);
}

// Reads the projection alone, so it gives the same answer before or after the camera is placed.
GroundExtents GroundOfCurrentProjection() {
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    return ComputeGroundExtents(projection);
}

// The camera's starting place: 40 units above the origin, looking straight down, -z up on the screen.
void LookDownFromStart() { gluLookAt(0, 40, 0, 0, 0, 0, 0, 0, -1); }

// Compares the coefficients themselves and not just the plane they describe, so a correct plane
// whose normal is not of unit length fails.
void ExpectPlaneNear(const double (&expected)[4], const float* actual, double tol) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[k], actual[k], tol) << "coefficient " << k;
}

// A box -1 <= x, y <= 1, -10 <= z <= -1 whose plane coefficients are exact, to probe the boundaries.
ViewVolume BoxVolume() {
    // Each row is (a, b, c, d) with a*x + b*y + c*z + d positive inside. The last row, the near
    // plane, gives 5 - 1 = 4 at z = -5.
    static const float kBox[6][4] = {
        {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 10}, {0, 0, -1, -1},
    };
    ViewVolume v;
    // Fills the planes directly instead of going through Extract, which keeps every coefficient a
    // small whole number. The copy relies on planes being six rows of four floats.
    std::memcpy(v.planes, kBox, sizeof kBox);
    return v;
}

class ViewVolumeGlTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no OpenGL call runs
    // without a context.
    void SetUp() override { ASSERT_TRUE(gl.Create(160, 120)); }
    GlContext gl;
};

TEST_F(ViewVolumeGlTest, PlanesOfTheProjectionAlone) {
    SetProjection(4.0 / 3.0);
    ViewVolume volume;
    ExtractCurrent(volume);

    const double v = kHalfFovY;
    // The horizontal half angle comes from scaling the tangent by the aspect, not the angle: 4/3 *
    // tan 22.5 is about 0.552, which gives about 28.9 degrees, whereas 4/3 * 22.5 would give 30.
    const double h = std::atan(4.0 / 3.0 * std::tan(v));
    const double expected[6][4] = {
        {-std::cos(h), 0, -std::sin(h), 0}, {std::cos(h), 0, -std::sin(h), 0}, {0, std::cos(v), -std::sin(v), 0},
        {0, -std::cos(v), -std::sin(v), 0}, {0, 0, 1, 150},                    {0, 0, -1, -0.5},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(::testing::Message() << "plane " << i);
        // The far plane is a difference of nearly equal terms, -1 and about -1.0067, leaving
        // 0.0067. One float rounding of 6e-8 in that becomes about 1.3e-3 once scaled to a
        // distance of 150, hence its looser tolerance.
        ExpectPlaneNear(expected[i], volume.planes[i], i == ViewVolume::kFar ? 2e-3 : 2e-6);
    }
}

TEST_F(ViewVolumeGlTest, PlanesFollowTheModelview) {
    SetProjection(4.0 / 3.0);
    LookDownFromStart();
    ViewVolume volume;
    ExtractCurrent(volume);

    // Looking down from y = 40: the near plane faces down at 39.5, the far plane up at -110, and the screen's
    // top edge leans towards -z.
    const double v = kHalfFovY;
    const double h = std::atan(4.0 / 3.0 * std::tan(v));
    // The four side planes all pass through the eye, which fixes their last coefficient: at (0,
    // 40, 0) the first one gives -40 sin h + 40 sin h = 0.
    const double eye = 40.0;
    const double expected[6][4] = {
        {-std::cos(h), -std::sin(h), 0, eye * std::sin(h)}, {std::cos(h), -std::sin(h), 0, eye * std::sin(h)},
        {0, -std::sin(v), -std::cos(v), eye * std::sin(v)}, {0, -std::sin(v), std::cos(v), eye * std::sin(v)},
        {0, 1, 0, 150 - eye},                               {0, -1, 0, eye - 0.5},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(::testing::Message() << "plane " << i);
        ExpectPlaneNear(expected[i], volume.planes[i], i == ViewVolume::kFar ? 2e-3 : 1e-5);
    }
}

TEST_F(ViewVolumeGlTest, PlanesAgreeWithClipSpaceForAnObliqueCamera) {
    SetProjection(16.0 / 9.0);
    gluLookAt(10, 25, 30, 2, 0, -3, 0, 1, 0);
    ViewVolume volume;
    ExtractCurrent(volume);

    // Read as doubles, so the reference calculation adds little rounding of its own to the
    // matrices.
    double p[16], m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const float points[][3] = {{2, 0, -3},  {0, 0, 0},   {30, 0, -20}, {-15, 5, 10}, {10, 25, 29},
                               {2, 12, -3}, {-40, 0, 0}, {0, -60, -90}, {12, 20, 20}, {-5, 1, -100}};
    for (const auto& pt : points) {
        // Clip coordinates of the point by the full matrices; inside means |x|, |y|, |z| <= w.
        double eyeCoord[4], clip[4];
        // With column storage, row r of the matrix is m[r], m[4 + r], m[8 + r] and m[12 + r].
        for (int r = 0; r < 4; ++r) eyeCoord[r] = m[r] * pt[0] + m[4 + r] * pt[1] + m[8 + r] * pt[2] + m[12 + r];
        for (int r = 0; r < 4; ++r)
            clip[r] = p[r] * eyeCoord[0] + p[4 + r] * eyeCoord[1] + p[8 + r] * eyeCoord[2] + p[12 + r] * eyeCoord[3];
        const double w = clip[3];
        // Listed in the order of the planes, so index i means the same side in both. Each entry is
        // positive exactly when the point is on the inner side.
        const double clipSide[6] = {w - clip[0], w + clip[0], w + clip[1], w - clip[1], w - clip[2], w + clip[2]};
        for (int i = 0; i < 6; ++i) {
            const float* q = volume.planes[i];
            const double distance = q[0] * pt[0] + q[1] * pt[1] + q[2] * pt[2] + q[3];
            // Only the signs are compared, because the clip values are not divided by the length
            // of the plane normal and so differ from true distances by a positive factor.
            EXPECT_EQ(clipSide[i] > 0, distance > 0)
                << "plane " << i << " point " << pt[0] << ", " << pt[1] << ", " << pt[2];
        }
    }
}

TEST_F(ViewVolumeGlTest, SphereDepthAgainstTheProjection) {
    SetProjection(4.0 / 3.0);
    ViewVolume volume;
    ExtractCurrent(volume);
    struct Case {
        const char* name;
        Vec3 centre;
        float radius;
        float expected;
    } cases[] = {
        {"ahead: near distance plus radius", MakeVec3(0, 0, -10), 1.0f, 10.5f},
        {"behind the camera", MakeVec3(0, 0, 20), 1.0f, 0.0f},
        {"straddling the near plane", MakeVec3(0, 0, 0), 1.0f, 0.5f},
        {"beyond the far plane", MakeVec3(0, 0, -200), 1.0f, 0.0f},
        {"straddling the far plane", MakeVec3(0, 0, -150.5f), 1.0f, 151.0f},
        {"off to the right", MakeVec3(100, 0, -10), 1.0f, 0.0f},
        {"straddling the left edge", MakeVec3(-5.8f, 0, -10), 1.0f, 10.5f},
        {"above the top", MakeVec3(0, 50, -10), 1.0f, 0.0f},
    };
    // A visible sphere returns its centre's distance from the near plane plus its radius: at z =
    // -10 that is 9.5 + 1. Zero means outside, and cannot be confused with a visible result, since
    // the near distance must then exceed -radius. The left edge case has its centre about 0.24
    // outside, less than the radius.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.expected, volume.SphereDepth(c.centre, c.radius), 2e-3);
    }
}

TEST_F(ViewVolumeGlTest, SphereJustTouchingTheNearPlaneFromBehindIsOutside) {
    SetProjection(4.0 / 3.0);
    ViewVolume volume;
    ExtractCurrent(volume);
    // The next steps need this coefficient to be exactly -1. Only then is the distance exactly
    // -radius, with no rounding to push the sphere to one side of the limit.
    ASSERT_EQ(-1.0f, volume.planes[ViewVolume::kNear][2]);
    // Along the axis the near distance is d - z; put the centre exactly one radius behind the plane.
    const float radius = 0.25f;
    const Vec3 centre = MakeVec3(0, 0, volume.planes[ViewVolume::kNear][3] + radius);
    EXPECT_EQ(0.0f, volume.SphereDepth(centre, radius));
    // One representable step more of radius is enough to bring the sphere in, so touching counts
    // as outside and anything beyond touching as inside.
    EXPECT_GT(volume.SphereDepth(centre, std::nextafter(radius, 1.0f)), 0.0f);
}

TEST(ViewVolumeTest, SphereDepthBoundaryOnEveryPlane) {
    const ViewVolume box = BoxVolume();
    // Each centre lies 0.5 outside one plane of the box; the near distance inside is 4 for all of them.
    const Vec3 outside[6] = {MakeVec3(1.5f, 0, -5),  MakeVec3(-1.5f, 0, -5), MakeVec3(0, -1.5f, -5),
                             MakeVec3(0, 1.5f, -5),  MakeVec3(0, 0, -10.5f), MakeVec3(0, 0, -0.5f)};
    // The near distance is -z - 1, so z = -5 gives 4, z = -10.5 gives 9.5 and z = -0.5 gives -0.5.
    const float nearDistance[6] = {4, 4, 4, 4, 9.5f, -0.5f};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(::testing::Message() << "plane " << i);
        EXPECT_EQ(0.0f, box.SphereDepth(outside[i], 0.5f));
        EXPECT_EQ(0.0f, box.SphereDepth(outside[i], 0.25f));
        const float bigger = std::nextafter(0.5f, 1.0f);
        // For the near plane the result is just 2^-24, about 6e-8: tiny, but still distinct from
        // the zero that means outside.
        EXPECT_FLOAT_EQ(nearDistance[i] + bigger, box.SphereDepth(outside[i], bigger));
    }
    EXPECT_EQ(5.0f, box.SphereDepth(MakeVec3(0, 0, -5), 1.0f));
}

TEST(ViewVolumeTest, PointOnPlaneMovesAlongThePlanesAxis) {
    const ViewVolume box = BoxVolume();
    const Vec3 p = MakeVec3(7, 2, 3);
    // Every plane of the box faces along one axis, so only that coordinate may change. On plane 0,
    // -x + 1 = 0 moves x from 7 to 1 and leaves 2 and 3 alone.
    const Vec3 expected[6] = {MakeVec3(1, 2, 3),  MakeVec3(-1, 2, 3), MakeVec3(7, -1, 3),
                              MakeVec3(7, 1, 3),  MakeVec3(7, 2, -10), MakeVec3(7, 2, -1)};
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE(::testing::Message() << "plane " << i);
        const Vec3 r = box.PointOnPlane(i, p);
        EXPECT_EQ(expected[i].x, r.x);
        EXPECT_EQ(expected[i].y, r.y);
        EXPECT_EQ(expected[i].z, r.z);
    }
    // Indices past the last plane yield the zero vector. ~0u is the largest unsigned value, which
    // is also what an index of -1 turns into.
    for (unsigned i : {6u, 7u, 1000u, ~0u}) {
        const Vec3 r = box.PointOnPlane(i, p);
        EXPECT_TRUE(r.x == 0.0f && r.y == 0.0f && r.z == 0.0f) << "index " << i;
    }
}

TEST_F(ViewVolumeGlTest, GroundExtentsMatchTheViewFortyUnitsAway) {
    const double depth = 40.0 * std::tan(kHalfFovY);  // about 16.57
    struct Case {
        int width, height;
    } cases[] = {{1024, 768}, {1920, 1080}, {160, 120}, {768, 1024}};
    for (const Case& c : cases) {
        // Both sizes are converted before dividing, since 1024 / 768 in integers would be 1. The
        // true ratio makes the half width 16.57 * 4/3, about 22.09.
        const double aspect = double(c.width) / double(c.height);
        SCOPED_TRACE(aspect);
        SetProjection(aspect);
        LookDownFromStart();
        // The camera's own place does not move the ground: only the projection sizes it.
        glTranslatef(3, 0, -2);

        const GroundExtents extents = GroundOfCurrentProjection();
        EXPECT_NEAR(depth, extents.halfDepth, 1e-4);
        EXPECT_NEAR(depth * aspect, extents.halfWidth, 1e-4);
    }
}

// The ground quad sized by the extents, seen from the starting camera, covers the whole picture and no more:
// a slightly smaller quad leaves the border pixels empty.
TEST_F(ViewVolumeGlTest, GroundQuadExactlyFillsTheStartingView) {
    for (int width : {160, 120}) {
        const int height = 90;
        GlContext ctx;
        ASSERT_TRUE(ctx.Create(width, height));
        glViewport(0, 0, width, height);
        SetProjection(double(width) / double(height));
        const GroundExtents extents = GroundOfCurrentProjection();
        LookDownFromStart();

        // At 0.97 the quad's edge draws in by at least 45 * 0.03 = 1.35 pixels, while the centre
        // of a border pixel lies only 0.5 inside the picture, so the probes must turn black.
        for (double scale : {1.0, 0.97}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << " scale " << scale);
            const double w = extents.halfWidth * scale, d = extents.halfDepth * scale;
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glColor4f(1, 1, 1, 1);
            glBegin(GL_QUADS);
            glVertex3d(-w, 0, d);
            glVertex3d(w, 0, d);
            glVertex3d(w, 0, -d);
            glVertex3d(-w, 0, -d);
            glEnd();

            const int probes[][2] = {{0, 0},          {width - 1, 0},          {0, height - 1},
                                     {width - 1, height - 1}, {width / 2, 0}, {0, height / 2}};
            for (const auto& pr : probes) {
                const bool covered = ctx.Pixel(pr[0], pr[1])[0] == 255;
                EXPECT_EQ(scale == 1.0, covered) << "pixel " << pr[0] << ", " << pr[1];
            }
            // The centre is covered at both scales, which proves that the smaller quad was drawn
            // and that its empty border is not just a blank picture.
            EXPECT_EQ(255, ctx.Pixel(width / 2, height / 2)[0]);
        }
        ctx.Destroy();
    }
}

}  // namespace
}  // namespace qv
