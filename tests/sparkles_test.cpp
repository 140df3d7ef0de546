// The sparkle pool on hand-built worlds: the random draws of a launch, the flight with its bounces, the run-down
// of life, filling the pool, and the drawing: facing the camera, added over everything, and the OpenGL state left
// behind (or not touched at all when nothing shines).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/random.h"
#include "math/vec.h"
#include "tests/gl_context.h"
#include "tests/gl_probe.h"
#include "tests/random_draws.h"
#include "world/world.h"

namespace qv {
namespace {

// The window is square, which matches the aspect ratio of 1 in View, and its centre lies at (32,
// 32).
constexpr int kSide = 64;              // window pixels
constexpr double kFrame = 1.0 / 60.0;  // seconds

// A particle as a mode-1 launch at p must leave it, worked out from the launch's eight draws d.
Particle ExpectedLaunch(const Vec3& p, const std::vector<int>& d) {
    Particle e;
    e.position = p;
    // The first draw gives z and the second x, each from -2.0 to 1.9 in steps of 0.1. Sums are
    // done in double and narrowed once, because the results are compared for exact equality.
    const float vz = static_cast<float>((d[0] % 40 - 20) * 0.1);
    const float vx = static_cast<float>((d[1] % 40 - 20) * 0.1);
    const double length = std::sqrt(double(vx) * vx + double(vz) * vz);
    // The direction is scaled to length 1. Draws leaving remainders 25 and 20 give z 0.5 and x 0,
    // hence a velocity of 1 along z; if both leave 20 the length is 0 and the division is skipped.
    e.velocity.x = length != 0.0 ? static_cast<float>(vx / length) : vx;
    e.velocity.z = length != 0.0 ? static_cast<float>(vz / length) : vz;
    e.velocity.y = static_cast<float>((d[2] % 40) * 0.1 + 0.2);
    e.life = static_cast<float>((d[3] % 50) * 0.1 + 2.0);
    e.size = static_cast<float>((d[4] % 50) * 0.01 + 0.2);
    e.colour[2] = static_cast<float>((d[5] % 100) * 0.01);  // the first colour draw is blue
    e.colour[1] = static_cast<float>((d[6] % 100) * 0.01);
    e.colour[0] = static_cast<float>((d[7] % 100) * 0.01);  // the last is red
    return e;
}

// Floats are compared for exact equality, so an expected value has to be rounded at the same steps
// as the one it is checked against.
void ExpectSameParticle(const Particle& e, const Particle& p) {
    EXPECT_TRUE(Vec3Equal(e.position, p.position));
    EXPECT_EQ(e.velocity.x, p.velocity.x);
    EXPECT_EQ(e.velocity.y, p.velocity.y);
    EXPECT_EQ(e.velocity.z, p.velocity.z);
    EXPECT_EQ(e.life, p.life);
    EXPECT_EQ(e.size, p.size);
    EXPECT_EQ(e.colour[0], p.colour[0]);
    EXPECT_EQ(e.colour[1], p.colour[1]);
    EXPECT_EQ(e.colour[2], p.colour[2]);
}

// The first seed from which a launch's two direction draws both come out 20: no horizontal motion.
uint32_t SeedWithNoHorizontalMotion() {
    // Tries seeds upwards from 0 with no upper limit, so it ends only because such a seed exists.
    // The generator is left two draws past the seed found, and a caller has to seed again.
    for (uint32_t seed = 0;; ++seed) {
        SeedRandom(seed);
        // The declarators are evaluated from left to right, so a is the first draw and b the
        // second. A remainder of 20 becomes a speed of 0 after the subtraction of 20.
        const int a = Random() % 40, b = Random() % 40;
        if (a == 20 && b == 20) return seed;
    }
}

TEST(SparkleLaunch, MakesItsEightDrawsInOrderAndKeepsEveryValueInRange) {
    const uint32_t still = SeedWithNoHorizontalMotion();
    const uint32_t seeds[] = {1u, 2u, 12345u, 0x7fffffffu, 0xdeadbeefu, still};
    const Vec3 places[] = {MakeVec3(0, 0, 0), MakeVec3(3.5f, 0, -7.25f), MakeVec3(-1, 0.5f, 2)};
    for (uint32_t seed : seeds) {
        for (const Vec3& at : places) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " at " << at.x << ", " << at.y << ", " << at.z);
            SeedRandom(seed);
            // The expected draws and the state after them are both taken from the same seed,
            // before anything is launched.
            const std::vector<int> d = Upcoming(8);
            const uint32_t after = StateAfter(8);
            Particle p;
            p.Construct();
            // Construct makes draws of its own, so the seed is set again right before the launch.
            // Without this the launch would see other draws than those in d.
            SeedRandom(seed);
            p.Launch(at, 1);
            ExpectSameParticle(ExpectedLaunch(at, d), p);
            EXPECT_EQ(after, RandomState()) << "a launch makes exactly eight draws";
            if (seed == still) {
                EXPECT_EQ(0.0f, p.velocity.x);
                EXPECT_EQ(0.0f, p.velocity.z);
            }
        }
    }

