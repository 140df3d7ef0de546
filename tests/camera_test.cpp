// The camera director on hand-built worlds: the plan view it starts in, the switches between modes with their
// random draws and durations, what each mode does with its goals, the glide, the view it hands to OpenGL, and a
// long run that must stay a usable view throughout.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "module/driver.h"
#include "math/random.h"
#include "math/vec.h"
#include "tests/gl_context.h"
#include "tests/random_draws.h"
#include "world/world.h"

namespace qv {
namespace {

// Predicts what the camera director must do and compares that with the rig after each simulated
// frame. Mode switches depend on random draws, so the tests peek at the coming draws, or search
// for a seed that gives the ones they want, before running the frame that consumes them. A frame
// resets the model-view matrix, updates the rig from the world and applies its view, so a test can
// check goals, glided values and the final matrix. The generator is shared by all of this, which
// makes the order of seeding, peeking and running part of each test.
constexpr double kFrame = 1.0 / 60.0;  // seconds

// The first seed whose draws d satisfy wanted(d).
template <typename Wanted>
uint32_t FindSeed(Wanted wanted) {
    for (uint32_t seed = 1;; ++seed) {
        SeedRandom(seed);
        if (wanted(Upcoming(9))) return seed;
    }
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double Distance(const Vec3& a, const Vec3& b) { return std::sqrt(Vec3DistanceSq(a, b)); }

// What a switch of mode must do, worked out from the draws it will make.
struct SwitchPlan {
    int32_t mode;
    float modeTimer;
    Vec3 spinRates;   // modes 1 to 3
    int32_t followIndex;  // mode 3
    // 2 for the plan, circling and tumbling modes, 10 when following a rabbit.
    float gainGoal;
    // How many draws the switch consumes; the test steps the generator this far to get the state
    // it expects afterwards.
    int draws;
    int tilt;         // mode 1: degrees about x
    // Kept in the order drawn. The rotation takes them reversed: a3 about x, a2 about y, a1 about
    // z.
    int orbit[3];     // mode 3: a1, a2, a3
};

// Restates the switching rules without the camera's own code. The index of each draw matters as
// much as its range, since a draw taken too early or too late shifts everything after it.
SwitchPlan PlanSwitch(int32_t fromMode, int32_t activeRabbits, const std::vector<int>& d) {
    SwitchPlan s{};
    s.gainGoal = 2.0f;
    // Any mode other than the plan view goes back to it, using one draw for a duration of 10 to 19
    // seconds: a draw of 37 gives 10 + 7 = 17.
    if (fromMode != 0) {
        s.mode = 0;
        s.modeTimer = 10.0f + d[0] % 10;
        s.draws = 1;
        return s;
    }
    // Out of the plan view any of the four modes can come up, the plan view itself included, and
    // the duration runs from 10 to 29 seconds.
    s.mode = d[0] % 4;
    s.modeTimer = 10.0f + d[1] % 20;
    s.draws = 2;
    if (s.mode == 1) {
        // A tilt of 20 to 79 degrees: a draw of 75 gives 15 + 20 = 35.
        s.tilt = d[2] % 60 + 20;
        // Spin rates run from -20 to 19 degrees per second: a draw of 45 gives 5 - 20 = -15.
        s.spinRates = MakeVec3(0.0f, float(d[3] % 40 - 20), 0.0f);
        s.draws = 4;
    } else if (s.mode == 2) {
        // The components are drawn z first, then y, then x, hence the falling indices.
        s.spinRates = MakeVec3(float(d[4] % 40 - 20), float(d[3] % 40 - 20), float(d[2] % 40 - 20));
        s.draws = 5;
    } else if (s.mode == 3 && activeRabbits <= 0) {
        // The draw count stays at 2 here: the mode and its duration are already drawn, but no
        // orbit, spin or rabbit is.
        s.mode = 0;  // nobody to follow: the plan view instead
    } else if (s.mode == 3) {
        s.orbit[0] = d[2] % 360;
        s.orbit[1] = d[3] % 360;
        s.orbit[2] = d[4] % 360;
        s.spinRates = MakeVec3(float(d[7] % 40 - 20), float(d[6] % 40 - 20), float(d[5] % 40 - 20));
        // The branch above has taken care of a count of 0 or less, so the divisor is positive.
        s.followIndex = d[8] % activeRabbits;
        s.gainGoal = 10.0f;
        s.draws = 9;
    }
    return s;
}

// Quarter turns move one axis onto another, so a wrong order or direction gives a clearly
// different vector. For "x before y", (0, 1, 0) turns about x into (0, 0, 1) and then about y into
// (1, 0, 0); the opposite order would end at (0, 0, 1).
TEST(Vec3RotateEuler, TurnsAboutXThenYThenZEachRightHanded) {
    struct Case {
        const char* name;
        Vec3 v;
        float ax, ay, az;
        Vec3 expected;
    };
    const Case cases[] = {
        {"about x: y goes to z", MakeVec3(0, 1, 0), 90, 0, 0, MakeVec3(0, 0, 1)},
        {"about y: z goes to x", MakeVec3(0, 0, 1), 0, 90, 0, MakeVec3(1, 0, 0)},
        {"about z: x goes to y", MakeVec3(1, 0, 0), 0, 0, 90, MakeVec3(0, 1, 0)},
        {"x before y", MakeVec3(0, 1, 0), 90, 90, 0, MakeVec3(1, 0, 0)},
        {"x before z", MakeVec3(0, 0, 1), 90, 0, 90, MakeVec3(1, 0, 0)},
        {"y before z", MakeVec3(1, 0, 0), 0, 90, 90, MakeVec3(0, 0, -1)},
        {"all three", MakeVec3(0, 0, 1), 90, 90, 90, MakeVec3(1, 0, 0)},
        {"all three, another start", MakeVec3(1, 0, 0), 90, 90, 90, MakeVec3(0, 0, -1)},
        {"negative angles", MakeVec3(0, 1, 0), -90, 0, 0, MakeVec3(0, 0, -1)},
        {"the plan view's eye tilted 30 degrees", MakeVec3(0, 40, 0), 30, 0, 0, MakeVec3(0, 34.641016f, 20)},
        {"a full turn", MakeVec3(1, 2, 3), 360, 360, 360, MakeVec3(1, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 v = c.v;
        Vec3RotateEuler(v, c.ax, c.ay, c.az);
        // The tolerance is needed because 90 degrees in radians is rounded, so its cosine is tiny
        // rather than exactly 0.
        EXPECT_NEAR(c.expected.x, v.x, 1e-5);
        EXPECT_NEAR(c.expected.y, v.y, 1e-5);
        EXPECT_NEAR(c.expected.z, v.z, 1e-5);
    }

    // Not the turn Mat4FromEuler makes: that one turns about x the other way.
    Vec3 v = MakeVec3(0, 1, 0);
    Vec3RotateEuler(v, 90, 0, 0);
    const Vec3 m = Mat4RotateVector(Mat4FromEuler(90, 0, 0), MakeVec3(0, 1, 0));
    EXPECT_NEAR(1.0, v.z, 1e-6);
    EXPECT_NEAR(-1.0, m.z, 1e-6);
}

TEST(Vec3RotateEuler, TakesTheAnglesInSinglePrecisionRadiansAndLeavesAVectorAloneForNoTurn) {
    // pi in single precision is a little more than pi, so half a turn leaves a trace of its sine behind.
    const float trace = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(M_PI))));
    // The exact expectations below depend on this residue; if it were 0 they would say nothing
    // about the precision of the angle.
    ASSERT_NE(0.0f, trace);
    struct Case {
        Vec3 v;
        float ax, ay, az;
        Vec3 expected;  // exactly
    };
    const Case cases[] = {
        {MakeVec3(0, 1, 0), 180, 0, 0, MakeVec3(0, -1, trace)},
        {MakeVec3(0, 0, 1), 0, 180, 0, MakeVec3(trace, 0, -1)},
        {MakeVec3(1, 0, 0), 0, 0, 180, MakeVec3(-1, trace, 0)},
    };
    for (const Case& c : cases) {
        Vec3 v = c.v;
        Vec3RotateEuler(v, c.ax, c.ay, c.az);
        EXPECT_TRUE(Vec3Equal(c.expected, v)) << c.ax << " " << c.ay << " " << c.az << ": " << v.x << ", " << v.y
                                              << ", " << v.z;
    }

    // Every tilt of the circling view, worked in double from the single-precision angle, rounded once when stored.
    for (int a = 20; a < 80; ++a) {
        // The angle is narrowed to float and widened again on purpose: keeping it in double could
        // change the last bit of the expected result.
        const double radians = static_cast<float>(a * kDegToRad);
        Vec3 eye = MakeVec3(0, 40, 0);
        Vec3RotateEuler(eye, static_cast<float>(a), 0, 0);
        EXPECT_EQ(static_cast<float>(40.0 * std::cos(radians)), eye.y) << a << " degrees";
        EXPECT_EQ(static_cast<float>(40.0 * std::sin(radians)), eye.z) << a << " degrees";
    }

    const Vec3 odd[] = {MakeVec3(1.1f, -2.2f, 3.3f), MakeVec3(-0.0f, 1e-30f, -7e12f)};
    for (const Vec3& o : odd) {
        Vec3 w = o;
        Vec3RotateEuler(w, 0, 0, 0);
        EXPECT_TRUE(Vec3Equal(o, w));
        // Floating-point comparison counts -0 and 0 as equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(o.x), std::signbit(w.x));
    }
}

// Gives each test its own OpenGL context, a fresh world and a known random seed. A test either
// calls Frame repeatedly from the default rig or writes the rig's fields first to start in the
// situation it needs.
class CameraTest : public ::testing::Test {
protected:
    GlContext gl;  // declared first: the world's release still needs the context
    WorldState world;

