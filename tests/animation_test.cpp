#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/rabbit.h"
#include "tests/report_capture.h"

namespace qv {
namespace {

struct RotationKey {
    float ms;
    float ax, ay, az;  // degrees
};
struct PositionKey {
    float ms;
    float x, y, z;
};

struct JointSpec {
    int32_t parent = -1;
    std::vector<RotationKey> rotations;
    std::vector<PositionKey> positions;
    Vec3 bindPosition;
};

// A skeleton written out by hand, and a rabbit posed on it.
struct Rig {
    RabbitMesh mesh;
    Rabbit rabbit;

    explicit Rig(const std::vector<JointSpec>& specs, float fps = 30.0f) {
        mesh.fps = fps;
        mesh.totalFrames = 200;
        mesh.jointCount = static_cast<int32_t>(specs.size());
        mesh.joints = new SkeletonJoint[specs.size()];
        for (size_t k = 0; k < specs.size(); ++k) {
            const JointSpec& s = specs[k];
            SkeletonJoint& j = mesh.joints[k];
            j.parent = s.parent;
            j.bindLocal.SetTranslation(s.bindPosition.x, s.bindPosition.y, s.bindPosition.z);
            j.rotationKeyCount = static_cast<int32_t>(s.rotations.size());
            j.rotationKeys = new SkeletonKey[s.rotations.size()];
            j.rotationQuats = new Quat[s.rotations.size()];
            for (size_t m = 0; m < s.rotations.size(); ++m) {
                j.rotationKeys[m].time = s.rotations[m].ms;
                j.rotationQuats[m] = QuatFromEuler(s.rotations[m].ax, s.rotations[m].ay, s.rotations[m].az);
            }
            j.positionKeyCount = static_cast<int32_t>(s.positions.size());
            j.positionKeys = new SkeletonKey[s.positions.size()];
            for (size_t m = 0; m < s.positions.size(); ++m) {
                j.positionKeys[m].time = s.positions[m].ms;
                j.positionKeys[m].value[0] = s.positions[m].x;
                j.positionKeys[m].value[1] = s.positions[m].y;
                j.positionKeys[m].value[2] = s.positions[m].z;
            }
        }
        rabbit.mesh = &mesh;
        rabbit.jointCount = static_cast<uint16_t>(specs.size());
        rabbit.poses = new JointPose[specs.size()];
        for (size_t k = 0; k < specs.size(); ++k) rabbit.poses[k].parent = specs[k].parent;
    }
    ~Rig() {
        rabbit.Destroy();
        mesh.Release();
    }
    const JointPose& Pose(int k) const { return rabbit.poses[k]; }
};

// One joint moving from x = 0 at 100 ms to x = 10 at 200 ms and x = 30 at 400 ms, turning about y on the same keys.
std::vector<JointSpec> Slider() {
    JointSpec j;
    j.positions = {{100, 0, 0, 0}, {200, 10, 0, 0}, {400, 30, 0, 0}};
    j.rotations = {{100, 0, 0, 0}, {200, 0, 40, 0}, {400, 0, 80, 0}};
    return {j};
}

double YawOf(const JointPose& p) {
    // The joint's rotation turns +z towards (sin yaw, 0, cos yaw): the third column of its matrix.
    return std::atan2(p.rotationMatrix.m[8], p.rotationMatrix.m[10]) * kRadToDeg;
}

TEST(AnimationClip, StartClipTurnsFramesIntoMilliseconds) {
    Rig rig(Slider());
    rig.rabbit.StartClip(2, 18, 1000, false, false);
    EXPECT_EQ(static_cast<float>(2 * 1000.0 / 30.0), rig.rabbit.clipStart);
    EXPECT_EQ(600.0f, rig.rabbit.clipEnd);
    EXPECT_EQ(rig.rabbit.clipStart, rig.rabbit.animTime);
    EXPECT_EQ(1000.0f, rig.rabbit.timeRate);
    EXPECT_FALSE(rig.rabbit.blending);
    EXPECT_FALSE(rig.rabbit.loopClip);
}

TEST(AnimationBlend, ProgressesByRateAndClampsBeforeTheClockMoves) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.poses[0].translation = MakeVec3(-10, 2, 0);
    r.StartClip(3, 12, 1000, false, true);  // 100 ms to 400 ms
    ASSERT_TRUE(r.blending);
    const float start = r.animTime;
    const float expected[] = {0.4f, 0.8f, 1.0f};
    for (float e : expected) {
        r.AdvanceAnimation(0.1);
        EXPECT_EQ(e, r.blendFactor);
        EXPECT_EQ(start, r.animTime);
    }
    EXPECT_FALSE(r.blending);
    // The update that reaches 1 samples the clip's first keys exactly.
    EXPECT_EQ(0.0f, r.poses[0].translation.x);
    EXPECT_EQ(0.0f, r.poses[0].translation.y);
    r.AdvanceAnimation(0.1);
    EXPECT_EQ(start + 100.0f, r.animTime);
    EXPECT_NEAR(10.0f, r.poses[0].translation.x, 1e-4);
}

TEST(AnimationBlend, MovesFromTheStartingPoseTowardsTheFirstKeys) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.poses[0].translation = MakeVec3(-10, 4, 0);
    r.StartClip(3, 12, 1000, false, true);
    r.AdvanceAnimation(0.125);  // half way
    EXPECT_EQ(0.5f, r.blendFactor);
    EXPECT_EQ(-5.0f, r.poses[0].translation.x);
    EXPECT_EQ(2.0f, r.poses[0].translation.y);
    EXPECT_NEAR(0.0, YawOf(r.poses[0]), 1e-6);  // both ends have no turn
}

