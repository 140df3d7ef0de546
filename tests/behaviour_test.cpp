// Rabbit behaviour on hand-built rabbits: a skeleton of bare joints (no keys) whose poses the tests set, in a
// world whose ground, view and pools the tests lay out, so each rule can be driven on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/random.h"
#include "world/behaviour.h"
#include "world/world.h"

namespace qv {
namespace {

// Index 26 is the highest joint the paw rules read, so 27 is the smallest skeleton on which all
// four paws exist. Every pose array that MakeRabbits allocates has this length, and
// mesh.jointCount and each rabbit's jointCount must agree with it.
constexpr int kJoints = 27;  // enough for the paw joints 12, 16, 25, 26
constexpr double kFrame = 1.0 / 60.0;  // seconds

// The module's generator, replayed independently so a test can say which draws a rule makes, in which order.
struct Draws {
    // Unsigned, so the multiplication wraps modulo 2^32 as the generator relies on. Comparing this
    // field with RandomState() after a rule has run shows how many draws the rule made, not only
    // what they gave.
    uint32_t state;
    explicit Draws(uint32_t from) : state(from) {}
    // The state steps first and the result is taken from bits 16 to 30, so a draw lies in
    // 0..32767. Seed 1 gives 214013 + 2531011 = 2745024, and shifted right by 16 that is 41. A
    // rule testing "% 3 == 1" fails on that seed, since 41 % 3 is 2.
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
};

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Gathers the values that feed one another from frame to frame, including the orientation matrix
// and the paw offsets. One NaN or infinity in any of them makes the result false.
bool RabbitFinite(const Rabbit& r) {
    bool ok = Finite(r.position) && Finite(r.angles) && Finite(r.bodyPoint) && Finite(r.wanderTarget) &&
              Finite(r.headingTarget) && std::isfinite(r.speed) && std::isfinite(r.turnRate) &&
              std::isfinite(r.growth) && std::isfinite(r.breedCooldown) && std::isfinite(r.wanderTimer);
    for (double e : r.orientation.m) ok = ok && std::isfinite(e);
    for (const Vec3& p : r.pawOffset) ok = ok && Finite(p);
    return ok;
}

// The mesh and the world are shared by all rabbits of one test, and the framework builds a new
// fixture for each test. Every rabbit points at the mesh, so TearDown releases the world before
// it. Tests that need several worlds call ResetWorld and then MakeRabbits again.
class BehaviourTest : public ::testing::Test {
protected:
    RabbitMesh mesh;
    WorldState world;

    void SetUp() override {
        // At 30 frames per second one animation frame lasts 1000 / 30 = 33.33 ms. The clip times
        // the tests expect are worked out from this rate.
        mesh.fps = 30.0f;
        mesh.totalFrames = 200;
        mesh.joints = new SkeletonJoint[kJoints];
        mesh.jointCount = kJoints;
        LayOutWorld();
        // Gives a fixed starting state to the tests that don't seed for themselves, so their
        // results repeat from run to run.
        SeedRandom(12345);
    }

    // A 40 x 30 ground, all of it in view, with fresh pools and fifteen skin names; no rabbits yet.
    void LayOutWorld() {
        world.rabbitScale = 1.0f;
        world.groundHalfWidth = 20.0f;
        world.groundHalfDepth = 15.0f;
        world.groundExtentsReady = true;
        for (uint32_t i = 0; i < 15; ++i) world.skinTextures[i] = 1000 + i;  // names only, never bound
        // Must equal the length of the array allocated on the next line, as footprintWrite is used
        // as an index into it.
        world.footprintCapacity = 16;
        world.footprints = new Footprint[16];
        world.footprintFade = 5;
        world.particles = new Particle[kParticleCount];
        SetAllVisible();
    }

    // Frees the rabbits along with the pools, so MakeRabbits has to follow before any slot is
    // used. The generator is left as it is, which is why the loops seed again after it.
    void ResetWorld() {
        world.Release();
        LayOutWorld();
    }

    void TearDown() override {
        world.Release();
        mesh.Release();
    }

    // Rabbit slots built as the world builds them, minus the geometry: every one dormant, with a pose per joint.
    void MakeRabbits(int count) {
        // The pointer is overwritten without freeing what it held, so this may run only once per
        // laid-out world. The active count isn't touched either: a test whose rabbits should see
        // each other sets it itself.
        world.rabbits = new Rabbit[count];
        world.rabbitCapacity = count;
        for (int j = 0; j < count; ++j) {
            Rabbit& r = world.rabbits[j];
            r.mesh = &mesh;
            r.poses = new JointPose[kJoints];
            r.jointCount = kJoints;
            // One material is enough, because a birth is checked through materials[0] alone.
            r.materials = new RabbitMaterial[1];
            r.materialCount = 1;
        }
    }

    // A grown rabbit walking on the ground at x, with its body where its origin is.
    Rabbit& Walker(int index, float x, float z = 0.0f) {
        // Sets the state and the three places and nothing more. Growth, speed, turn rate and
        // timers keep what an earlier pass left in the slot, so looping tests assign the ones they
        // depend on after this call.
        Rabbit& r = world.rabbits[index];
        r.state = kRabbitMoving;
        r.position = MakeVec3(x, 0.0f, z);
        r.bodyPoint = r.position;
        // A target 100 straight ahead along z can't be reached within a few frames, and it lies at
        // yaw 0 from the rabbit.
        r.wanderTarget = MakeVec3(x, 0.0f, z + 100.0f);
        return r;
    }

    void SetAllVisible() {
        // With all four coefficients zero, a plane gives distance 0 for every point, so no sphere
        // of positive radius lies wholly behind it.
        for (auto& plane : world.viewVolume.planes) plane[0] = plane[1] = plane[2] = plane[3] = 0.0f;
    }

    // Everything at x below -20 (spheres of radius 2.75) is out of view.
    void HideLeftOf20() {
        SetAllVisible();
        world.viewVolume.planes[ViewVolume::kLeft][0] = 1.0f;
        // The distance from this plane is x + 17. At x = -20 that is -3, which is further behind
        // than the radius 2.75; at x = -30 it is -13, and at x = 0 it is 17, well in view.
        world.viewVolume.planes[ViewVolume::kLeft][3] = 17.0f;
    }