    void SetUp() override {
        ASSERT_TRUE(gl.Create(32, 32));
        // Frame's glLoadIdentity and the applied view act on whichever matrix is current, so the
        // model-view matrix must be selected first.
        glMatrixMode(GL_MODELVIEW);
        SeedRandom(1);
    }

    // rabbits bodies at the given points; spare slots past the array's end are allocated but not the world's.
    void MakeRabbits(const std::vector<Vec3>& bodies, int32_t active, int spare = 0) {
        world.rabbits = new Rabbit[bodies.size() + spare];
        for (size_t j = 0; j < bodies.size(); ++j) world.rabbits[j].bodyPoint = bodies[j];
        world.rabbitCapacity = static_cast<int32_t>(bodies.size());
        world.activeRabbitCount = active;
    }

    // One frame of the director, as the frame driver runs it: the camera moves, and the driver applies its view
    // onto an identity model-view matrix.
    void Frame(double dt = kFrame) {
        // The view is multiplied onto the current matrix, so without this reset the views of
        // successive frames would pile up.
        glLoadIdentity();
        world.camera.Update(world, dt);
        ApplyCamera(world.camera);
    }

    // A switch at the very next frame, with the given draws to come.
    void SwitchNext(uint32_t seed) {
        // Shorter than any frame used here, so the next update takes the timer below 0 and the
        // switch happens in that frame.
        world.camera.modeTimer = 0.001f;
        SeedRandom(seed);
    }