TEST(AnimationBlend, SamplesTheKeyAtOrAfterTheClipStartSearchingFromKeyZero) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    // Play into the middle so the stored key indices are not 0, then blend into a clip starting at 150 ms.
    r.StartClip(0, 12, 1000, false, false);
    r.AdvanceAnimation(0.35);
    ASSERT_EQ(2, r.poses[0].positionKey);
    r.StartClip(4.5, 12, 1000, false, true);  // 150 ms: between keys 0 and 1, so key 1 is the target
    r.AdvanceAnimation(1.0);
    EXPECT_EQ(10.0f, r.poses[0].translation.x);
    EXPECT_NEAR(40.0, YawOf(r.poses[0]), 1e-6);
    // Past every key the last key is the target.
    r.StartClip(15, 18, 1000, false, true);
    r.AdvanceAnimation(1.0);
    EXPECT_EQ(30.0f, r.poses[0].translation.x);
}

TEST(AnimationBlend, StartingAgainMidBlendBlendsFromThePartPose) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.poses[0].translation = MakeVec3(-20, 0, 0);
    r.StartClip(3, 12, 1000, false, true);
    r.AdvanceAnimation(0.125);
    ASSERT_EQ(-10.0f, r.poses[0].translation.x);
    r.StartClip(6, 12, 1000, false, true);  // 200 ms: target x = 10
    EXPECT_EQ(-10.0f, r.poses[0].blendFromTranslation.x);
    EXPECT_EQ(0.0f, r.blendFactor);
    r.AdvanceAnimation(0.125);
    EXPECT_EQ(0.0f, r.poses[0].translation.x);
}

TEST(AnimationBlend, TakesTheShortArc) {
    JointSpec j;
    j.rotations = {{100, 0, 170, 0}};
    Rig rig({j});
    Rabbit& r = rig.rabbit;
    r.poses[0].rotation = QuatFromEuler(0, -170, 0);
    r.StartClip(3, 12, 1000, false, true);
    r.AdvanceAnimation(0.125);
    // Half way between -170 and 170 degrees the short way round is 180, not 0.
    EXPECT_NEAR(180.0, std::fabs(YawOf(r.poses[0])), 1e-6);
}