    // Over many launches: a unit horizontal speed (or none), and every value within its stated range.
    SeedRandom(99);
    // One record is launched again and again without a reset, so each launch has to overwrite
    // whatever the last one left.
    Particle p;
    for (int i = 0; i < 20000; ++i) {
        p.Launch(Vec3(), 1);
        const double horizontal = std::sqrt(double(p.velocity.x) * p.velocity.x + double(p.velocity.z) * p.velocity.z);
        if (horizontal != 0.0) ASSERT_NEAR(1.0, horizontal, 1e-6);
        ASSERT_GE(p.velocity.y, 0.2f);
        // The limits come from the largest remainders: 39 x 0.1 + 0.2 = 4.1 here, 49 x 0.1 + 2.0 =
        // 6.9 for life and 49 x 0.01 + 0.2 = 0.69 for size.
        ASSERT_LE(p.velocity.y, 4.1f);
        ASSERT_GE(p.life, 2.0f);
        ASSERT_LE(p.life, 6.9f);
        ASSERT_GE(p.size, 0.2f);
        ASSERT_LE(p.size, 0.69f);
        for (float c : p.colour) {
            ASSERT_GE(c, 0.0f);
            ASSERT_LE(c, 0.99f);
        }
    }
}

// Mode 0 skips the three velocity draws, so the order is life, size, blue, green, red. Construct
// has to use up the same five draws, although it then sets the life to -1.
TEST(SparkleLaunch, AStillLaunchAndConstructionMakeFiveDrawsAndConstructionFreesTheRecord) {
    for (uint32_t seed : {5u, 777u, 0xfffffffeu}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SeedRandom(seed);
        const std::vector<int> d = Upcoming(5);
        const uint32_t after = StateAfter(5);

        Particle launched;
        // Starts from a velocity other than zero, so the test shows that a still launch clears it.
        launched.velocity.Set(1, 2, 3);
        launched.Launch(MakeVec3(4, 5, 6), 0);
        EXPECT_EQ(after, RandomState());
        EXPECT_TRUE(Vec3Equal(MakeVec3(4, 5, 6), launched.position));
        EXPECT_TRUE(Vec3Equal(Vec3(), launched.velocity));
        EXPECT_EQ(static_cast<float>((d[0] % 50) * 0.1 + 2.0), launched.life);
        EXPECT_EQ(static_cast<float>((d[1] % 50) * 0.01 + 0.2), launched.size);
        EXPECT_EQ(static_cast<float>((d[4] % 100) * 0.01), launched.colour[0]);
        EXPECT_EQ(static_cast<float>((d[3] % 100) * 0.01), launched.colour[1]);
        EXPECT_EQ(static_cast<float>((d[2] % 100) * 0.01), launched.colour[2]);

        SeedRandom(seed);
        Particle made;
        made.position.Set(9, 9, 9);
        made.Construct();
        EXPECT_EQ(after, RandomState());
        EXPECT_EQ(-1.0f, made.life);
        EXPECT_TRUE(Vec3Equal(Vec3(), made.position));
        EXPECT_TRUE(Vec3Equal(Vec3(), made.velocity));
        // Size is the second draw, so equal sizes from the same seed mean that construction also
        // spends one draw ahead of it, though the life it ends with is fixed.
        EXPECT_EQ(launched.size, made.size);
    }
}