    // OpenGL returns the matrix column by column, so elements 12 to 14 are the translation.
    static void ModelView(double m[16]) { glGetDoublev(GL_MODELVIEW_MATRIX, m); }
};

// Runs the default rig at four frame lengths and demands exact equality, matrix included, until
// shortly before the timer ends. The random state doubles as a switch detector: as long as it
// still equals the seed, nothing has been drawn.
TEST_F(CameraTest, TheFirstTwentySecondsAreExactlyThePlanView) {
    // gluLookAt from (0, 40, 0) at the origin with up (0, 0, -1): x stays x, -z becomes up, y - 40 the depth.
    const double plan[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -40, 1};
    for (double dt : {kFrame, 1.0 / 30.0, 0.25, 1.0 / 144.0}) {
        SCOPED_TRACE(testing::Message() << "frame " << dt);
        world.camera = CameraRig();
        SeedRandom(77);
        int frames = 0;
        // Stops two frames short of twenty seconds, so rounding in the accumulated timer cannot
        // bring the switch into this loop.
        for (; frames * dt < 20.0 - 2 * dt; ++frames) {
            Frame(dt);
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 40, 0), world.camera.eye)) << "frame " << frames;
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 0, 0), world.camera.lookAt)) << "frame " << frames;
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 0, -1), world.camera.up)) << "frame " << frames;
            ASSERT_EQ(0, world.camera.cameraMode);
            double m[16];
            ModelView(m);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(plan[i], m[i]) << "element " << i << ", frame " << frames;
        }
        EXPECT_EQ(77u, RandomState()) << "no switch, no draws";
        // The switch comes once the twenty seconds are up.
        while (RandomState() == 77u && frames * dt < 21.0) {
            Frame(dt);
            ++frames;
        }
        EXPECT_NEAR(20.0, frames * dt, 1.5 * dt);
    }

    // The view is multiplied onto what the matrix already holds.
    world.camera = CameraRig();
    glLoadIdentity();
    glTranslated(1, 2, 3);
    world.camera.Update(world, kFrame);
    ApplyCamera(world.camera);
    double m[16];
    ModelView(m);
    // A translation applied before the view leaves the first three columns alone and only adds to
    // the last one.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(plan[i], m[i]) << "element " << i;
    EXPECT_EQ(1.0, m[12]);
    EXPECT_EQ(2.0, m[13]);
    // The plan view's depth of -40 plus the 3 already in the matrix.
    EXPECT_EQ(-37.0, m[14]);
}