TEST(AnimationPlay, InterpolatesBetweenKeysAndClampsOutside) {
    struct Case {
        double frame;  // where the clip starts; a zero-length advance samples there
        float x;
        double yaw;
    };
    const Case cases[] = {
        {0.0, 0.0f, 0.0},     // before the first key: the first key
        {3.0, 0.0f, 0.0},     // exactly at the first key
        {4.5, 5.0f, 20.0},    // half way from key 0 to key 1
        {6.0, 10.0f, 40.0},   // exactly at a key: that key
        {9.0, 20.0f, 60.0},   // half way from key 1 to key 2
        {12.0, 30.0f, 80.0},  // at the last key
        {15.0, 30.0f, 80.0},  // after the last key: the last key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Rig rig(Slider());
        Rabbit& r = rig.rabbit;
        r.StartClip(c.frame, 100, 1000, false, false);
        r.AdvanceAnimation(0.0);
        EXPECT_NEAR(c.x, r.poses[0].translation.x, 1e-4);
        EXPECT_NEAR(c.yaw, YawOf(r.poses[0]), 1e-4);
    }
}

TEST(AnimationPlay, ZeroFrameTimeResamplesTheSamePose) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.StartClip(3, 12, 1000, false, false);
    r.AdvanceAnimation(0.05);
    const float time = r.animTime;
    const Vec3 pose = r.poses[0].translation;
    r.AdvanceAnimation(0.0);
    EXPECT_EQ(time, r.animTime);
    EXPECT_TRUE(Vec3Equal(pose, r.poses[0].translation));
}

TEST(AnimationPlay, NonLoopingClipHoldsItsEnd) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.StartClip(3, 9, 1000, false, false);  // 100 to 300 ms
    r.AdvanceAnimation(0.15);
    EXPECT_EQ(250.0f, r.animTime);
    r.AdvanceAnimation(0.15);
    EXPECT_EQ(300.0f, r.animTime);  // clamped, sampled at the end
    EXPECT_NEAR(20.0f, r.poses[0].translation.x, 1e-4);
    r.poses[0].translation = MakeVec3(99, 99, 99);  // holding: nothing more is sampled
    r.AdvanceAnimation(0.15);
    EXPECT_EQ(300.0f, r.animTime);
    EXPECT_EQ(99.0f, r.poses[0].translation.x);
}

TEST(AnimationPlay, LoopingClipRestartsExactlyAtItsStart) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.StartClip(3, 9, 1000, true, false);
    r.AdvanceAnimation(0.15);
    ASSERT_EQ(2, r.poses[0].positionKey);
    r.AdvanceAnimation(0.15);  // passes 300 ms: the overshoot is dropped
    EXPECT_EQ(100.0f, r.animTime);
    EXPECT_EQ(0, r.poses[0].positionKey);
    EXPECT_EQ(0.0f, r.poses[0].translation.x);  // sampled at the start
    r.AdvanceAnimation(0.05);
    EXPECT_EQ(150.0f, r.animTime);
    EXPECT_NEAR(5.0f, r.poses[0].translation.x, 1e-4);
}

TEST(AnimationPlay, RestartLoopRewindsTheKeySearch) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.StartClip(3, 12, 1000, false, false);
    r.AdvanceAnimation(0.25);
    ASSERT_EQ(2, r.poses[0].positionKey);
    r.RestartLoop();
    EXPECT_EQ(100.0f, r.animTime);
    EXPECT_EQ(0, r.poses[0].positionKey);
    EXPECT_EQ(0, r.poses[0].rotationKey);
    r.AdvanceAnimation(0.05);
    EXPECT_NEAR(5.0f, r.poses[0].translation.x, 1e-4);
}