// Steps a sparkle frame by frame through three bounces, noting when each comes and at what speed
// it leaves the ground, then compares the flights with the formulas for constant gravity of 4
// units per second squared.
TEST(SparkleFlight, FallsBackAndBouncesFromTheGroundWithItsUpwardSpeedReversedExactly) {
    struct Case {
        float upward;  // starting vertical speed, units per second
        double frame;  // seconds
    };
    const Case cases[] = {{0.2f, kFrame}, {2.0f, kFrame}, {4.1f, kFrame}, {3.3f, 1.0 / 200.0}, {1.7f, 1.0 / 24.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "upward " << c.upward << ", frame " << c.frame);
        Particle p;
        p.position.Set(1.0f, 0.0f, 2.0f);
        p.velocity.Set(0.6f, c.upward, 0.8f);
        // Life falls by 2 per second, so 1000 lasts about 500 seconds, while three flights at the
        // fastest start take little more than 6.
        p.life = 1000.0f;  // lives through the whole test
        std::vector<double> bounces;   // seconds from the launch
        std::vector<float> speeds{c.upward};  // upward speed at the start of each flight
        double highest = 0.0;
        int frames = 0;
        // The frame limit ends the loop if the bounces never come, and the count check after it
        // then fails.
        while (bounces.size() < 3 && frames < 100000) {
            const float before = p.velocity.y;
            p.Update(c.frame);
            ++frames;
            ASSERT_GE(p.position.y, 0.0f);
            // The speed a frame without a bounce would leave, with the same rounding from double
            // to float. Any other value after the update is therefore taken as a bounce.
            const float fallen = static_cast<float>(before - 4.0 * c.frame);
            if (p.velocity.y != fallen) {
                // The bounce: back on the ground, the speed it hit with, upwards.
                EXPECT_EQ(0.0f, p.position.y);
                EXPECT_EQ(-fallen, p.velocity.y);
                EXPECT_LT(fallen, 0.0f);
                // The time is worked out from the frame count, so rounding errors do not add up as
                // they would in a running sum.
                bounces.push_back(frames * c.frame);
                speeds.push_back(p.velocity.y);
            }
            // Only the first flight counts here, since its starting speed is the one the expected
            // height is worked out from.
            if (bounces.empty()) highest = std::fmax(highest, p.position.y);
        }
        ASSERT_EQ(3u, bounces.size());
        // Each flight lasts about vy / 2 seconds for the upward speed vy it starts with; a bounce keeps the speed
        // the sparkle hit the ground with, so the flights stay close to the first.
        double start = 0.0;
        for (size_t b = 0; b < bounces.size(); ++b) {
            // Going up takes vy / 4 seconds and coming down as long again: a start at 2.0 lasts
            // about 1 second. Two frames of slack cover the fixed steps.
            EXPECT_NEAR(speeds[b] / 2.0, bounces[b] - start, 2.0 * c.frame) << "flight " << b;
            // speeds holds the launch speed first, so entry b + 1 belongs to bounce b. One frame
            // of gravity may be gained or lost at each bounce, so the slack grows: about 0.07,
            // 0.13 and 0.2 at 60 frames a second.
            EXPECT_NEAR(c.upward, speeds[b + 1], 4.0 * c.frame * (b + 1)) << "bounce " << b;
            start = bounces[b];
        }
        // The peak is the speed squared over twice the gravity: 2.0 gives 4 / 8 = 0.5.
        EXPECT_NEAR(c.upward * c.upward / 8.0, highest, c.upward * c.frame + 1e-4);
        // Sideways it keeps its speed.
        EXPECT_NEAR(1.0 + 0.6 * frames * c.frame, p.position.x, 1e-3);
        EXPECT_NEAR(2.0 + 0.8 * frames * c.frame, p.position.z, 1e-3);
    }
}

