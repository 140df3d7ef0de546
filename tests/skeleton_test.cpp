/*
 * Checks the step from a loaded model to a skeleton ready for skinning. A test gets model bytes,
 * from the builder or from a shared sample file, loads them into an Ms3dFile, calls
 * PrepareSkeleton and reads jointSetup, while two of the tests go on to BuildSkeletonJoints. The
 * order matters: preparing rewrites rotations, vertex positions and normals in place, so a
 * modelled value needed later is noted before the call. The built joints are released one by one,
 * apart from the file itself.
 */
#include "model/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/ms3d.h"
#include "tests/ms3d_builder.h"
#include "tests/report_capture.h"
#include "tests/shared_fixtures.h"

namespace qv {
namespace {

using testing_ms3d::BJoint;
using testing_ms3d::Ms3dBuilder;
using testing_ms3d::SmallModel;

// The byte buffer dies when this returns, while the tests go on using f, so they rely on f not
// pointing into it. The error text is dropped and a caller sees just success or failure.
bool Load(Ms3dFile& f, Ms3dBuilder& b) {
    const std::vector<uint8_t> bytes = b.Bytes();
    const char* error = nullptr;
    return f.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error);
}

BJoint Joint(const std::string& name, const std::string& parent) {
    BJoint j;
    j.name = name;
    j.parent = parent;
    return j;
}

// Compares each axis on its own, so tol bounds a box around the expected point and not the
// distance to it.
void ExpectVecNear(const Vec3& expected, const Vec3& actual, double tol) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// Each case swaps in its own joint list, prepares the model and looks at the parent index of one
// joint. A root is expected to hold -1.
TEST(SkeletonPreparation, ParentsAreFoundByExactName) {
    struct Case {
        const char* what;
        std::vector<BJoint> joints;
        int joint;   // whose parent is checked
        int parent;  // expected
    };
    const std::string longName(32, 'x');  // fills the field with no terminator
    std::string otherLong = longName;
    // Index 31 is the last of the 32 characters, so a comparison that stops one byte short would
    // take the two names for equal and find parent 0 instead of -1.
    otherLong[31] = 'y';
    const Case cases[] = {
        {"named parent", {Joint("a", ""), Joint("b", "a")}, 1, 0},
        {"empty parent name is a root", {Joint("a", ""), Joint("b", "")}, 1, -1},
        {"unknown parent name is a root", {Joint("a", ""), Joint("b", "zz")}, 1, -1},
        {"letter case matters", {Joint("Spine", ""), Joint("b", "spine")}, 1, -1},
        {"first of two equal names", {Joint("a", ""), Joint("dup", "a"), Joint("dup", "a"), Joint("c", "dup")}, 3, 1},
        {"parent listed after its child", {Joint("child", "late"), Joint("late", "")}, 0, 1},
        {"unterminated names still compare", {Joint(longName, ""), Joint("b", longName)}, 1, 0},
        {"unterminated names differing in the last byte", {Joint(longName, ""), Joint("b", otherLong)}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3dBuilder b = SmallModel();
        b.joints = c.joints;
        // The vertices were bound for the sample's own joints. With the list replaced, an old
        // index could point past its end, so they are unbound before loading.
        for (auto& v : b.vertices) v.bone = -1;
        Ms3dFile f;
        ASSERT_TRUE(Load(f, b));
        ASSERT_TRUE(f.PrepareSkeleton());
        ASSERT_NE(nullptr, f.jointSetup);
        EXPECT_EQ(c.parent, f.jointSetup[c.joint].parent);
        f.Release();
    }
}

TEST(SkeletonPreparation, BindMatricesChainParentFirst) {
    Ms3dBuilder b = SmallModel();
    // "early" is joint 2 and names "late", joint 3, as its parent. The other children come after
    // their parents, so both orders are covered by one model.
    b.joints = {Joint("root", ""), Joint("arm", "root"), Joint("early", "late"), Joint("late", "root")};
    b.joints[0].position[0] = 1.0f;
    b.joints[0].rotation[1] = static_cast<float>(M_PI / 2);  // a quarter turn about y
    b.joints[1].position[2] = 2.0f;
    b.joints[2].position[1] = 3.0f;
    // This shift would show in joint 2 if its parent were worked out first: its height would be 3
    // + 5 = 8, where the test expects the plain 3 of its local matrix.
    b.joints[3].position[1] = 5.0f;
    for (auto& v : b.vertices) v.bone = -1;
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b));
    ASSERT_TRUE(f.PrepareSkeleton());
    // Radians became degrees in place, rounded to float.
    EXPECT_EQ(static_cast<float>(static_cast<float>(M_PI / 2) * kRadToDeg), f.joints[0].rotation.y);
    EXPECT_NEAR(90.0, f.jointSetup[0].rotation.y, 1e-4);
    // The arm's origin: 2 along z of the root's frame, turned a quarter about y, then moved 1 along x.
    const Vec3 armOrigin = Mat4TransformPoint(f.jointSetup[1].absolute, Vec3());
    // The offset (0, 0, 2) turned a quarter about y becomes (2, 0, 0), and the root's position (1,
    // 0, 0) brings it to (3, 0, 0).
    ExpectVecNear(MakeVec3(3.0f, 0.0f, 0.0f), armOrigin, 1e-6);
    // A joint listed before its parent combines with the identity the parent still holds.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.jointSetup[2].local.m[i], f.jointSetup[2].absolute.m[i]);
    f.Release();
}