// Simulates three hours for each case. Before every frame it copies the rig and works out what a
// switch would do; after the frame it checks either that nothing was drawn or that the switch
// matches the plan.
TEST_F(CameraTest, EverySwitchMakesItsDrawsInOrderAndOnlyThePlanViewLeadsToAnotherMode) {
    struct Case {
        double frame;
        int32_t activeRabbits;
        float rabbitScale;
    };
    const Case cases[] = {{1.0 / 20.0, 3, 1.0f}, {1.0 / 60.0, 7, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", " << c.activeRabbits << " rabbits");
        // Frees the rabbits of the previous case before MakeRabbits replaces the pointer.
        world.Release();
        world.camera = CameraRig();
        world.rabbitScale = c.rabbitScale;
        std::vector<Vec3> bodies;
        // Eight bodies, more than are active in either case, so an index drawn from the capacity
        // instead of the active count would show up.
        for (int j = 0; j < 8; ++j) bodies.push_back(MakeVec3(float(j), 0.0f, float(-j)));
        MakeRabbits(bodies, c.activeRabbits);
        SeedRandom(2024);
        int seen[4] = {};
        int switches = 0;
        double sinceSwitch = 0.0;
        float lastTimer = 20.0f;
        for (int frame = 0; frame * c.frame < 3 * 3600.0; ++frame) {
            const CameraRig before = world.camera;
            // Rounded to float like the stored timer, so the prediction falls on the same frame as
            // the switch even when the value is very close to 0.
            const bool due = static_cast<float>(before.modeTimer - c.frame) < 0.0f;
            const std::vector<int> d = Upcoming(9);
            const SwitchPlan plan = PlanSwitch(before.cameraMode, c.activeRabbits, d);
            // Must be worked out before Frame runs, because the frame moves the generator on.
            const uint32_t stateAfterSwitch = StateAfter(plan.draws);
            const uint32_t state = RandomState();
            Frame(c.frame);
            sinceSwitch += c.frame;
            const CameraRig& now = world.camera;
            if (!due) {
                ASSERT_EQ(state, RandomState()) << "draws without a switch";
                ASSERT_EQ(before.cameraMode, now.cameraMode);
                continue;
            }
            ++switches;
            // The first interval is measured against the initial twenty seconds, later ones
            // against the timer drawn at the previous switch.
            EXPECT_NEAR(lastTimer, sinceSwitch, 1.5 * c.frame) << "the mode lasted its timer";
            sinceSwitch = 0.0;
            ASSERT_EQ(stateAfterSwitch, RandomState()) << "switch " << switches << " out of mode "
                                                       << before.cameraMode;
            ASSERT_EQ(plan.mode, now.cameraMode);
            if (before.cameraMode != 0) ASSERT_EQ(0, now.cameraMode) << "only the plan view follows another mode";
            EXPECT_EQ(plan.modeTimer, now.modeTimer);
            EXPECT_GE(now.modeTimer, 10.0f);
            // 19 is 10 + 9, the longest stay on returning to the plan view; 29 is 10 + 19, the
            // longest on leaving it.
            EXPECT_LE(now.modeTimer, before.cameraMode != 0 ? 19.0f : 29.0f);
            EXPECT_EQ(plan.gainGoal, now.gainGoal);
            // From 0, one frame adds the goal times the frame time: with a goal of 2 at 60 frames
            // a second that is about 0.033.
            EXPECT_EQ(static_cast<float>(plan.gainGoal * c.frame), now.gain) << "the gain starts again from 0";
            if (plan.mode != 0) EXPECT_TRUE(Vec3Equal(plan.spinRates, now.spinRates));
            if (plan.mode == 0) {
                // The hold starts at 5 seconds and the switching frame already counts against it.
                EXPECT_EQ(static_cast<float>(5.0 - c.frame), now.holdTimer);
                EXPECT_TRUE(Vec3Equal(MakeVec3(0, 40, 0), now.eyeGoal));
                EXPECT_TRUE(Vec3Equal(MakeVec3(0, 0, 0), now.lookGoal));
                EXPECT_TRUE(Vec3Equal(MakeVec3(0, 0, -1), now.upGoal));
            }
            if (plan.mode == 3) {
                EXPECT_EQ(plan.followIndex, now.followIndex);
                // The orbit never gets closer than 10: a scale of 1.5 gives 15. Rotation keeps the
                // length, so this holds whatever angles were drawn.
                EXPECT_NEAR(std::fmax(10.0, 10.0 * c.rabbitScale), Vec3Length(now.orbitOffset), 1e-4);
                // The offset drawn, then the frame's own turn of it.
                Vec3 offset = MakeVec3(0, 0, static_cast<float>(std::fmax(10.0, 10.0 * c.rabbitScale)));
                Vec3RotateEuler(offset, float(plan.orbit[2]), float(plan.orbit[1]), float(plan.orbit[0]));
                // The per-frame turn goes through Mat4FromEuler, whose direction about x is
                // opposite to that of Vec3RotateEuler, so the two cannot be swapped.
                offset = Mat4RotateVector(Mat4FromEuler(static_cast<float>(plan.spinRates.x * c.frame),
                                                        static_cast<float>(plan.spinRates.y * c.frame),
                                                        static_cast<float>(plan.spinRates.z * c.frame)),
                                          offset);
                EXPECT_NEAR(offset.x, now.orbitOffset.x, 1e-5);
                EXPECT_NEAR(offset.y, now.orbitOffset.y, 1e-5);
                EXPECT_NEAR(offset.z, now.orbitOffset.z, 1e-5);
            }
            // The closed form below assumes the tilt starts from the plan view's eye goal, so
            // other starts are left out.
            if (plan.mode == 1 && before.cameraMode == 0 && Vec3Equal(before.eyeGoal, MakeVec3(0, 40, 0))) {
                const double a = float(plan.tilt * kDegToRad);
                const double b = plan.spinRates.y * c.frame * kDegToRad;  // this frame's turn about y
                // Tilting (0, 40, 0) by a about x gives (0, 40 cos a, 40 sin a); turning that by b
                // about y splits the z part between x and z.
                EXPECT_NEAR(40 * std::sin(a) * std::sin(b), now.eyeGoal.x, 1e-4);
                EXPECT_NEAR(40 * std::cos(a), now.eyeGoal.y, 1e-4);
                EXPECT_NEAR(40 * std::sin(a) * std::cos(b), now.eyeGoal.z, 1e-4);
            }
            lastTimer = now.modeTimer;
            ++seen[now.cameraMode];
        }
        for (int mode = 0; mode < 4; ++mode) EXPECT_GT(seen[mode], 0) << "mode " << mode;
        // No mode lasts longer than 29 seconds, so three hours must hold more than 10800 / 30 =
        // 360 switches.
        EXPECT_GT(switches, 3 * 3600 / 30);
    }
}