// An update moves a record whose life is 0 or more and then takes off twice the frame time. Below
// 0 neither position nor life changes.
TEST(SparkleFlight, LifeRunsDownTwiceAsFastAsTimeAndARecordAtExactlyZeroMovesOnceMore) {
    struct Case {
        const char* name;
        float life;
        double frame;
        int moves;        // updates that move it before it stays put
        float finalLife;
    };
    // A life of 0.5 with frames of 0.25 loses 0.5 each time: it moves at 0.5 and at 0 and stops at
    // -0.5, two moves. A life of 4.0 reaches 0 after eight updates and moves a ninth time.
    const Case cases[] = {
        {"exactly 0", 0.0f, 0.1, 1, static_cast<float>(0.0 - 0.2)},
        {"free", -1.0f, 0.1, 0, -1.0f},
        {"just below 0", -0.001f, 0.1, 0, -0.001f},
        {"runs down to exactly 0", 0.5f, 0.25, 2, -0.5f},
        {"four seconds of life last two", 4.0f, 0.25, 9, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Particle p;
        p.position.Set(0.0f, 5.0f, 0.0f);
        // The steady sideways speed makes x change on each update that moves the record, so x
        // alone tells a move from a standstill.
        p.velocity.Set(1.0f, 0.0f, 0.0f);
        p.life = c.life;
        int moves = 0;
        // Far more updates than the longest case needs, so the final life is also shown to stay
        // where it stopped.
        for (int i = 0; i < 100; ++i) {
            const float x = p.position.x;
            p.Update(c.frame);
            moves += p.position.x != x;
        }
        EXPECT_EQ(c.moves, moves);
        EXPECT_EQ(c.finalLife, p.life);
    }
}

// Gives each test a GL context, a pool of free records, a glow picture and the state of a normal
// frame. If the context cannot be created, the fatal check in SetUp keeps the test body from
// running.
class SparkleTest : public ::testing::Test {
protected:
    GlContext gl;  // declared first: the world's release still needs the context
    WorldState world;

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kSide, kSide));
        world.particles = new Particle[kParticleCount];
        // Construction sets a record's life to -1, which marks it as free. It also uses up random
        // draws, so a test that depends on the sequence seeds afterwards.
        for (int i = 0; i < kParticleCount; ++i) world.particles[i].Construct();
        // A plain white picture, so the colours the tests expect come from the particles alone.
        world.glowTexture = MakeFlatTexture(255, 255, 255);
        FrameState();
    }

    // The state the frame driver leaves for the sparkles.
    static void FrameState() {
        SetFrameDrawState();
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }

    // The projection of the frame driver and the camera's view of the world.
    void View(const Vec3& eye, const Vec3& lookAt, const Vec3& up) {
        // The world's camera and the GL matrices are set from the same three vectors. If they
        // differed, a square turned towards the camera would not face the view it is drawn in.
        world.camera.eye = eye;
        world.camera.lookAt = lookAt;
        world.camera.up = up;
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, 1.0, 0.5, 150.0);
        // The modelview matrix stays the current one for the drawing that follows.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye.x, eye.y, eye.z, lookAt.x, lookAt.y, lookAt.z, up.x, up.y, up.z);
    }

    int LiveCount() const {
        int live = 0;
        // A life of exactly 0 does not count as live here, although Update still moves such a
        // record once more.
        for (int i = 0; i < kParticleCount; ++i) live += world.particles[i].life > 0.0f;
        return live;
    }
};