    // A particle counts while its life is above zero, so both 0 and the -1 that the recycling test
    // writes mean a free one. The whole pool is scanned, since sparkles may sit in any slot.
    int LiveSparkles() const {
        int live = 0;
        for (int i = 0; i < kParticleCount; ++i) live += world.particles[i].life > 0.0f;
        return live;
    }
};

// --- Appearing ---------------------------------------------------------------------------------------------------

TEST_F(BehaviourTest, AppearPlacesTheRabbitJustOutsideAnEdgeWithItsDrawsInOrder) {
    MakeRabbits(1);
    struct Ground {
        float halfWidth, halfDepth, scale;
    };
    // A wide ground, one with fractional extents and a narrow deep one, each with its own scale,
    // so that swapped axes or a forgotten scale would show in the places.
    const Ground grounds[] = {{20.0f, 15.0f, 1.0f}, {16.5f, 12.4f, 1.5f}, {3.0f, 40.0f, 0.5f}};
    int acrossX = 0, acrossZ = 0;
    for (const Ground& g : grounds) {
        world.groundHalfWidth = g.halfWidth;
        world.groundHalfDepth = g.halfDepth;
        world.rabbitScale = g.scale;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            SeedRandom(seed);
            Rabbit& r = world.rabbits[0];
            r.state = kRabbitWaiting;
            // These odd values are put in first so that the checks below can tell a field Appear
            // wrote from one it left alone.
            r.blendRate = 1.0f;
            r.turnRateGoal = 0.75f;
            r.clipIndex = 7;
            r.angles.y = 33.0f;
            r.growth = 0.5f;
            Appear(r, world);

            Draws d(seed);
            const int side = d.Next() % 2;
            // Side 1 means the rabbit stands beyond an x edge and is spread along z; side 0 is the
            // other way round.
            const double along = (side == 1 ? g.halfDepth : g.halfWidth);
            const double across = (side == 1 ? g.halfWidth : g.halfDepth);
            // Places along the edge come in tenths, both ends included. For a half extent of 15
            // the remainder is taken by 301, giving 0..300, and so -15.0 to 15.0.
            const double onEdge = (d.Next() % static_cast<int>(along * 20.0 + 1.0)) * 0.1 - along;
            // Whole steps of 0 to 4 beyond a margin of three times the scale. On the first ground
            // with side 1 this gives 23 to 27 from the centre, before the fourth draw picks the
            // sign.
            double out = d.Next() % 5 + g.scale * 3.0 + across;
            if (d.Next() % 2 == 0) out = -out;
            EXPECT_EQ(d.state, RandomState()) << "Appear makes exactly four draws";

            // For side 0 the two coordinates are swapped here, so that x is the axis crossed and z
            // the axis along the edge, and one set of checks serves both.
            const float x = side == 1 ? r.position.x : r.position.z;
            const float z = side == 1 ? r.position.z : r.position.x;
            (side == 1 ? acrossX : acrossZ)++;
            EXPECT_NEAR(out, x, 1e-4);
            EXPECT_NEAR(onEdge, z, 1e-4);
            EXPECT_GE(std::fabs(x), across + 3.0 * g.scale - 1e-4);
            EXPECT_LE(std::fabs(x), across + 3.0 * g.scale + 4.0 + 1e-4);
            EXPECT_GE(z, -along - 1e-4);
            EXPECT_LE(z, along + 1e-4);
            EXPECT_EQ(0.0f, r.position.y);
            EXPECT_EQ(kRabbitAppeared, r.state);
            EXPECT_EQ(4.0f, r.blendRate);
            EXPECT_EQ(2.0f, r.turnRateGoal);
            // Appearing changes nothing else: clip, heading and growth stay.
            EXPECT_EQ(7, r.clipIndex);
            EXPECT_EQ(33.0f, r.angles.y);
            EXPECT_EQ(0.5f, r.growth);
        }
    }
    EXPECT_GT(acrossX, 100);
    EXPECT_GT(acrossZ, 100);
}

// A window with almost no width or height gives a ground whose span in tenths truncates to 0; the draws must
// not become a remainder by zero, and every place must still be a number.
TEST_F(BehaviourTest, ATinyGroundNeverDividesByZero) {
    MakeRabbits(2);
    // A wander target is drawn as a remainder by the half extent times 20, truncated. 0.049 gives
    // 0.98 and so 0, while 0.05 is the first extent here that gives 1. The list covers both sides
    // of that step.
    const float extents[] = {0.0f, 0.01f, 0.049f, 0.05f};
    for (float w : extents) {
        for (float h : extents) {
            world.groundHalfWidth = w;
            world.groundHalfDepth = h;
            for (int j = 0; j < 2; ++j) {
                Appear(world.rabbits[j], world);
                EnterState(world.rabbits[j], kRabbitMoving);
            }
            // Entering the moving state sets the target to the rabbit's own place, which may be
            // off the ground. The updates let it draw a real target before the bounds of 0.9 times
            // each half extent are checked.
            for (int frame = 0; frame < 50; ++frame) {
                for (int j = 0; j < 2; ++j) UpdateRabbit(world.rabbits[j], 1.0 / 60.0, world);
            }
            for (int j = 0; j < 2; ++j) {
                EXPECT_TRUE(RabbitFinite(world.rabbits[j])) << w << " x " << h;
                EXPECT_LE(std::fabs(world.rabbits[j].wanderTarget.x), 0.9 * w + 1e-6);
                EXPECT_LE(std::fabs(world.rabbits[j].wanderTarget.z), 0.9 * h + 1e-6);
            }
        }
    }
}

// --- Starting activities -----------------------------------------------------------------------------------------

TEST_F(BehaviourTest, MovingStartsAShortHopOnceInThreeAndAlwaysBlends) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    int shortHops = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SeedRandom(seed);
        r.position = MakeVec3(1.0f, 0.0f, 2.0f);
        // The body is set apart from the origin so that the jump of the origin to the body can be
        // seen.
        r.bodyPoint = MakeVec3(3.0f, 0.0f, 4.0f);
        EnterState(r, kRabbitMoving);
        // A fresh replay from the same seed gives the first draw, so the choice of hop must be the
        // first thing EnterState draws here.
        const bool shortHop = Draws(seed).Next() % 3 == 1;
        shortHops += shortHop;
        EXPECT_EQ(kRabbitMoving, r.state);
        EXPECT_EQ(shortHop ? 0 : 1, r.clipIndex);
        EXPECT_EQ(shortHop ? 4.0f : 8.0f, r.gaitSpeed);
        EXPECT_TRUE(r.blending);
        EXPECT_FALSE(r.loopClip);
        EXPECT_FLOAT_EQ(kClips[r.clipIndex].startFrame * 1000.0f / 30.0f, r.animTime);
        // The clip start moves the origin to the body, and the target is that very place.
        EXPECT_TRUE(Vec3Equal(MakeVec3(3.0f, 0.0f, 4.0f), r.position));
        EXPECT_TRUE(Vec3Equal(r.position, r.wanderTarget));
        EXPECT_EQ(10.0f, r.wanderTimer);
    }
    // A third of 300 seeds is 100; the bounds leave 30 either way.
    EXPECT_GT(shortHops, 70);
    EXPECT_LT(shortHops, 130);
}