// With a single root joint the absolute matrix is just that joint's own move and turn, which keeps
// the expected positions easy to work out by hand.
TEST(SkeletonPreparation, VerticesAndNormalsMoveIntoJointSpace) {
    Ms3dBuilder b = SmallModel();
    b.joints = {Joint("root", "")};
    b.joints[0].position[0] = 2.0f;
    b.joints[0].position[1] = 1.0f;
    b.joints[0].rotation[2] = 0.7f;
    // Vertex 0 sits on the joint's bind origin; vertex 1 is unbound; 2 and 3 are bound.
    b.vertices = {{2, 1, 0, 0}, {5, 5, 5, -1}, {3, 1, 0, 0}, {2, 2, 0, 0}};
    // Vertex 2 is a corner of both triangles: each triangle's normal is turned once.
    b.triangles[0].normals[2][0] = 1.0f;
    b.triangles[0].normals[2][2] = 0.0f;
    // Corner 1 of the second triangle is the same vertex 2 as corner 2 of the first. Normals are
    // stored by triangle corner, so both copies have to be turned.
    b.triangles[1].normals[1][0] = 1.0f;
    b.triangles[1].normals[1][2] = 0.0f;
    b.triangles[0].normals[1][0] = 0.3f;  // corner on the unbound vertex 1
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b));
    ASSERT_TRUE(f.PrepareSkeleton());
    const Mat4& a = f.jointSetup[0].absolute;
    ExpectVecNear(Vec3(), f.vertices[0].position, 1e-6);
    EXPECT_TRUE(Vec3Equal(MakeVec3(5, 5, 5), f.vertices[1].position));
    // Skinning with the bind matrix takes every bound vertex back to where it was modelled.
    ExpectVecNear(MakeVec3(3, 1, 0), Mat4TransformPoint(a, f.vertices[2].position), 1e-6);
    ExpectVecNear(MakeVec3(2, 2, 0), Mat4TransformPoint(a, f.vertices[3].position), 1e-6);
    // A normal is a direction, so it takes the inverse rotation alone and the joint's position
    // plays no part. A second turn by 0.7 radians would give another vector, so a normal turned
    // twice fails here.
    const Vec3 turned = Mat4InverseRotateVector(a, MakeVec3(1, 0, 0));
    EXPECT_TRUE(Vec3Equal(turned, f.triangles[0].vertexNormals[2]));
    EXPECT_TRUE(Vec3Equal(turned, f.triangles[1].vertexNormals[1]));
    EXPECT_EQ(0.3f, f.triangles[0].vertexNormals[1].x);
    f.Release();
}