TEST(AnimationPlay, JointsKeepWhatTheyHaveNoKeysFor) {
    JointSpec none;
    JointSpec moveOnly;
    moveOnly.positions = {{0, 1, 2, 3}};
    JointSpec turnOnly;
    turnOnly.rotations = {{0, 0, 30, 0}};
    Rig rig({none, moveOnly, turnOnly});
    Rabbit& r = rig.rabbit;
    const Quat odd = QuatFromEuler(10, 20, 30);
    for (int k = 0; k < 3; ++k) {
        r.poses[k].translation = MakeVec3(7, 7, 7);
        r.poses[k].rotation = odd;
    }
    r.StartClip(1, 10, 1000, false, false);
    r.AdvanceAnimation(0.1);
    EXPECT_EQ(7.0f, r.poses[0].translation.x);
    EXPECT_EQ(odd.w, r.poses[0].rotation.w);
    EXPECT_EQ(1.0f, r.poses[1].translation.x);
    EXPECT_EQ(odd.w, r.poses[1].rotation.w);
    EXPECT_EQ(7.0f, r.poses[2].translation.x);
    EXPECT_NEAR(30.0, YawOf(r.poses[2]), 1e-6);
}

// A joint clamped to its first or last rotation key keeps the matrix it already has while that stays so.
TEST(AnimationPlay, ClampedRotationIsNotRecomputed) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.StartClip(15, 30, 1000, false, false);  // wholly after the last key
    r.AdvanceAnimation(0.05);
    EXPECT_EQ(3, r.poses[0].lastRotationKey);
    EXPECT_NEAR(80.0, YawOf(r.poses[0]), 1e-6);
    r.poses[0].rotation = Quat();
    r.poses[0].rotationMatrix = Mat4();
    r.AdvanceAnimation(0.05);
    EXPECT_EQ(Mat4().m[0], r.poses[0].rotationMatrix.m[0]);  // left alone
    // Once the clamp changes to the first key, the rotation is set again.
    r.StartClip(0, 2, 1000, false, false);
    r.AdvanceAnimation(0.01);
    EXPECT_EQ(0, r.poses[0].lastRotationKey);
    EXPECT_NEAR(0.0, YawOf(r.poses[0]), 1e-6);
}

TEST(AnimationMatrices, ChainBindPoseAnimationAndParent) {
    JointSpec root;
    root.bindPosition = MakeVec3(0, 1, 0);
    root.positions = {{0, 2, 0, 0}};
    JointSpec child;
    child.parent = 0;
    child.bindPosition = MakeVec3(0, 0, 3);
    child.rotations = {{0, 0, 90, 0}};
    Rig rig({root, child});
    Rabbit& r = rig.rabbit;
    r.StartClip(1, 10, 1000, false, false);
    r.AdvanceAnimation(0.0);
    r.ComputeJointMatrices();
    // The child's point (0, 0, 1): turned a quarter about y to (1, 0, 0), moved by the child's bind offset to
    // (1, 0, 3), then by the root's animated offset and bind offset to (3, 1, 3).
    const Vec3 p = Mat4TransformPoint(r.poses[1].absolute, MakeVec3(0, 0, 1));
    EXPECT_NEAR(3.0, p.x, 1e-6);
    EXPECT_NEAR(1.0, p.y, 1e-6);
    EXPECT_NEAR(3.0, p.z, 1e-6);
    const Vec3 o = Mat4TransformPoint(r.poses[0].absolute, Vec3());
    EXPECT_NEAR(2.0, o.x, 1e-6);
    EXPECT_NEAR(1.0, o.y, 1e-6);
}

TEST(AnimationState, ANewRabbitHoldsAtTimeZero) {
    Rig rig(Slider());
    Rabbit& r = rig.rabbit;
    r.AdvanceAnimation(0.5);
    EXPECT_EQ(0.0f, r.animTime);
    EXPECT_EQ(0.0f, r.poses[0].translation.x);
    EXPECT_EQ(-1, r.poses[0].lastRotationKey);
}

}  // namespace
}  // namespace qv