TEST_F(BehaviourTest, IdlingStartsAClipFromTheIdleListWithItsOwnBlendFlag) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    bool seen[kClipCount] = {};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SeedRandom(seed);
        EnterState(r, kRabbitIdle);
        const int clip = kIdleClips[Draws(seed).Next() % 7];
        seen[clip] = true;
        EXPECT_EQ(kRabbitIdle, r.state);
        EXPECT_EQ(0.0f, r.gaitSpeed);
        EXPECT_EQ(clip, r.clipIndex);
        EXPECT_EQ(kClips[clip].blendIn, r.blending);
    }
    // Seven different clips from seven list entries, so these are the whole list. Clips 4, 5, 7
    // and 8 can't start a spell this way.
    for (int clip : {2, 3, 6, 9, 10, 11, 12}) EXPECT_TRUE(seen[clip]) << clip;
}

TEST_F(BehaviourTest, PlayClipDropsTheRootsHorizontalBlendOffset) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.poses[0].translation = MakeVec3(1.5f, 2.5f, -3.5f);
    r.poses[1].translation = MakeVec3(4.0f, 5.0f, 6.0f);
    r.bodyPoint = MakeVec3(7.0f, 0.0f, 8.0f);
    PlayClip(r, 5, true);
    EXPECT_EQ(5, r.clipIndex);
    EXPECT_TRUE(Vec3Equal(MakeVec3(7.0f, 0.0f, 8.0f), r.position));
    // The clip start has already carried the origin to the body, so a horizontal offset kept in
    // the root would count the same distance twice while blending. The height isn't part of that
    // move and stays, as do the offsets of other joints.
    EXPECT_TRUE(Vec3Equal(MakeVec3(0.0f, 2.5f, 0.0f), r.poses[0].blendFromTranslation));
    EXPECT_TRUE(Vec3Equal(MakeVec3(4.0f, 5.0f, 6.0f), r.poses[1].blendFromTranslation));
    // The end is kept in milliseconds: frame 76 at 30 frames per second is about 2533.3.
    EXPECT_FLOAT_EQ(76 * 1000.0f / 30.0f, r.clipEnd);
}

// --- Turning -----------------------------------------------------------------------------------------------------

TEST_F(BehaviourTest, TurnsTheShortWayTowardsTheHeadingTarget) {
    MakeRabbits(1);
    struct Case {
        float yaw, targetYaw, rate;
        double dt;
        // The yaw is left unnormalised after a turn, so -180 and 180 are different results here.
        // From 170 to -170 the difference of -340 is more than half a circle, so the yaw first
        // becomes -190, and half of the remaining 20 degrees leads to -180.
        double expected;
    };
    const Case cases[] = {
        {170.0f, -170.0f, 1.0f, 0.5, -180.0},  // via -190: 20 degrees, not 340
        {-170.0f, 170.0f, 1.0f, 0.5, 180.0},   // via 190
        {10.0f, 30.0f, 2.0f, 0.25, 20.0},
        {-90.0f, 90.0f, 1.0f, 0.5, 0.0},       // exactly 180 apart: no wrap
        {350.0f, 10.0f, 1.0f, 0.5, 0.0},       // an unnormalised yaw comes back the short way: via -10
        {0.0f, 90.0f, 2.0f, 0.0, 0.0},         // no time, no turn
    };
    for (const Case& c : cases) {
        Rabbit& r = world.rabbits[0];
        r.position = MakeVec3(3.0f, 0.0f, -2.0f);
        // Yaw 0 looks along +z and yaw 90 along +x, hence sine for x and cosine for z. The target
        // is laid out from the rabbit's own place, not from the world origin.
        const double t = c.targetYaw * kDegToRad;
        r.headingTarget = MakeVec3(static_cast<float>(3.0 + 10.0 * std::sin(t)), 0.0f,
                                   static_cast<float>(-2.0 + 10.0 * std::cos(t)));
        r.angles = MakeVec3(0.0f, c.yaw, 0.0f);
        Turn(r, c.rate, c.dt);
        EXPECT_NEAR(c.expected, r.angles.y, 1e-3) << c.yaw << " -> " << c.targetYaw;
        // The matrix must be rebuilt from the new yaw in the same call, bit for bit, or the drawn
        // rabbit would lag behind its angles.
        const Mat4 expected = Mat4FromEuler(0.0f, r.angles.y, 0.0f);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(expected.m[i], r.orientation.m[i]);
    }
}

// A frame longer than the turn itself (rate x dt above 1) arrives at the target instead of overshooting it.
TEST_F(BehaviourTest, ALongFrameTurnsOnlyAsFarAsTheTarget) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.headingTarget = MakeVec3(10.0f, 0.0f, 10.0f);  // yaw 45
    r.angles.y = -30.0f;
    // Rate times time is 6 here. Uncapped, the 75 degrees from -30 to 45 would become 450 and end
    // at 420.
    Turn(r, 2.0f, 3.0);
    EXPECT_NEAR(45.0, r.angles.y, 1e-3);
}

// The turn ease is worked left to right as written, (target - yaw) x rate x dt. With rate x dt taken first, this
// case rounds to the next float up.
TEST_F(BehaviourTest, TheTurnEaseMultipliesInTheWrittenOrder) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.position = MakeVec3(3.0f, 0.0f, -2.0f);
    r.headingTarget = MakeVec3(5.1f, 0.0f, 5.1f);
    r.angles = Vec3();
    const double target = AimAngles(r.position, r.headingTarget).y;
    const float rate = 1.3f;
    const double dt = 0.016666667064658316;
    Turn(r, rate, dt);
    EXPECT_EQ(static_cast<float>(target * rate * dt), r.angles.y);
    // Guards the test itself: if both orders rounded to the same float, the check above would
    // prove nothing.
    EXPECT_NE(static_cast<float>(target * (rate * dt)), r.angles.y) << "the case shows the order";
}