TEST_F(SparkleTest, EmittingLaunchesIntoFreeRecordsInIndexOrderUntilTheCountOrThePoolRunsOut) {
    struct Case {
        const char* name;
        int freeEvery;   // records i with i % freeEvery == 0 are free, the rest alive; 0: the last 40 are free
        float freeLife;  // what a free record holds
        int32_t count;
        int32_t mode;
        int launched;
    };
    // The expected 40 and 4 fit a pool of 1000 records: 0, 25 up to 975 in the first layout, and
    // 0, 250, 500 and 750 in the second. Asking for 10 of the 40 takes the first ten, 0 to 225.
    const Case cases[] = {
        {"a free pool", 1, -1.0f, 150, 1, 150},
        {"40 free at the end, 150 asked", 0, -1.0f, 150, 1, 40},
        {"scattered free records, fewer asked", 25, -1.0f, 10, 1, 10},
        {"scattered free records, more asked", 25, -1.0f, 199, 1, 40},
        {"records at exactly 0 are free", 250, 0.0f, 100, 1, 4},
        {"records a little below 0 are free", 250, -0.25f, 100, 1, 4},
        {"still launches", 1, -1.0f, 3, 0, 3},
        {"nothing asked", 1, -1.0f, 0, 1, 0},
        {"a negative count", 1, -1.0f, -5, 1, 0},
    };
    const Vec3 at = MakeVec3(2.0f, 0.0f, -3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> free(kParticleCount);
        for (int i = 0; i < kParticleCount; ++i) {
            free[i] = c.freeEvery ? i % c.freeEvery == 0 : i >= kParticleCount - 40;
            Particle& p = world.particles[i];
            // Each record carries its own index in z, so a record changed by mistake can be told
            // from an untouched one.
            p.position.Set(-9.0f, 1.0f, float(i));
            p.life = free[i] ? c.freeLife : 3.0f;
        }
        SeedRandom(4242);
        const int drawsEach = c.mode == 1 ? 8 : 5;
        // Only launches that happen may draw. With 40 free records and 150 asked for, that is 40 x
        // 8 = 320 draws, and three still launches make 15.
        const uint32_t after = StateAfter(drawsEach * c.launched);

        world.EmitSparkles(at, c.count, c.mode);

        EXPECT_EQ(after, RandomState());
        int launched = 0;
        for (int i = 0; i < kParticleCount; ++i) {
            const Particle& p = world.particles[i];
            const bool wasLaunched = free[i] && launched < c.launched && Vec3Equal(at, p.position);
            // The free records met first have to be the launched ones. Once the expected number is
            // reached, later free records must still hold the life they were given.
            if (free[i] && launched < c.launched) {
                ASSERT_TRUE(wasLaunched) << "record " << i << " should have been launched";
                EXPECT_GE(p.life, 2.0f);
                if (c.mode == 1) EXPECT_GT(p.velocity.y, 0.0f);
                if (c.mode == 0) EXPECT_EQ(0.0f, p.velocity.y);
                ++launched;
            } else {
                ASSERT_EQ(free[i] ? c.freeLife : 3.0f, p.life) << "record " << i << " should be untouched";
                ASSERT_EQ(float(i), p.position.z) << "record " << i << " should be untouched";
            }
        }
        // Catches a case whose layout has fewer free records than it expects launches, which the
        // loop alone would let pass.
        EXPECT_EQ(c.launched, launched);
    }
}

TEST_F(SparkleTest, AWorldWithoutAPoolNeitherEmitsNorDraws) {
    delete[] world.particles;
    // The pointer is cleared as soon as the array is deleted, so the calls below see a world
    // without a pool and nothing frees the array twice.
    world.particles = nullptr;
    SeedRandom(7);
    world.EmitSparkles(Vec3(), 150, 1);
    // Right after seeding the state equals the seed, so a 7 here means that not one number was
    // drawn.
    EXPECT_EQ(7u, RandomState());
    const GlStateSnapshot before = GlStateSnapshot::Take();
    world.UpdateAndDrawSparkles(kFrame);
    EXPECT_TRUE(before == GlStateSnapshot::Take());
}