TEST_F(CameraTest, TheTiltedCircleWithoutSpinHoldsStill) {
    // From the plan view: mode 1 drawn, then a spin of 0 about y.
    const uint32_t seed = FindSeed([](const std::vector<int>& d) { return d[0] % 4 == 1 && d[3] % 40 == 20; });
    SeedRandom(seed);
    const std::vector<int> d = Upcoming(4);
    const double tilt = float((d[2] % 60 + 20) * kDegToRad);
    const float duration = 10.0f + d[1] % 20;
    SwitchNext(seed);
    Frame();
    ASSERT_EQ(1, world.camera.cameraMode);
    EXPECT_TRUE(Vec3Equal(Vec3(), world.camera.spinRates));
    const Vec3 goal = world.camera.eyeGoal;
    EXPECT_NEAR(0.0, goal.x, 1e-6);
    EXPECT_NEAR(40.0 * std::cos(tilt), goal.y, 1e-4);
    EXPECT_NEAR(40.0 * std::sin(tilt), goal.z, 1e-4);

    double previous[16] = {}, m[16] = {};
    double seconds = kFrame;
    // Ends before the drawn duration runs out, so the switch back to the plan view stays outside
    // the loop.
    for (; seconds + kFrame < duration; seconds += kFrame) {
        Frame();
        ASSERT_EQ(1, world.camera.cameraMode);
        ASSERT_TRUE(Vec3Equal(goal, world.camera.eyeGoal)) << seconds << " s";
        ASSERT_TRUE(Vec3Equal(MakeVec3(0, 1, 0), world.camera.upGoal));
        ASSERT_TRUE(Vec3Equal(Vec3(), world.camera.lookAt));
        // The half-frame window picks out the frame nearest to one second, where the expected gain
        // is about 1.26.
        if (std::fabs(seconds - 1.0) < kFrame / 2) {
            // The gain eases in roughly like 2 (1 - e^-t).
            EXPECT_NEAR(2.0 * (1.0 - std::exp(-1.0)), world.camera.gain, 0.02);
        }
        // Keeps the matrix of the frame before, so the final comparison shows that the picture
        // itself has stopped moving.
        for (int i = 0; i < 16; ++i) previous[i] = m[i];
        ModelView(m);
    }
    ASSERT_GT(seconds, 9.0);
    EXPECT_LT(Distance(goal, world.camera.eye), 1e-3);
    EXPECT_LT(Distance(MakeVec3(0, 1, 0), world.camera.up), 1e-3);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(previous[i], m[i], 1e-5) << "element " << i;
}

TEST_F(CameraTest, TheTumbleMirrorsAnEyeGoalBelowTheGroundAboveIt) {
    struct Case {
        const char* name;
        Vec3 spin;     // degrees per second
        Vec3 eyeGoal;  // at the start
    };
    const Case cases[] = {
        {"a goal held below the ground", MakeVec3(0, 0, 0), MakeVec3(12, -30, 5)},
        {"a goal tumbling through the ground", MakeVec3(17, -11, 7), MakeVec3(0, 40, 0)},
        {"a fast tumble", MakeVec3(-20, 19, -20), MakeVec3(0, 40, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.camera = CameraRig();
        CameraRig& cam = world.camera;
        cam.cameraMode = 2;
        // Far longer than the minute simulated, so no switch interrupts the tumble.
        cam.modeTimer = 1000.0f;
        // Starts at full gain, which leaves the easing-in out of this test.
        cam.gain = cam.gainGoal = 2.0f;
        cam.spinRates = c.spin;
        cam.eyeGoal = c.eyeGoal;
        int below = 0;
        for (int frame = 0; frame < 60 * 60; ++frame) {
            const Vec3 eye = cam.eye;
            Frame();
            ASSERT_GE(cam.eye.y, 0.0f) << "frame " << frame;
            if (cam.eyeGoal.y < 0.0f) {
                ++below;
                // Heading for the mirrored goal: closer to it than to the goal itself.
                const Vec3 mirrored = MakeVec3(cam.eyeGoal.x, -cam.eyeGoal.y, cam.eyeGoal.z);
                EXPECT_LE(cam.eye.y - eye.y, (mirrored.y - eye.y) * kFrame * cam.gain + 1e-4);
            }
            // Turning must not change the goal's distance from the origin. The first case starts
            // at about 32.7 rather than 40, so its allowance widens by that difference.
            ASSERT_NEAR(40.0, Vec3Length(cam.eyeGoal), 0.05 + std::fabs(Vec3Length(c.eyeGoal) - 40.0));
        }
        EXPECT_GT(below, 0) << "the goal never went under the ground";
        // Without spin the goal stays at (12, -30, 5), so the eye must settle at its mirror image,
        // (12, 30, 5).
        if (Vec3Equal(c.spin, Vec3())) {
            EXPECT_NEAR(12.0, cam.eye.x, 1e-3);
            EXPECT_NEAR(30.0, cam.eye.y, 1e-3);
            EXPECT_NEAR(5.0, cam.eye.z, 1e-3);
        }
    }
}

// Puts the rig into another mode with displaced values, forces the return to the plan view, then
// follows the hold timer down. While it is 0 or more the eye glides closer each frame; once it is
// negative, eye and up must equal the plan view exactly.
TEST_F(CameraTest, BackInThePlanViewEyeAndUpGlideForFiveSecondsThenSnapWhileTheLookAtPointGlidesOn) {
    struct Case {
        int32_t fromMode;
        double frame;
    };
    const Case cases[] = {{1, kFrame}, {3, kFrame}, {2, 1.0 / 25.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from mode " << c.fromMode << ", frame " << c.frame);
        world.camera = CameraRig();
        CameraRig& cam = world.camera;
        cam.cameraMode = c.fromMode;
        cam.eye.Set(10, 20, 30);
        cam.up.Set(0, 1, 0);
        cam.lookAt.Set(5, 1, 5);
        cam.lookGoal = cam.lookAt;
        cam.modeTimer = 0.001f;
        Frame(c.frame);
        ASSERT_EQ(0, cam.cameraMode);
        double seconds = c.frame;
        double eyeGap = Distance(cam.eye, cam.eyeGoal);
        while (cam.holdTimer >= 0.0f) {
            ASSERT_FALSE(Vec3Equal(MakeVec3(0, 40, 0), cam.eye)) << seconds << " s";
            Frame(c.frame);
            seconds += c.frame;
            if (cam.holdTimer >= 0.0f) {
                ASSERT_LT(Distance(cam.eye, cam.eyeGoal), eyeGap);
                eyeGap = Distance(cam.eye, cam.eyeGoal);
            }
        }
        EXPECT_NEAR(5.0, seconds, 1.5 * c.frame);
        double lookGap = Vec3Length(cam.lookAt);
        EXPECT_GT(lookGap, 0.0) << "the look-at point does not snap";
        for (int frame = 0; frame < 120; ++frame) {
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 40, 0), cam.eye));
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 0, -1), cam.up));
            Frame(c.frame);
            // Once the distance has reached 0 it cannot shrink further, so the strict comparison
            // applies only before that.
            if (lookGap > 0.0) {
                ASSERT_LT(Vec3Length(cam.lookAt), lookGap) << "the look-at point glides on";
            }
            lookGap = Vec3Length(cam.lookAt);
        }
    }
}