// The push-away is v x dt x (speed x 0.75), worked left to right; the steer-away target is worked in double and
// rounded to float once, when stored. In each case the other way gives another float.
TEST_F(BehaviourTest, PushAndSteerAwayComputeInTheWrittenOrder) {
    MakeRabbits(2);
    world.activeRabbitCount = 2;
    const double dt = 0.016666665033205692;
    Rabbit& a = Walker(0, 0.0f, -0.3f);
    Walker(1, 1.2f, -0.3f + 0.37f);  // closer than 2.5: pushed
    a.speed = 3.1f;
    const Vec3 towards = Vec3Sub(world.rabbits[1].bodyPoint, a.bodyPoint);
    // The direction is rounded to float before it is used, and the expected value has to round at
    // the same point to match exactly.
    const float vx = static_cast<float>(towards.x / Vec3Length(towards));
    MeetNeighbours(a, world, dt);
    // The separation is about 1.26, so vx is about 0.956, and the step is 0.956 x 0.0167 x 2.325,
    // roughly 0.037 to the left.
    EXPECT_EQ(static_cast<float>(0.0 - vx * dt * (a.speed * 0.75)), a.position.x);
    EXPECT_NE(static_cast<float>(0.0 - vx * (dt * (a.speed * 0.75))), a.position.x) << "the case shows the order";

    // The same slot again, now put back in place after the push. Its speed of 3.1 remains, but
    // steering doesn't move the origin by it.
    Rabbit& c = Walker(0, 0.3f, -0.3f);
    Rabbit& d = Walker(1, 0.3f + 3.1f, -0.3f + 0.37f);  // between 2.5 and 4: steered
    MeetNeighbours(c, world, dt);
    const Vec3 p = c.bodyPoint;
    const Vec3 o = d.bodyPoint;
    // The target lies ten separations beyond the rabbit on the far side: with 3.1 between them in
    // x, that is about 0.3 - 31 = -30.7.
    EXPECT_EQ(static_cast<float>(p.x - (double(o.x) - p.x) * 10.0), c.wanderTarget.x);
    EXPECT_NE(Vec3Sub(p, Vec3Scale(Vec3Sub(o, p), 10.0)).x, c.wanderTarget.x) << "the case shows the rounding";
}

// --- Neighbours: spacing and breeding ----------------------------------------------------------------------------

TEST_F(BehaviourTest, KeepsItsDistanceFromNeighbours) {
    MakeRabbits(2);
    world.activeRabbitCount = 2;
    enum Outcome { kPushed, kSteered, kNothing };
    struct Case {
        float scale, separation;
        Outcome outcome;
    };
    // The limits are 2.5 and 4 times the scale, and both are exclusive: exactly 2.5 is steered and
    // exactly 4.0 is left alone. At scale 2 they become 5 and 8, at scale 0.5 they become 1.25 and
    // 2.
    const Case cases[] = {
        {1.0f, 2.0f, kPushed},  {1.0f, 2.49f, kPushed}, {1.0f, 2.5f, kSteered}, {1.0f, 3.9f, kSteered},
        {1.0f, 4.0f, kNothing}, {2.0f, 4.9f, kPushed},  {2.0f, 7.9f, kSteered}, {2.0f, 8.1f, kNothing},
        {0.5f, 1.2f, kPushed},  {0.5f, 1.9f, kSteered},
    };
    for (const Case& c : cases) {
        world.rabbitScale = c.scale;
        Rabbit& a = Walker(0, 0.0f);
        Walker(1, c.separation);
        a.speed = 4.0f;
        a.turnRate = 0.5f;
        a.wanderTimer = 7.0f;
        const uint32_t before = RandomState();
        MeetNeighbours(a, world, 0.1);

        EXPECT_EQ(before, RandomState()) << "no breeding, no draws";
        // The heading takes the wander target as it was on entry. In the steered case the wander
        // target moves afterwards, so the new direction reaches the heading only on a later call.
        EXPECT_TRUE(Vec3Equal(MakeVec3(0.0f, 0.0f, 100.0f), a.headingTarget));
        switch (c.outcome) {
            case kPushed:  // straight away from the other, by dt x speed x 0.75
                // 0.1 x 4 x 0.75 = 0.3, whatever the separation or the scale.
                EXPECT_NEAR(-0.3, a.position.x, 1e-6) << c.scale << " " << c.separation;
                EXPECT_EQ(0.0f, a.position.z);
                EXPECT_EQ(1.0f, a.turnRate);
                EXPECT_EQ(7.0f, a.wanderTimer);
                break;
            case kSteered:  // ten separations beyond itself, on the far side
                EXPECT_EQ(0.0f, a.position.x);
                EXPECT_NEAR(-10.0 * c.separation, a.wanderTarget.x, 1e-4) << c.scale << " " << c.separation;
                EXPECT_EQ(1.0f, a.turnRate);
                EXPECT_EQ(0.25f, a.wanderTimer);
                break;
            case kNothing:
                EXPECT_EQ(0.0f, a.position.x);
                EXPECT_EQ(0.5f, a.turnRate);
                EXPECT_EQ(7.0f, a.wanderTimer);
                break;
        }
    }
}

TEST_F(BehaviourTest, OnlyMovingRabbitsLookAndOnlyActiveOnesAreSeen) {
    MakeRabbits(4);
    Rabbit& a = Walker(0, 0.0f);
    Walker(1, 1.0f).state = kRabbitAppeared;  // not yet in play
    Walker(2, 1.0f).state = kRabbitWaiting;
    Walker(3, 1.0f);                          // moving, but beyond the active count
    // The active count is a bound on slot numbers, so with a count of 3 only slots 0 to 2 are
    // looked at. At a distance of 1 any of the three others would push if it were seen.
    world.activeRabbitCount = 3;
    MeetNeighbours(a, world, kFrame);
    EXPECT_EQ(0.0f, a.position.x);

    // Slot 3 is now within the bound and moving, so only the idle state of the looking rabbit can
    // keep it from being pushed.
    world.activeRabbitCount = 4;
    a.state = kRabbitIdle;
    a.headingTarget = MakeVec3(0.0f, 0.0f, 0.0f);
    MeetNeighbours(a, world, kFrame);
    EXPECT_EQ(0.0f, a.position.x);
    EXPECT_TRUE(Vec3Equal(MakeVec3(0.0f, 0.0f, 0.0f), a.headingTarget)) << "an idle rabbit does nothing at all";
}