TEST_F(SparkleTest, WithNothingShiningNoDrawingStateIsTouched) {
    struct Case {
        const char* name;
        float life;  // of records 0 .. 9; the rest stay free
    };
    // A frame takes 2 / 60, about 0.033, off the life. The last case goes from 0.01 to about
    // -0.023 in the update, so it is already out when the drawing decides whether anything shines.
    const Case cases[] = {
        {"a free pool", -1.0f},
        {"records at exactly 0, moved once more", 0.0f},
        {"the last sparkles run out in this very frame", 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 10; ++i) {
            world.particles[i].Launch(MakeVec3(0, 1, 0), 1);
            // The launch gives the record a position and a velocity, and its life is then replaced
            // by the one under test.
            world.particles[i].life = c.life;
        }
        // An unusual state, so that any change shows.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
        glBindTexture(GL_TEXTURE_2D, 0);
        const GlStateSnapshot before = GlStateSnapshot::Take();
        const std::vector<FeedbackPolygon> drawn = CaptureFeedback([&] { world.UpdateAndDrawSparkles(kFrame); });
        EXPECT_TRUE(drawn.empty());
        EXPECT_TRUE(before == GlStateSnapshot::Take());
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        EXPECT_EQ(0, LiveCount());
        // Puts the normal frame state back, because the unusual one was left as it was found.
        FrameState();
    }
}