TEST_F(CameraTest, FollowingARabbitOrbitsAtTenOrTenTimesTheScaleAboveItsBody) {
    struct Case {
        float rabbitScale;
        double distance;  // length of the orbit offset
    };
    const Case cases[] = {{0.5f, 10.0}, {1.0f, 10.0}, {1.5f, 15.0}, {3.0f, 30.0}};
    const uint32_t seed = FindSeed([](const std::vector<int>& d) { return d[0] % 4 == 3; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.rabbitScale);
        world.Release();
        world.camera = CameraRig();
        world.rabbitScale = c.rabbitScale;
        MakeRabbits({MakeVec3(2, 0.5f, -1), MakeVec3(-4, 0.25f, 6), MakeVec3(7, 0, 7), MakeVec3(-3, 1, -8)}, 4);
        SeedRandom(seed);
        // Read from the same seed that SwitchNext sets again below, so this is the rabbit the
        // switch will pick.
        const int32_t follow = Upcoming(9)[8] % 4;
        SwitchNext(seed);
        CameraRig& cam = world.camera;
        // Five seconds is shorter than the shortest possible stay of 10, so mode 3 lasts through
        // the loop.
        for (int frame = 0; frame < 5 * 60; ++frame) {
            Frame();
            ASSERT_EQ(3, cam.cameraMode);
            ASSERT_EQ(follow, cam.followIndex);
            EXPECT_EQ(10.0f, cam.gainGoal);
            ASSERT_NEAR(c.distance, Vec3Length(cam.orbitOffset), 1e-4 * c.distance);
            const Vec3 p = world.rabbits[follow].bodyPoint;
            ASSERT_FLOAT_EQ(p.x + cam.orbitOffset.x, cam.eyeGoal.x);
            // The eye's goal sits 2 above body plus offset: a body at (2, 0.5, -1) with offset (0,
            // 0, 10) gives (2, 2.5, 9). The look-at goal is 1 above the body.
            ASSERT_FLOAT_EQ(p.y + cam.orbitOffset.y + 2.0f, cam.eyeGoal.y);
            ASSERT_FLOAT_EQ(p.z + cam.orbitOffset.z, cam.eyeGoal.z);
            ASSERT_TRUE(Vec3Equal(MakeVec3(p.x, p.y + 1.0f, p.z), cam.lookGoal));
            ASSERT_TRUE(Vec3Equal(MakeVec3(0, 1, 0), cam.upGoal));
        }
        EXPECT_LT(Distance(cam.lookGoal, cam.lookAt), 1e-3);
    }
}

TEST_F(CameraTest, AFollowedRabbitRebornElsewhereIsGlidedAfter) {
    const uint32_t seed = FindSeed([](const std::vector<int>& d) { return d[0] % 4 == 3; });
    MakeRabbits({MakeVec3(2, 0.5f, -1), MakeVec3(-4, 0.25f, 6), MakeVec3(7, 0, 7)}, 3);
    SwitchNext(seed);
    // Three seconds let the gain climb most of the way to 10 before the rabbit is moved.
    for (int frame = 0; frame < 3 * 60; ++frame) Frame();
    CameraRig& cam = world.camera;
    ASSERT_EQ(3, cam.cameraMode);
    Rabbit& followed = world.rabbits[cam.followIndex];
    followed.bodyPoint.Set(-20, 0, 15);

    const double gapBefore = Distance(cam.lookAt, MakeVec3(-20, 1, 15));
    Frame();
    EXPECT_TRUE(Vec3Equal(MakeVec3(-20, 1, 15), cam.lookGoal));
    const double gapAfter = Distance(cam.lookAt, cam.lookGoal);
    EXPECT_LT(gapAfter, gapBefore);
    // With the gain near 10, one frame at 1/60 of a second closes roughly a sixth of the gap, so
    // well over half must remain.
    EXPECT_GT(gapAfter, 0.5 * gapBefore) << "glides, does not jump";
    for (int frame = 0; frame < 2 * 60; ++frame) Frame();
    EXPECT_LT(Distance(cam.lookAt, cam.lookGoal), 0.05);
    // The eye heads for the goal's height without its sign, because a goal below the ground is
    // mirrored above it.
    const Vec3 goal = MakeVec3(cam.eyeGoal.x, std::fabs(cam.eyeGoal.y), cam.eyeGoal.z);
    // A looser bound than for the look-at point: the orbit keeps turning, so the eye trails a
    // moving goal.
    EXPECT_LT(Distance(cam.eye, goal), 1.0);
}