TEST_F(BehaviourTest, TwoRabbitsOnTheSameSpotStayNumbers) {
    MakeRabbits(2);
    world.activeRabbitCount = 2;
    Rabbit& a = Walker(0, 5.0f, 5.0f);
    Walker(1, 5.0f, 5.0f);
    // The separation is zero, and dividing by its length would give NaN. The rabbit stays where it
    // is, yet it still counts as too close, as the turn rate of 1 shows.
    MeetNeighbours(a, world, kFrame);
    EXPECT_TRUE(RabbitFinite(a));
    EXPECT_TRUE(Vec3Equal(MakeVec3(5.0f, 0.0f, 5.0f), a.position));
    EXPECT_EQ(1.0f, a.turnRate);
}

TEST_F(BehaviourTest, GrownRabbitsWithExpiredCooldownsBreedHalfTheTime) {
    int births = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        MakeRabbits(4);
        world.activeRabbitCount = 2;
        Rabbit& a = Walker(0, 0.0f);
        Rabbit& b = Walker(1, 1.0f);
        a.breedCooldown = b.breedCooldown = -0.5f;
        a.wanderTimer = b.wanderTimer = 3.0f;
        // Marks in the free slot show which fields a birth overwrites and which it leaves.
        world.rabbits[2].breedCooldown = 2.0f;
        world.rabbits[2].wanderTimer = 6.0f;
        world.rabbits[2].angles.y = 45.0f;
        SeedRandom(seed);
        MeetNeighbours(a, world, kFrame);

        // Both cooldowns restart whichever way the draw falls, so a pair that fails has to wait
        // just as long as one that succeeds.
        EXPECT_EQ(5.0f, a.breedCooldown);
        EXPECT_EQ(5.0f, b.breedCooldown);
        const bool tries = Draws(seed).Next() % 2 == 0;
        const Rabbit& n = world.rabbits[2];
        if (tries) {
            ++births;
            // The newborn takes the first free slot, halfway between the parents, small and idle.
            EXPECT_EQ(kRabbitIdle, n.state);
            EXPECT_EQ(0.3f, n.growth);
            EXPECT_TRUE(Vec3Equal(MakeVec3(0.5f, 0.0f, 0.0f), n.bodyPoint));
            EXPECT_TRUE(Vec3Equal(MakeVec3(0.5f, 0.0f, 0.0f), n.position));
            EXPECT_EQ(world.skinTextures[n.skinIndex], n.materials[0].texture);
            // This value is far below zero, so the parents' current walk ends at their next moving
            // update, which then sends them idle.
            EXPECT_EQ(-999.0f, a.wanderTimer);
            EXPECT_EQ(-999.0f, b.wanderTimer);
            EXPECT_EQ(3, world.activeRabbitCount);
            const int sparkles = LiveSparkles();
            EXPECT_GE(sparkles, 100);
            EXPECT_LE(sparkles, 199);
            // Everything else the slot held stays.
            EXPECT_EQ(2.0f, n.breedCooldown);
            EXPECT_EQ(6.0f, n.wanderTimer);
            EXPECT_EQ(45.0f, n.angles.y);
        } else {
            EXPECT_EQ(kRabbitDormant, n.state);
            EXPECT_EQ(3.0f, a.wanderTimer);
            EXPECT_EQ(2, world.activeRabbitCount);
            EXPECT_EQ(0, LiveSparkles());
        }
        ResetWorld();
    }
    EXPECT_GT(births, 10);
    EXPECT_LT(births, 30);
}

TEST_F(BehaviourTest, BreedingNeedsBothGrownAndBothCooldownsExpired) {
    struct Case {
        float growthA, growthB, cooldownA, cooldownB;
    };
    // Each row breaks exactly one of the four conditions. Growth must reach 1, so 0.99 is too
    // small, and a cooldown must be below zero, so exactly 0 still blocks.
    const Case cases[] = {
        {0.99f, 1.0f, -1.0f, -1.0f}, {1.0f, 0.3f, -1.0f, -1.0f}, {1.0f, 1.0f, 0.0f, -1.0f},
        {1.0f, 1.0f, -1.0f, 0.5f},
    };
    MakeRabbits(3);
    world.activeRabbitCount = 2;
    for (const Case& c : cases) {
        Rabbit& a = Walker(0, 0.0f);
        Rabbit& b = Walker(1, 1.0f);
        a.growth = c.growthA;
        b.growth = c.growthB;
        a.breedCooldown = c.cooldownA;
        b.breedCooldown = c.cooldownB;
        const uint32_t before = RandomState();
        MeetNeighbours(a, world, kFrame);
        // The conditions are checked before the draw: a pair that can't breed must leave the
        // random sequence where it was.
        EXPECT_EQ(before, RandomState());
        EXPECT_EQ(c.cooldownA, a.breedCooldown);
        EXPECT_EQ(c.cooldownB, b.breedCooldown);
        EXPECT_EQ(kRabbitDormant, world.rabbits[2].state);
    }
}

// --- Births ------------------------------------------------------------------------------------------------------

TEST_F(BehaviourTest, ABirthTakesTheFirstSlotNotInPlayAndRecounts) {
    struct Case {
        int32_t states[5];
        int chosen;
        int32_t activeAfter;
    };
    const Case cases[] = {
        {{1, 2, -1, -1, -1}, 2, 3},
        {{1, 0, 2, -1, -1}, 1, 3},    // an appeared rabbit is not in play yet
        {{-2, 1, 1, 1, 1}, 0, 5},     // nor a waiting one
        {{1, 1, 2, 1, -2}, 4, 5},
        {{1, 1, -1, 1, -2}, 2, 4},    // the waiting rabbit at 4 is not counted
    };
    for (const Case& c : cases) {
        MakeRabbits(5);
        for (int j = 0; j < 5; ++j) world.rabbits[j].state = c.states[j];
        // Deliberately out of step with the states, so neither the search for a slot nor the new
        // count can lean on it. In the fourth row the free slot is 4, far beyond this count.
        world.activeRabbitCount = 1;
        EXPECT_TRUE(world.BirthRabbit(MakeVec3(2.0f, 0.0f, 3.0f)));
        EXPECT_EQ(kRabbitIdle, world.rabbits[c.chosen].state);
        EXPECT_TRUE(Vec3Equal(MakeVec3(2.0f, 0.0f, 3.0f), world.rabbits[c.chosen].bodyPoint));
        // The newborn is included in the recount. In the last row slot 2 is filled, slots 0 to 3
        // are then in play, and the count goes from 1 to 4.
        EXPECT_EQ(c.activeAfter, world.activeRabbitCount);
        for (int j = 0; j < 5; ++j) {
            if (j != c.chosen) EXPECT_EQ(c.states[j], world.rabbits[j].state);
        }
        ResetWorld();
    }
}