// The drawing leaves a fixed state behind instead of restoring what it found. Both cases therefore
// expect the same blending, lighting, depth test and colour, whichever they began with.
TEST_F(SparkleTest, AfterAFrameWithLiveSparklesTheUsualStateIsBackWhateverWasFound) {
    struct Case {
        const char* name;
        bool blend, lighting, depthTest;
        GLenum src, dst;
        float colour[4];
    };
    const Case cases[] = {
        {"the frame's own state", false, true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, {1, 1, 1, 1}},
        {"an unusual state", true, false, false, GL_ONE, GL_ZERO, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A launched life is at least 2, so one frame cannot use it up and the drawing is sure to
        // take place.
        world.particles[17].Launch(Vec3(), 1);
        View(MakeVec3(0, 40, 0), Vec3(), MakeVec3(0, 0, -1));
        c.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        c.lighting ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        c.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glBlendFunc(c.src, c.dst);
        glColor4fv(c.colour);
        const GlStateSnapshot before = GlStateSnapshot::Take();

        world.UpdateAndDrawSparkles(kFrame);

        const GlStateSnapshot after = GlStateSnapshot::Take();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        EXPECT_FALSE(after.blend);
        EXPECT_TRUE(after.lighting);
        EXPECT_TRUE(after.depthTest);
        EXPECT_EQ(GLint(GL_SRC_ALPHA), after.blendSrc);
        EXPECT_EQ(GLint(GL_ONE_MINUS_SRC_ALPHA), after.blendDst);
        EXPECT_EQ(1.0f, after.colour[0]);
        EXPECT_EQ(1.0f, after.colour[1]);
        EXPECT_EQ(1.0f, after.colour[2]);
        EXPECT_EQ(1.0f, after.colour[3]);
        EXPECT_EQ(GLint(world.glowTexture), after.boundTexture);
        // These three are compared with the snapshot from before the call, as they have to come
        // back as found and not at a fixed value.
        EXPECT_EQ(before.cullFace, after.cullFace);
        EXPECT_EQ(before.depthMask, after.depthMask);
        EXPECT_EQ(before.texture2d, after.texture2d);
        FrameState();
    }
}

// Captures the drawn polygons through GL feedback and checks them in window pixels: winding,
// shape, colour, and the texture coordinate at each corner.
TEST_F(SparkleTest, ASparkleIsASquareFacingTheCameraWithItsColourAndTheGlowPicture) {
    struct Case {
        const char* name;
        Vec3 eye, lookAt, up;
    };
    const Case cases[] = {
        {"the plan view", MakeVec3(0, 40, 0), MakeVec3(0, 0, 0), MakeVec3(0, 0, -1)},
        {"a tilted circle", MakeVec3(0, 20, 34.64f), MakeVec3(0, 0, 0), MakeVec3(0, 1, 0)},
        {"level with the ground", MakeVec3(10, 1, 0), MakeVec3(0, 1, 0), MakeVec3(0, 1, 0)},
        {"following a rabbit", MakeVec3(-6, 9, -7), MakeVec3(2, 1, 3), MakeVec3(0, 1, 0)},
        {"from straight below", MakeVec3(0, -30, 0), MakeVec3(0, 0, 0), MakeVec3(0, 0, 1)},
    };
    // Texture coordinates by corner: (-1, -1), (-1, 1), (1, 1), (1, -1) along (right, up) of the billboard.
    const float cornerX[4] = {-1, -1, 1, 1}, cornerY[4] = {-1, 1, 1, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Particle& p = world.particles[500];
        // The sparkle sits at the point the camera looks at, so it is projected onto the centre of
        // the window.
        p.position = c.lookAt;
        p.velocity = Vec3();
        p.life = 1.0f;
        p.size = 0.5f;
        // The three channels differ, so a swapped pair would show.
        p.colour[0] = 0.25f;
        p.colour[1] = 0.5f;
        p.colour[2] = 0.75f;
        View(c.eye, c.lookAt, c.up);
        // A frame of zero length changes neither position nor life, so the values set above are
        // the ones drawn.
        const std::vector<FeedbackPolygon> polygons = CaptureFeedback([&] { world.UpdateAndDrawSparkles(0.0); });

        // Back faces are culled, so whatever comes back faces the camera.
        ASSERT_FALSE(polygons.empty()) << "the sparkle was culled: it faces away";
        double area = 0.0;
        for (const FeedbackPolygon& poly : polygons) {
            EXPECT_GT(SignedWindowArea(poly), 0.0);
            // The square may come back whole or cut into several polygons. Adding up the areas
            // gives the same total either way.
            area += SignedWindowArea(poly);
        }
        // Square to the line of sight: its corners lie on a circle about the window's centre, where the
        // sparkle is; a square of that circle's size has the area drawn.
        double model[16], projection[16];
        GLint viewport[4];
        // The matrices are read back from GL, so the corners worked out below go through the same
        // projection as the drawn ones.
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        const Mat4 billboard = Mat4Billboard(c.lookAt, c.eye);
        double radius = -1.0;
        for (const FeedbackPolygon& poly : polygons) {
            for (const FeedbackVertex& v : poly.vertices) {
                const double r = std::hypot(v.x - kSide / 2.0, v.y - kSide / 2.0);
                // The first vertex sets the radius, with -1 standing for none yet, and the others
                // have to match it within 1 percent.
                if (radius < 0.0) radius = r;
                EXPECT_NEAR(radius, r, 0.01 * radius);
                EXPECT_NEAR(0.25, v.rgba[0], 1e-6);
                EXPECT_NEAR(0.5, v.rgba[1], 1e-6);
                EXPECT_NEAR(0.75, v.rgba[2], 1e-6);
                EXPECT_NEAR(0.8, v.rgba[3], 1e-6);  // life x 0.8
                // Which corner is this, and does it carry that corner's texture coordinate?
                int corner = -1;
                for (int k = 0; k < 4; ++k) {
                    // Each corner is turned by the billboard matrix and scaled by the size of 0.5,
                    // so size is half the side of the square. The corner that lands within 0.01
                    // pixel of the vertex is the one it stands for.
                    const Vec3 offset = Mat4RotateVector(billboard, MakeVec3(cornerX[k], cornerY[k], 0.0f));
                    double wx, wy, wz;
                    gluProject(p.position.x + offset.x * 0.5, p.position.y + offset.y * 0.5,
                               p.position.z + offset.z * 0.5, model, projection, viewport, &wx, &wy, &wz);
                    if (std::hypot(wx - v.x, wy - v.y) < 0.01) corner = k;
                }
                // No match leaves corner at -1. The test has to stop here, before that value is
                // used as an index.
                ASSERT_GE(corner, 0);
                EXPECT_EQ(cornerX[corner] > 0 ? 1.0f : 0.0f, v.tex[0]) << "corner " << corner;
                EXPECT_EQ(cornerY[corner] > 0 ? 1.0f : 0.0f, v.tex[1]) << "corner " << corner;
            }
        }
        // A square whose corners lie at radius r has a diagonal of 2r and so an area of 2r x r: a
        // radius of 3 pixels gives 18.
        EXPECT_NEAR(2.0 * radius * radius, area, 0.02 * area);
        p.life = -1.0f;
    }
}

TEST_F(SparkleTest, SparklesAddTheirLightOverNearerGeometry) {
    struct Case {
        float life;
        int red;  // over the grey (64) of a nearer quad: 64 + 0.5 x 255 x min(1, life x 0.8)
    };
    // A life of 2.0 gives 1.6, which is cut to 1, and 1.25 gives just 1, so both add 127.5 to 64.
    // A life of 0.625 gives 0.5 and adds about 64, which makes 128.
    const Case cases[] = {{2.0f, 191}, {1.25f, 191}, {0.625f, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "life " << c.life);
        View(MakeVec3(0, 40, 0), Vec3(), MakeVec3(0, 0, -1));
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // A quad well above the sparkle, nearer the eye, writing depth.
        glDisable(GL_LIGHTING);
        // Without light and texture the quad gets its plain colour: 0.25 x 255 is about 64.
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
        glBegin(GL_QUADS);
        // Seen from above, the corners run anticlockwise, so the quad faces the eye and is not
        // culled. It is 30 units from the eye and the sparkle 40, so an ordinary depth test would
        // hide the sparkle.
        glVertex3f(-5, 10, 5);
        glVertex3f(5, 10, 5);
        glVertex3f(5, 10, -5);
        glVertex3f(-5, 10, -5);
        glEnd();
        FrameState();

        Particle& p = world.particles[3];
        p.position = Vec3();
        p.velocity = Vec3();
        p.life = c.life;
        p.size = 1.0f;
        p.colour[0] = 0.5f;
        p.colour[1] = 0.0f;
        p.colour[2] = 0.0f;
        world.UpdateAndDrawSparkles(0.0);
        const uint8_t* centre = gl.Pixel(kSide / 2, kSide / 2);
        EXPECT_NEAR(c.red, centre[0], 2);
        // The sparkle is pure red, so green and blue have to keep the grey of the quad. Ordinary
        // blending would darken them.
        EXPECT_NEAR(64, centre[1], 1);
        EXPECT_NEAR(64, centre[2], 1);
        p.life = -1.0f;
    }
}

// Runs whole bursts through the real frame step, updating and drawing until no sparkle is left,
// and checks the height of the live ones after each frame.
TEST_F(SparkleTest, ABirthsBurstStaysAboveTheGroundAndDiesOutWithinThreeAndAHalfSeconds) {
    for (uint32_t seed : {1u, 31337u, 0xabcdefu}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SeedRandom(seed);
        // Gives 100 to 199 sparkles. The pool is entirely free at this point, also for later
        // seeds, because the loop below runs until the last burst has died out.
        const int count = 100 + Random() % 100;
        world.EmitSparkles(MakeVec3(1.0f, 0.0f, 1.0f), count, 1);
        EXPECT_EQ(count, LiveCount());
        View(MakeVec3(0, 40, 0), Vec3(), MakeVec3(0, 0, -1));
        double seconds = 0.0;
        // The limit of 10 seconds keeps a burst that never dies from hanging the test; the upper
        // bound below then fails.
        while (LiveCount() > 0 && seconds < 10.0) {
            world.UpdateAndDrawSparkles(kFrame);
            seconds += kFrame;
            for (int i = 0; i < kParticleCount; ++i) {
                if (world.particles[i].life > 0.0f) ASSERT_GE(world.particles[i].position.y, 0.0f);
            }
        }
        // The shortest life, 2.0, lasts 1 second and the longest, 6.9, lasts 3.45. One frame of
        // slack on either side allows for the fixed steps.
        EXPECT_GE(seconds, 1.0 - kFrame);
        EXPECT_LE(seconds, 3.45 + kFrame);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

}  // namespace
}  // namespace qv