TEST_F(CameraTest, WithNobodyToFollowTheFollowModeKeepsThePlanViewAndReadsNoRabbit) {
    // No rabbit in play at all: the mode drawn as 3 becomes the plan view after its duration draw.
    const uint32_t seed = FindSeed([](const std::vector<int>& d) { return d[0] % 4 == 3; });
    SeedRandom(seed);
    const std::vector<int> d = Upcoming(2);
    // Only the mode and duration draws may be consumed when there is nobody to follow.
    const uint32_t after = StateAfter(2);
    SwitchNext(seed);
    world.camera.eye.Set(5, 30, 5);
    Frame();
    EXPECT_EQ(0, world.camera.cameraMode);
    EXPECT_EQ(after, RandomState());
    EXPECT_EQ(10.0f + d[1] % 20, world.camera.modeTimer);
    EXPECT_EQ(2.0f, world.camera.gainGoal);
    EXPECT_EQ(static_cast<float>(5.0 - kFrame), world.camera.holdTimer);
    EXPECT_TRUE(Vec3Equal(MakeVec3(0, 40, 0), world.camera.eyeGoal));
    for (int frame = 0; frame < 600 * 60; ++frame) {
        Frame();
        ASSERT_TRUE(Finite(world.camera.eye) && Finite(world.camera.lookAt) && Finite(world.camera.up));
        ASSERT_NE(3, world.camera.cameraMode);
    }

    // A followed index outside the rabbit array: the slot past the end holds a body that must not be looked at.
    struct Case {
        int32_t followIndex;
        int32_t active;
    };
    // Two indices past the end, one negative, and one that the active count would allow but the
    // capacity does not.
    const Case cases[] = {{4, 4}, {7, 4}, {-1, 4}, {2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "follow " << c.followIndex);
        world.Release();
        world.camera = CameraRig();
        // The spare slot makes index 4 real memory while it lies outside the world's capacity, so
        // reading it would pull the goals towards (99, 99, 99) instead of crashing.
        MakeRabbits({MakeVec3(1, 0, 1), MakeVec3(2, 0, 2), MakeVec3(3, 0, 3), MakeVec3(4, 0, 4)}, c.active, 1);
        world.rabbits[4].bodyPoint.Set(99, 99, 99);
        world.rabbitCapacity = c.followIndex == 2 ? 2 : 4;  // the last row: fewer slots than rabbits counted
        CameraRig& cam = world.camera;
        cam.cameraMode = 3;
        cam.modeTimer = 100.0f;
        cam.followIndex = c.followIndex;
        cam.eyeGoal.Set(1, 2, 3);
        cam.lookGoal.Set(4, 5, 6);
        cam.gain = cam.gainGoal = 10.0f;
        for (int frame = 0; frame < 120; ++frame) Frame();
        // With an invalid index the goals must stay as they were set, and the camera just glides
        // towards them.
        EXPECT_TRUE(Vec3Equal(MakeVec3(1, 2, 3), cam.eyeGoal));
        EXPECT_TRUE(Vec3Equal(MakeVec3(4, 5, 6), cam.lookGoal));
        EXPECT_TRUE(Finite(cam.eye));
    }
}