TEST_F(BehaviourTest, AFullWorldRecyclesOnlyAnUnseenRabbitAndOnlyOneTimeInThree) {
    MakeRabbits(4);
    const float xs[4] = {0.0f, -30.0f, 5.0f, -40.0f};  // 1 and 3 out of view
    int recycled = 0, failed = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        // A recycled rabbit was made idle and moved into view on an earlier seed, so all four are
        // put back before each try.
        for (int j = 0; j < 4; ++j) Walker(j, xs[j]);
        HideLeftOf20();
        world.activeRabbitCount = 4;
        SeedRandom(seed);
        const bool tryUnseen = Draws(seed).Next() % 3 == 1;
        const bool born = world.BirthRabbit(MakeVec3(1.0f, 0.0f, 1.0f));
        EXPECT_EQ(tryUnseen, born);
        if (born) {
            ++recycled;
            // Slots 1 and 3 are both unseen; the search takes the lower one, and the count stays
            // at 4 because the rabbit was in play already.
            EXPECT_EQ(kRabbitIdle, world.rabbits[1].state);
            EXPECT_TRUE(Vec3Equal(MakeVec3(1.0f, 0.0f, 1.0f), world.rabbits[1].position));
            EXPECT_EQ(kRabbitMoving, world.rabbits[3].state);
            EXPECT_EQ(4, world.activeRabbitCount);
        } else {
            ++failed;
            Draws one(seed);
            one.Next();
            EXPECT_EQ(one.state, RandomState()) << "a failed birth draws once and changes nothing";
            for (int j = 0; j < 4; ++j) EXPECT_EQ(kRabbitMoving, world.rabbits[j].state);
        }
        // Empties the pool so that the sparkles of one birth don't pile up over the 60 seeds.
        for (int i = 0; i < kParticleCount; ++i) world.particles[i].life = -1.0f;
    }
    EXPECT_GT(recycled, 10);
    EXPECT_GT(failed, 25);

    // With every rabbit in view no birth can happen at all.
    SetAllVisible();
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SeedRandom(seed);
        for (int j = 0; j < 4; ++j) Walker(j, xs[j]);
        // The unseen search may still be drawn on some of these seeds, but it finds nobody to
        // take.
        EXPECT_FALSE(world.BirthRabbit(MakeVec3(1.0f, 0.0f, 1.0f)));
    }
}

// --- One update --------------------------------------------------------------------------------------------------

TEST_F(BehaviourTest, ANewbornGrowsToFullSizeInFiftySixSeconds) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.state = kRabbitIdle;
    r.growth = 0.3f;
    int frames = 0;
    // The frame limit ends the loop if growth should stall, and the check below then fails on the
    // count.
    while (r.growth < 1.0f && frames < 10000) {
        UpdateRabbit(r, 1.0 / 60.0, world);
        ++frames;
    }
    // From 0.3 to 1 is 0.7, and at 0.0125 a second that takes 56 seconds, or 3360 frames. The
    // tolerance of 2 allows for float rounding in the running sum.
    EXPECT_NEAR(56.0 * 60.0, frames, 2.0);
    // Growth may pass 1 by less than one frame's step, and the next update brings it back to
    // exactly 1.
    EXPECT_LT(r.growth, 1.0f + 0.0125f / 60.0f);
    UpdateRabbit(r, 1.0 / 60.0, world);
    EXPECT_EQ(1.0f, r.growth);
    UpdateRabbit(r, 1.0 / 60.0, world);
    EXPECT_EQ(1.0f, r.growth);
}

TEST_F(BehaviourTest, SpeedTurnRateAndCooldownEaseWithTheFrameTime) {
    MakeRabbits(1);
    world.rabbitScale = 1.5f;
    Rabbit& r = world.rabbits[0];
    r.state = kRabbitDormant + 10;  // no state rules, only the easing
    r.gaitSpeed = 8.0f;
    r.growth = 0.5f;
    r.speed = 1.0f;
    r.turnRate = 0.75f;
    r.turnRateGoal = 2.0f;
    r.breedCooldown = 1.0f;
    UpdateRabbit(r, 0.1, world);
    // The goal is scale x gait speed x growth = 1.5 x 8 x 0.5 = 6, so a tenth of a second moves
    // the speed from 1 to 1.5. The growth used is the one from before this update; the grown value
    // would give a different float.
    EXPECT_FLOAT_EQ(1.0f + 0.1f * (1.5f * 8.0f * 0.5f - 1.0f), r.speed);
    EXPECT_FLOAT_EQ(0.75f + 0.1f * (2.0f - 0.75f), r.turnRate);
    EXPECT_FLOAT_EQ(0.9f, r.breedCooldown);
    EXPECT_FLOAT_EQ(0.5f + 0.1f * 0.0125f, r.growth);
}

TEST_F(BehaviourTest, TheFirstMovingUpdateDrawsATargetInTheMiddleOfTheGround) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        SeedRandom(seed);
        r.position = r.bodyPoint = MakeVec3(25.0f, 0.0f, 3.0f);
        r.state = kRabbitAppeared;
        UpdateRabbit(r, 1.0 / 60.0, world);  // appeared -> moving
        EXPECT_EQ(kRabbitMoving, r.state);
        EXPECT_TRUE(Vec3Equal(r.position, r.wanderTarget));

        // The replay starts from the current state, not from the seed, because entering the moving
        // state has already used a draw.
        Draws d(RandomState());
        UpdateRabbit(r, 1.0 / 60.0, world);
        // Draws of 0 to 299 give -13.5 to 13.41, so targets keep to the middle nine tenths of the
        // ground. Swapping the two lines would give x the draw meant for z.
        const double tz = ((d.Next() % 300) * 0.1 - 15.0) * 0.9;  // z first, no "+ 1"
        const double tx = ((d.Next() % 400) * 0.1 - 20.0) * 0.9;
        const bool idles = d.Next() % 6 == 0;
        EXPECT_NEAR(tx, r.wanderTarget.x, 1e-4);
        EXPECT_NEAR(tz, r.wanderTarget.z, 1e-4);
        EXPECT_EQ(idles ? kRabbitIdle : kRabbitMoving, r.state);
        // The fresh timer is exactly 10, so the time of the frame that set it isn't taken off it.
        EXPECT_EQ(10.0f, r.wanderTimer);
    }
}