TEST(SkeletonJoints, KeysBecomeMillisecondsAndQuaternions) {
    Ms3dBuilder b = SmallModel();
    b.joints[1].rotationKeys = {{1.0f / 30, {0, 0, 0}}, {0.5f, {0.25f, -0.5f, 1.0f}}};
    // Gives the root a turn, so that the comparison of bind matrices at the end covers rotation as
    // well as position.
    b.joints[0].rotation[0] = 0.5f;
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b));
    // Scaling comes before the preparation, so the bind matrices are built from joint positions
    // that are already doubled.
    f.Scale(2.0f);
    ASSERT_TRUE(f.PrepareSkeleton());
    // BuildSkeletonJoints fills an array the caller provides, which needs room for jointCount
    // entries.
    std::vector<SkeletonJoint> joints(f.jointCount);
    ASSERT_TRUE(BuildSkeletonJoints(f, joints.data()));

    const SkeletonJoint& tip = joints[1];
    EXPECT_EQ(0, tip.parent);
    EXPECT_EQ(8, tip.flags);
    ASSERT_EQ(2, tip.rotationKeyCount);
    EXPECT_EQ(0, tip.positionKeyCount);
    EXPECT_EQ(nullptr, tip.positionKeys);
    // The stored float time is widened, multiplied in double and rounded once. The exact
    // comparison holds only if the conversion rounds in the same way.
    EXPECT_EQ(static_cast<float>(static_cast<double>(1.0f / 30) * 1000.0), tip.rotationKeys[0].time);
    EXPECT_EQ(500.0f, tip.rotationKeys[1].time);
    // A zero rotation key is the identity; the others convert with the float factor, the values stay radians.
    EXPECT_EQ(0.0, tip.rotationQuats[0].x);
    EXPECT_EQ(1.0, tip.rotationQuats[0].w);
    EXPECT_EQ(-0.5f, tip.rotationKeys[1].value[1]);
    // QuatFromEuler is given degrees, here about 14.3, -28.6 and 57.3. The factor is a float
    // literal widened for the product, and exact equality below depends on that precision.
    const Quat expected = QuatFromEuler(static_cast<float>(0.25 * 57.29578f), static_cast<float>(-0.5 * 57.29578f),
                                        static_cast<float>(1.0 * 57.29578f));
    EXPECT_EQ(expected.x, tip.rotationQuats[1].x);
    EXPECT_EQ(expected.y, tip.rotationQuats[1].y);
    EXPECT_EQ(expected.z, tip.rotationQuats[1].z);
    EXPECT_EQ(expected.w, tip.rotationQuats[1].w);

    // Position keys keep their scaled values; the bind matrix equals the set-up one.
    const SkeletonJoint& root = joints[0];
    ASSERT_EQ(2, root.positionKeyCount);
    EXPECT_EQ(2.0f, root.positionKeys[1].value[1]);
    EXPECT_EQ(500.0f, root.positionKeys[1].time);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.jointSetup[0].local.m[i], root.bindLocal.m[i]);
    // Element 13 is the y part of the translation, as the matrix is stored column by column.
    EXPECT_EQ(1.0, root.bindLocal.m[13]);  // 0.5 scaled by 2
    for (SkeletonJoint& j : joints) j.Release();
    f.Release();
}

// ---- The public sample models with skeletons.

class SkeletalSample : public ::testing::TestWithParam<const char*> {};