// A glide step covers frame time times gain of the remaining gap. At 0.25 seconds and gain 10 that
// is 2.5 gaps, which would leave the camera 1.5 gaps beyond the goal and further off with each
// frame, so the step has to stop at the goal.
TEST_F(CameraTest, ALongFrameLandsTheCameraOnItsGoalsInsteadOfOvershootingThem) {
    struct Case {
        const char* name;
        double frame;      // seconds, every frame
        double hiccup;     // one frame this long after the first two seconds; 0 for none
        float gainBefore;  // gain when the hiccup comes
    };
    const Case cases[] = {
        {"a slow machine, 4 frames a second", 0.25, 0.0, 10.0f},
        {"a slow machine, 2 frames a second", 0.5, 0.0, 10.0f},
        {"half a minute without a frame while the gain eases in", kFrame, 30.0, 5.0f},
        {"a second without a frame", kFrame, 1.0, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.Release();
        world.camera = CameraRig();
        MakeRabbits({MakeVec3(2, 0, 1), MakeVec3(-3, 0, 4), MakeVec3(5, 0, -5)}, 3);
        CameraRig& cam = world.camera;
        cam.cameraMode = 3;
        cam.modeTimer = 100000.0f;
        cam.gain = cam.gainGoal = 10.0f;
        cam.followIndex = 1;
        cam.orbitOffset.Set(0, 0, 10);
        cam.spinRates.Set(5, -7, 3);
        double seconds = 0.0;
        // Cases without a hiccup count as done from the start, so their frame length never
        // changes.
        bool hiccupDone = c.hiccup == 0.0;
        while (seconds < 600.0) {
            double dt = c.frame;
            if (!hiccupDone && seconds > 2.0) {
                dt = c.hiccup;
                cam.gain = c.gainBefore;
                hiccupDone = true;
            }
            Frame(dt);
            seconds += dt;
            ASSERT_TRUE(Finite(cam.eye) && Finite(cam.lookAt) && Finite(cam.up)) << seconds << " s";
            ASSERT_GE(cam.eye.y, 0.0f) << seconds << " s";
            // Once it has come down from the plan view, never further from the rabbit than the orbit and the
            // height above it.
            if (seconds > 1.5) ASSERT_LT(Distance(cam.eye, world.rabbits[1].bodyPoint), 12.5) << seconds << " s";
            // The gain has to stop at its goal too: easing from 5 towards 10 over a 30 second
            // frame would otherwise reach 155.
            ASSERT_LE(cam.gain, cam.gainGoal);
            if (dt * cam.gain >= 1.0) {
                ASSERT_TRUE(Vec3Equal(cam.lookGoal, cam.lookAt)) << "lands on the goal";
                ASSERT_TRUE(Vec3Equal(MakeVec3(cam.eyeGoal.x, std::fabs(cam.eyeGoal.y), cam.eyeGoal.z), cam.eye));
            }
        }
    }
}

TEST_F(CameraTest, AnHourOfRabbitsWanderingKeepsEveryValueANumberAndTheEyeAboveTheGround) {
    struct Case {
        const char* name;
        uint32_t seed;
        float rabbitScale;
        bool jitter;  // frame times between 1/200 and 1/5 of a second
    };
    const Case cases[] = {
        {"steady 60 frames a second", 11, 1.0f, false},
        {"uneven frames, large rabbits", 12, 1.5f, true},
        {"uneven frames, small rabbits", 13, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.Release();
        world.camera = CameraRig();
        world.rabbitScale = c.rabbitScale;
        std::vector<Vec3> bodies(12);
        MakeRabbits(bodies, 3);
        // A generator of its own, so moving the rabbits does not use up the draws that decide the
        // camera's switches.
        std::mt19937 wander(c.seed);
        std::uniform_real_distribution<float> step(-0.05f, 0.05f), place(-30.0f, 30.0f), unit(0.0f, 1.0f);
        SeedRandom(c.seed);
        int modes[4] = {};
        double seconds = 0.0;
        int frame = 0;
        for (; seconds < 3600.0; ++frame) {
            // Multiplying two random values favours short frames while still allowing some close
            // to a fifth of a second.
            const double dt = c.jitter ? 0.005 + 0.195 * unit(wander) * unit(wander) : kFrame;
            seconds += dt;
            for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
                Vec3& p = world.rabbits[j].bodyPoint;
                if (unit(wander) < 0.0005f) {
                    p.Set(place(wander), 0.0f, place(wander));  // reborn somewhere else
                } else {
                    p.Set(p.x + step(wander), 0.0f, p.z + step(wander));
                }
            }
            // Gives 1 to 12, never more than the twelve bodies and never 0, so there is always a
            // rabbit to follow.
            if (unit(wander) < 0.001f) world.activeRabbitCount = 1 + static_cast<int32_t>(unit(wander) * 11.99f);
            const int32_t before = world.camera.cameraMode;
            Frame(dt);
            const CameraRig& cam = world.camera;
            ASSERT_TRUE(Finite(cam.eye) && Finite(cam.eyeGoal) && Finite(cam.lookAt) && Finite(cam.lookGoal) &&
                        Finite(cam.up) && Finite(cam.upGoal) && Finite(cam.spinRates) && Finite(cam.orbitOffset))
                << "frame " << frame;
            ASSERT_TRUE(std::isfinite(cam.gain) && std::isfinite(cam.modeTimer) && std::isfinite(cam.holdTimer));
            ASSERT_GE(cam.eye.y, 0.0f) << "frame " << frame;
            ASSERT_GE(cam.cameraMode, 0);
            ASSERT_LE(cam.cameraMode, 3);
            // Modes 1 to 3 may only continue or give way to the plan view.
            ASSERT_TRUE(before == 0 || cam.cameraMode == before || cam.cameraMode == 0);
            if (cam.cameraMode == 3) {
                ASSERT_GE(cam.followIndex, 0);
                // Compared with the capacity, not the active count, because that count can drop
                // below the followed index while the mode is running.
                ASSERT_LT(cam.followIndex, world.rabbitCapacity);
            }
            ++modes[cam.cameraMode];
            // The matrix is read back only on every 500th frame; the rig's own values are checked
            // on each one.
            if (frame % 500 == 0) {
                double m[16];
                ModelView(m);
                for (double e : m) ASSERT_TRUE(std::isfinite(e)) << "frame " << frame;
            }
        }
        for (int mode = 0; mode < 4; ++mode) EXPECT_GT(modes[mode], 0) << "mode " << mode;
        // OpenGL keeps an error flag set until it is read, so one call at the end also catches
        // errors from earlier frames.
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

}  // namespace
}  // namespace qv