TEST_F(BehaviourTest, ANewParentGoesIdleAtItsNextTarget) {
    MakeRabbits(1);
    Rabbit& r = Walker(0, 0.0f);
    PlayClip(r, 1, false);
    // The value breeding leaves on both parents. The target is still 100 away, so it is the timer
    // and not arrival that ends this walk.
    r.wanderTimer = -999.0f;
    UpdateRabbit(r, 1.0 / 60.0, world);
    EXPECT_EQ(kRabbitIdle, r.state);
    EXPECT_EQ(10.0f, r.wanderTimer);
}

TEST_F(BehaviourTest, TurnsOnlyWhileTheBodyIsRising) {
    MakeRabbits(1);
    struct Case {
        int clip;
        float animTime;
        bool turns;
    };
    // The long hop stops turning by frame 30, at 1000 ms, and the short one by frame 10, at 333.33
    // ms. 999.99994 is the float just below 1000 and must already count as past the limit.
    const Case cases[] = {
        {1, 900.0f, true}, {1, 999.99994f, false}, {1, 1200.0f, false},
        {0, 300.0f, true}, {0, 333.3333f, false}, {0, 500.0f, false},
    };
    for (const Case& c : cases) {
        Rabbit& r = Walker(0, 0.0f);
        PlayClip(r, c.clip, false);
        // Set after PlayClip, which puts the time at the clip's start and would undo it.
        r.animTime = c.animTime;
        r.wanderTarget = MakeVec3(10.0f, 0.0f, 0.0f);  // off to the side: yaw 90
        r.wanderTimer = 5.0f;
        r.angles.y = 0.0f;
        UpdateRabbit(r, 1.0 / 60.0, world);
        EXPECT_EQ(c.turns, r.angles.y != 0.0f) << c.clip << " at " << c.animTime;
    }
}

TEST_F(BehaviourTest, AtTheEndOfAHopTheOriginCatchesUpAndTheHopRestartsUnblended) {
    MakeRabbits(1);
    Rabbit& r = Walker(0, 0.0f);
    r.wanderTimer = 5.0f;
    PlayClip(r, 0, true);
    r.animTime = r.clipEnd;
    r.blending = false;
    r.poses[0].translation = MakeVec3(0.0f, 0.0f, 2.0f);  // the root has travelled 2 forward
    // The joint matrices have to match the new pose before the update, as the end of the hop takes
    // the root's travel from them.
    r.ComputeJointMatrices();
    r.angles.y = 90.0f;
    // Writing the angle doesn't change the matrix, so both are set by hand. Yaw 90 turns the
    // root's 2 along z into 2 along x.
    r.orientation = Mat4FromEuler(0.0f, 90.0f, 0.0f);
    UpdateRabbit(r, 1.0 / 60.0, world);
    EXPECT_NEAR(2.0, r.position.x, 1e-5);
    EXPECT_NEAR(0.0, r.position.z, 1e-5);
    EXPECT_EQ(0, r.clipIndex);
    EXPECT_FALSE(r.blending);
    EXPECT_LT(r.animTime, r.clipEnd);
}

TEST_F(BehaviourTest, IdleClipsRepeatChainOrEndTheSpell) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    int spellsEnded[kClipCount] = {};
    for (int clip : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        for (uint32_t seed = 1; seed <= 50; ++seed) {
            r.state = kRabbitIdle;
            PlayClip(r, clip, false);
            r.animTime = r.clipEnd;
            SeedRandom(seed);
            // With no time passing, only the rule for a finished clip can change anything: the
            // clip already stands at its end.
            UpdateRabbit(r, 0.0, world);

            Draws d(seed);
            const AnimationClip& row = kClips[clip];
            // The draw is made only for rows that repeat, so the short circuit matters to the
            // replay. A repeating clip plays again four times in five and otherwise falls through
            // to its chain or to the end of the spell.
            if (row.repeat && d.Next() % 5 != 0) {
                EXPECT_EQ(clip, r.clipIndex);
                EXPECT_EQ(kRabbitIdle, r.state);
                EXPECT_FALSE(r.blending);
            } else if (row.nextClip >= 0) {
                EXPECT_EQ(row.nextClip, r.clipIndex);
                EXPECT_EQ(kRabbitIdle, r.state);
                EXPECT_FALSE(r.blending) << "rows along a chain start unblended";
            } else {
                ++spellsEnded[clip];
                EXPECT_EQ(kRabbitMoving, r.state) << clip;
            }
        }
    }
    // These repeat and have no next clip, so about one seed in five, 10 of 50, ends the spell.
    for (int clip : {2, 9, 10, 12}) {
        EXPECT_GT(spellsEnded[clip], 3) << clip;
        EXPECT_LT(spellsEnded[clip], 20) << clip;
    }
    // Clips 11, 5 and 8 neither repeat nor lead on, so they end the spell on every seed, while the
    // four summed last have a next clip and end it on none.
    EXPECT_EQ(50, spellsEnded[11]);
    EXPECT_EQ(50, spellsEnded[5]);
    EXPECT_EQ(50, spellsEnded[8]);
    EXPECT_EQ(0, spellsEnded[3] + spellsEnded[4] + spellsEnded[6] + spellsEnded[7]);
}