TEST_P(SkeletalSample, PreparesAndBuildsTheSharedSkeleton) {
    std::vector<uint8_t> bytes;
    // The macro below ends the test by returning from the function it stands in, so it has to be
    // used in the test body and not in a helper.
    if (!testing_ms3d::ReadFile(testing_ms3d::FixtureDir() + GetParam(), bytes)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    Ms3dFile f;
    const char* error = nullptr;
    ASSERT_TRUE(f.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error)) << error;
    ASSERT_GT(f.jointCount, 0);
    std::vector<Vec3> modelled(f.vertexCount);
    for (uint32_t i = 0; i < f.vertexCount; ++i) modelled[i] = f.vertices[i].position;
    // Times are gathered joint by joint and key by key. The check at the end walks the built keys
    // in the same order with one running index.
    std::vector<float> rotationKeyTimes;
    for (uint32_t j = 0; j < f.jointCount; ++j) {
        for (uint32_t k = 0; k < f.joints[j].rotationKeyCount; ++k) {
            rotationKeyTimes.push_back(f.joints[j].rotationKeys[k].time);
        }
    }

    ASSERT_TRUE(f.PrepareSkeleton());
    int roots = 0;
    for (uint32_t j = 0; j < f.jointCount; ++j) {
        const int32_t parent = f.jointSetup[j].parent;
        // Parents come before their children in these samples, so no joint is combined with a
        // parent that is still the identity. A root's -1 passes too.
        EXPECT_LT(parent, static_cast<int32_t>(j)) << "joint " << j << " " << f.joints[j].name;
        roots += parent < 0;
        // Every non-root joint names an existing parent in these files.
        if (f.joints[j].parentName[0]) EXPECT_GE(parent, 0) << f.joints[j].name;
    }
    EXPECT_GE(roots, 1);
    // Skinning a prepared vertex with its joint's bind matrix gives back the modelled position.
    double worst = 0.0;
    for (uint32_t i = 0; i < f.vertexCount; ++i) {
        const Ms3dVertex& v = f.vertices[i];
        // An unbound vertex is compared as it stands, which also checks that the preparation left
        // it in place.
        const Vec3 back = v.boneId >= 0 ? Mat4TransformPoint(f.jointSetup[v.boneId].absolute, v.position) : v.position;
        worst = std::fmax(worst, std::sqrt(Vec3DistanceSq(back, modelled[i])));
    }
    EXPECT_LT(worst, 1e-3);

    std::vector<SkeletonJoint> joints(f.jointCount);
    ASSERT_TRUE(BuildSkeletonJoints(f, joints.data()));
    size_t key = 0;
    for (uint32_t j = 0; j < f.jointCount; ++j) {
        // Equal counts keep the running index inside rotationKeyTimes, so a mismatch has to stop
        // the test here.
        ASSERT_EQ(f.joints[j].rotationKeyCount, joints[j].rotationKeyCount);
        ASSERT_EQ(f.joints[j].positionKeyCount, joints[j].positionKeyCount);
        for (int32_t k = 0; k < joints[j].rotationKeyCount; ++k, ++key) {
            EXPECT_EQ(static_cast<float>(rotationKeyTimes[key] * 1000.0), joints[j].rotationKeys[k].time);
            const Quat& q = joints[j].rotationQuats[k];
            // The squared length of a unit quaternion is 1.
            EXPECT_NEAR(1.0, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-9);
        }
    }
    for (SkeletonJoint& j : joints) j.Release();
    f.Release();
}

INSTANTIATE_TEST_SUITE_P(Samples, SkeletalSample,
                         ::testing::Values("ninja.ms3d", "zombie02.ms3d", "dophi.ms3d", "animated_cylinder.ms3d",
                                           "nehe_model.ms3d"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so the extension is cut at the first dot:
                             // "ninja.ms3d" becomes "ninja".
                             return name.substr(0, name.find('.'));
                         });

TEST(SkeletalSamples, ZombieRootIsNamedJoint6) {
    std::vector<uint8_t> bytes;
    if (!testing_ms3d::ReadFile(testing_ms3d::FixtureDir() + "zombie02.ms3d", bytes)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    Ms3dFile f;
    const char* error = nullptr;
    ASSERT_TRUE(f.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error));
    ASSERT_TRUE(f.PrepareSkeleton());
    int rootIndex = -1;
    for (uint32_t j = 0; j < f.jointCount; ++j) {
        // With several roots the last one wins. The index stays -1 if there is none, and the check
        // below stops the test before it is used.
        if (f.jointSetup[j].parent < 0) rootIndex = static_cast<int>(j);
    }
    ASSERT_GE(rootIndex, 0);
    EXPECT_STREQ("Joint6", f.joints[rootIndex].name);
    f.Release();
}

}  // namespace
}  // namespace qv