TEST_F(BehaviourTest, APawStampsOnceWhenItComesDown) {
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.state = kRabbitIdle;
    r.clipIndex = 2;
    r.clipEnd = 1.0e9f;  // an idle clip that does not end during the test
    r.position = MakeVec3(4.0f, 0.0f, 6.0f);
    r.angles.y = 90.0f;
    r.orientation = Mat4FromEuler(0.0f, 90.0f, 0.0f);
    struct Step {
        // The height belongs to the joint before scaling. The rule compares height x growth with
        // growth x 0.125, and the paw is down only when strictly below: 0.5 x 0.2 = 0.1 is up
        // against 0.0625, and 0.5 x 0.1 = 0.05 is down.
        float growth, height;
        bool stamps;
        int32_t pawDown;
    };
    const Step steps[] = {
        {1.0f, 0.0f, false, 1},    // a fresh rabbit's paws count as down already
        {1.0f, 0.125f, false, 0},  // lifted: exactly growth x 0.125 is up
        {1.0f, 0.1f, true, 1},     // down: one print
        {1.0f, 0.0f, false, 1},    // still down
        {1.0f, 0.5f, false, 0},
        {1.0f, -0.2f, true, 1},
        {0.5f, 0.2f, false, 0},    // a half-grown paw at 0.1 is up (threshold 0.0625)
        {0.5f, 0.1f, true, 1},     // and at 0.05 down
    };
    int32_t prints = 0;
    for (const Step& s : steps) {
        r.growth = s.growth;
        r.poses[12].translation = MakeVec3(1.0f, s.height, 0.0f);
        // The other three paws are held high. They start as down, lift on the first step and don't
        // come down again, so every print belongs to joint 12.
        for (int j : {16, 25, 26}) r.poses[j].translation = MakeVec3(0.0f, 5.0f, 0.0f);
        // The slot the next print will use. Three prints don't fill the 16 slots, so a changed
        // index is enough to show a stamp.
        const int32_t writeBefore = world.footprintWrite;
        UpdateRabbit(r, 0.0, world);
        prints += s.stamps;
        EXPECT_EQ(s.stamps, world.footprintWrite != writeBefore) << s.growth << " " << s.height;
        EXPECT_EQ(s.pawDown, r.pawDown[0]);
        // The paw offset is in world orientation: joint x 1 under yaw 90 points along -z.
        EXPECT_NEAR(0.0, r.pawOffset[0].x, 1e-6);
        EXPECT_NEAR(-s.growth, r.pawOffset[0].z, 1e-6);
        if (s.stamps) {
            const Footprint& f = world.footprints[writeBefore];
            EXPECT_EQ(1.0f, f.life);
            // Corners 0 and 2 lie opposite each other, so their midpoint is the centre of the
            // print, which must be the rabbit's place plus its paw offset: z is 5 at full growth
            // and 5.5 at half.
            const float cx = (f.corners[0].x + f.corners[2].x) * 0.5f;
            const float cz = (f.corners[0].z + f.corners[2].z) * 0.5f;
            EXPECT_NEAR(4.0, cx, 1e-5);
            EXPECT_NEAR(6.0 - s.growth, cz, 1e-5);
        }
    }
    EXPECT_EQ(3, prints);
    EXPECT_EQ(0, r.pawDown[1] + r.pawDown[2] + r.pawDown[3]);
}

TEST_F(BehaviourTest, AModelWithoutThePawJointsStampsNothingAndReadsNoPose) {
    RabbitMesh small;
    small.fps = 30.0f;
    small.joints = new SkeletonJoint[3];
    small.jointCount = 3;
    MakeRabbits(1);
    Rabbit& r = world.rabbits[0];
    r.mesh = &small;
    // The pose array from MakeRabbits has 27 entries. It is swapped for one of 3 and the count
    // lowered with it, so the rabbit agrees with the small mesh.
    delete[] r.poses;
    r.poses = new JointPose[3];
    r.jointCount = 3;
    // A fresh paw counts as down and couldn't stamp at once. Marked as lifted, it would leave a
    // print as soon as a low pose was read for it.
    r.pawDown[0] = 0;
    EnterState(r, kRabbitMoving);
    for (int frame = 0; frame < 100; ++frame) UpdateRabbit(r, 1.0 / 60.0, world);
    EXPECT_EQ(0, world.footprintWrite);
    EXPECT_TRUE(RabbitFinite(r));
    // The rabbit points at the local mesh, so it is taken down before that mesh is released and
    // goes out of scope.
    r.Destroy();
    small.Release();
}

// Frames of several seconds each, frame after frame (a host that has all but stalled), must not drive the eased
// values into a swing that ends in infinities and NaN.
TEST_F(BehaviourTest, LongFramesKeepEveryRabbitANumber) {
    MakeRabbits(3);
    world.activeRabbitCount = 3;
    for (int j = 0; j < 3; ++j) {
        Walker(j, j * 3.0f);
        EnterState(world.rabbits[j], kRabbitMoving);
    }
    for (int frame = 0; frame < 2000; ++frame) {
        // An ease at rate 1 with a step of 3 would multiply the distance to its goal by 1 - 3 = -2
        // each frame, passing the range of a float after some 130 frames. 2000 frames leave ample
        // room for that to show.
        for (int j = 0; j < 3; ++j) UpdateRabbit(world.rabbits[j], 3.0, world);
    }
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(RabbitFinite(world.rabbits[j])) << j;
}

// --- The world's update pass over hand-built rabbits -------------------------------------------------------------

TEST_F(BehaviourTest, WaitingRabbitsEnterOneTimeInFourPerFrame) {
    MakeRabbits(400);
    for (int j = 0; j < 400; ++j) world.rabbits[j].state = kRabbitWaiting;
    const uint32_t seed = RandomState();
    world.Update(1.0 / 60.0);

    Draws d(seed);
    int expected = 0;
    for (int j = 0; j < 400; ++j) {
        const bool enters = d.Next() % 4 == 0;
        if (enters) {
            // A rabbit that enters makes its four draws at once, before the next slot draws, so
            // every later rabbit's chance depends on those before it. The final state matches only
            // if this order holds.
            for (int k = 0; k < 4; ++k) d.Next();  // Appear's draws
        }
        expected += enters;
        EXPECT_EQ(enters ? kRabbitAppeared : kRabbitWaiting, world.rabbits[j].state) << j;
    }
    EXPECT_EQ(d.state, RandomState());
    EXPECT_GT(expected, 70);
    EXPECT_LT(expected, 130);

    // The next frame moves every newcomer on to its first hop.
    world.Update(1.0 / 60.0);
    for (int j = 0; j < 400; ++j) {
        // Rabbits that were still waiting may enter during this second frame, so the states
        // waiting and appeared are both passed over.
        if (world.rabbits[j].state != kRabbitWaiting && world.rabbits[j].state != kRabbitAppeared) {
            EXPECT_TRUE(world.rabbits[j].state == kRabbitMoving || world.rabbits[j].state == kRabbitIdle);
        }
    }
}

TEST_F(BehaviourTest, DormantRabbitsAreNeitherUpdatedNorCounted) {
    MakeRabbits(3);
    world.rabbits[1].growth = 0.3f;
    const uint32_t seed = RandomState();
    // A whole second would add 0.0125 to the growth of a rabbit that was updated, and a waiting
    // one would have used a draw; a dormant one does neither.
    world.Update(1.0);
    EXPECT_EQ(seed, RandomState());
    EXPECT_EQ(0.3f, world.rabbits[1].growth);
}

}  // namespace
}  // namespace qv
