// The world built from the embedded model on a real (offscreen) OpenGL context: population, the update and draw
// passes, release, repeatability, long runs and the no-allocation rule of the frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "module/driver.h"
#include "module/module_state.h"
#include "math/random.h"
#include "settings/settings.h"
#include "tests/gl_context.h"
#include "world/population.h"
#include "world/world.h"

// Every C++ allocation of this test program is counted, so a test can show that a stretch of frames allocates
// nothing.
namespace {
std::atomic<long> g_allocations{0};

void* CountedAllocation(std::size_t size) {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFrame = 1.0 / 60.0;

Settings MakeSettings(int32_t rabbits, int32_t footprints = 2000, int32_t size = 100) {
    Settings s;
    s.NumRabbits = rabbits;
    s.NumFootprints = footprints;
    s.RabbitSize = size;
    s.RabbitScale = static_cast<float>(size * 0.01);
    s.BGType = BGTypeWallpaper;
    return s;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// --- Sizes from the settings (no OpenGL needed) ------------------------------------------------------------------

TEST(PopulationSizes, FollowTheSettingsAndStayWorkable) {
    struct Case {
        int32_t rabbits, footprints;
        float scale;
        int32_t capacity, active, ring, fade;
        float rabbitScale;
    };
    const Case cases[] = {
        {30, 2000, 1.0f, 30, 5, 2150, 150, 1.0f},  // the defaults
        {10, 2000, 1.0f, 10, 3, 2050, 50, 1.0f},
        {50, 10000, 1.5f, 50, 7, 10250, 250, 1.5f},  // the dialog's largest
        {9, 0, 0.5f, 9, 2, 45, 44, 0.5f},  // no footprints kept: the fade slot starts just behind the write slot
        {1, 5, 1.0f, 1, 1, 10, 5, 1.0f},  // never more waiting than slots
        {2, 5, 1.0f, 2, 2, 15, 10, 1.0f},
        {0, 2000, 1.0f, 0, 0, 2000, 0, 1.0f},  // stored values the dialog cannot make
        {-1, 2000, 1.0f, 0, 0, 2000, 0, 1.0f},
        {2000000000, 2000, 1.0f, kMaxRabbitSlots, 102, 2000 + 5 * kMaxRabbitSlots, 5 * kMaxRabbitSlots, 1.0f},
        {500, 2000, 1.0f, 500, 52, 4500, 2500, 1.0f},
        {30, -7, 1.0f, 30, 5, 150, 149, 1.0f},
        {30, 2000000000, 1.0f, 30, 5, kMaxFootprints + 150, 150, 1.0f},
        {0, 0, 1.0f, 0, 0, 0, 0, 1.0f},
        {30, 2000, 0.0f, 30, 5, 2150, 150, kSmallestRabbitScale},
        {30, 2000, -1.0f, 30, 5, 2150, 150, kSmallestRabbitScale},
        {30, 2000, NAN, 30, 5, 2150, 150, kSmallestRabbitScale},
        {30, 2000, 1000.0f, 30, 5, 2150, 150, 1000.0f},  // huge rabbits are odd, not broken: kept
    };
    for (const Case& c : cases) {
        Settings s = MakeSettings(c.rabbits, c.footprints);
        s.RabbitScale = c.scale;
        const PopulationSizes sizes = SizePopulation(s);
        SCOPED_TRACE(testing::Message() << c.rabbits << " rabbits, " << c.footprints << " footprints, scale "
                                        << c.scale);
        EXPECT_EQ(c.capacity, sizes.rabbitCapacity);
        EXPECT_EQ(c.active, sizes.activeRabbitCount);
        EXPECT_EQ(c.ring, sizes.footprintCapacity);
        EXPECT_EQ(c.fade, sizes.footprintFade);
        EXPECT_EQ(c.rabbitScale, sizes.rabbitScale);
        if (sizes.footprintCapacity > 0) EXPECT_LT(sizes.footprintFade, sizes.footprintCapacity);
    }
}

// --- The world on OpenGL -----------------------------------------------------------------------------------------

class WorldTest : public ::testing::Test {
public:
    GlContext gl;
    WorldState world;

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kWidth, kHeight));
        g_engineInfo.viewportWidth = kWidth;
        g_engineInfo.viewportHeight = kHeight;
        g_settings = MakeSettings(30);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        SetupLight();
        glCullFace(GL_BACK);
        glEnable(GL_DEPTH_TEST);
    }

    void TearDown() override {
        g_theWorld = nullptr;
        world.ReleaseTextures();
        world.Release();
    }

    // As set-up stage 3 does it: the textures first, then the population.
    bool Populate(const Settings& settings, uint32_t seed = 7) {
        SeedRandom(seed);
        world.ReleaseTextures();
        world.LoadTextures();
        return world.Populate(settings);
    }

    // The view of the current OpenGL matrices, handed to the world the way the frame driver hands it.
    void SetViewFromGl() {
        float projection[16];
        float modelview[16];
        ReadViewMatrices(projection, modelview);
        world.SetView(projection, modelview);
    }

    // One frame as the frame driver runs it, drawing included.
    void DrawnFrame(double dt = kFrame) {
        g_frameTime = dt;
        g_theWorld = &world;
        DrawFrame();
        g_theWorld = nullptr;
    }

    // The driver's frame up to and including the update pass, without drawing anything.
    void UpdateFrame(double dt = kFrame) {
        g_frameTime = dt;
        ApplyProjection();
        world.camera.Update(world, dt);
        ApplyCamera(world.camera);
        SetViewFromGl();
        world.Update(dt);
    }

    // The camera's starting place, with the view volume taken from it.
    void PlanView() {
        ApplyProjection();
        gluLookAt(0, 40, 0, 0, 0, 0, 0, 0, -1);
        SetViewFromGl();
    }

    // Pixels that are not the clear colour.
    int DrawnPixels() {
        glFinish();
        int drawn = 0;
        for (size_t i = 0; i < gl.pixels.size(); i += 4) {
            drawn += gl.pixels[i] != 0 || gl.pixels[i + 1] != 0 || gl.pixels[i + 2] != 255;
        }
        return drawn;
    }

    void ClearToBlue() {
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

TEST_F(WorldTest, PopulationFillsTheWorldFromTheSettings) {
    ASSERT_TRUE(Populate(MakeSettings(30, 2000)));
    EXPECT_EQ(30, world.rabbitCapacity);
    EXPECT_EQ(5, world.activeRabbitCount);
    EXPECT_EQ(2150, world.footprintCapacity);
    EXPECT_EQ(0, world.footprintWrite);
    EXPECT_EQ(150, world.footprintFade);
    EXPECT_EQ(1.0f, world.rabbitScale);
    ASSERT_EQ(1, world.modelCount);
    ASSERT_NE(nullptr, world.models[0].templateRabbit);
    ASSERT_NE(nullptr, world.models[0].mesh);
    EXPECT_EQ(0, world.models[0].templateRabbit->modelKind);
    EXPECT_GT(world.models[0].mesh->jointCount, 26);
    EXPECT_NE(0u, world.pawTexture);
    EXPECT_NE(0u, world.glowTexture);
    for (int i = 0; i < 15; ++i) EXPECT_NE(0u, world.skinTextures[i]) << "skin " << i;

    for (int32_t j = 0; j < 30; ++j) {
        const Rabbit& r = world.rabbits[j];
        EXPECT_EQ(j < 5 ? kRabbitWaiting : kRabbitDormant, r.state) << j;
        EXPECT_EQ(world.models[0].mesh, r.mesh);
        EXPECT_GT(r.vertexCount, 0);
        EXPECT_EQ(0, r.modelKind);
        if (j < 5) EXPECT_EQ(2.0f, r.turnRateGoal) << "waiting rabbits have appeared once already";
    }
    for (int32_t i = 0; i < world.footprintCapacity; ++i) {
        ASSERT_EQ(-1.0f, world.footprints[i].life);
        for (const Vec3& c : world.footprints[i].corners) ASSERT_TRUE(Vec3Equal(Vec3(), c));
    }
    for (int i = 0; i < kParticleCount; ++i) {
        ASSERT_EQ(-1.0f, world.particles[i].life);
        ASSERT_TRUE(Vec3Equal(Vec3(), world.particles[i].position));
    }
    EXPECT_FALSE(world.groundExtentsReady);
}

TEST_F(WorldTest, SkinsAreDifferentUpToFourteenRabbitsAndInTurnFromFifteen) {
    for (int32_t count : {30, 14, 15, 16, 10, 9, 1}) {
        SCOPED_TRACE(testing::Message() << count << " rabbits");
        ASSERT_TRUE(Populate(MakeSettings(count), 100 + count));
        bool used[15] = {};
        for (int32_t j = 0; j < count; ++j) {
            const Rabbit& r = world.rabbits[j];
            ASSERT_GE(r.skinIndex, 0);
            ASSERT_LT(r.skinIndex, 15);
            if (count >= 15) {
                EXPECT_EQ(j % 15, r.skinIndex) << j;
            } else {
                EXPECT_FALSE(used[r.skinIndex]) << "rabbit " << j << " repeats skin " << r.skinIndex;
            }
            used[r.skinIndex] = true;
            ASSERT_GT(r.materialCount, 0);
            EXPECT_EQ(world.skinTextures[r.skinIndex], r.materials[0].texture);
        }
        world.Release();
    }
}

TEST_F(WorldTest, SmallPopulationsDrawTheirSkinsAtRandom) {
    // Fourteen rabbits wear fourteen different skins, but which ones, and in which order, depends on the draws.
    ASSERT_TRUE(Populate(MakeSettings(14), 1));
    std::vector<int32_t> first;
    for (int32_t j = 0; j < 14; ++j) first.push_back(world.rabbits[j].skinIndex);
    world.Release();
    ASSERT_TRUE(Populate(MakeSettings(14), 2));
    std::vector<int32_t> second;
    for (int32_t j = 0; j < 14; ++j) second.push_back(world.rabbits[j].skinIndex);
    EXPECT_NE(first, second);
}

TEST_F(WorldTest, SettingsNoDialogCouldMakeStillGiveARunningScene) {
    struct Case {
        int32_t rabbits, footprints, size;
    };
    const Case cases[] = {{0, 2000, 100}, {-1, 2000, 100}, {2000000000, 2000, 100}, {30, -1, 100},
                          {30, 2000000000, 100}, {30, 0, 0}, {10, 0, -50}, {5, 10, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rabbits << " rabbits, " << c.footprints << " footprints, size "
                                        << c.size);
        ASSERT_TRUE(Populate(MakeSettings(c.rabbits, c.footprints, c.size)));
        EXPECT_GE(world.rabbitCapacity, 0);
        EXPECT_LE(world.rabbitCapacity, kMaxRabbitSlots);
        EXPECT_GT(world.rabbitScale, 0.0f);
        for (int frame = 0; frame < 60; ++frame) DrawnFrame();
        for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
            ASSERT_TRUE(Finite(world.rabbits[j].position)) << j;
            ASSERT_TRUE(Finite(world.rabbits[j].bodyPoint)) << j;
        }
        world.Release();
    }
}

// A window of no width gives a projection with nothing in it; the ground then has no size, and every place the
// rabbits are given is still a number.
TEST_F(WorldTest, AProjectionWithNothingInItGivesAGroundOfNoSize) {
    ASSERT_TRUE(Populate(MakeSettings(10)));
    glMatrixMode(GL_PROJECTION);
    const double zero[16] = {};
    glLoadMatrixd(zero);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetViewFromGl();
    world.Update(kFrame);
    EXPECT_TRUE(world.groundExtentsReady);
    EXPECT_TRUE(std::isfinite(world.groundHalfWidth));
    EXPECT_TRUE(std::isfinite(world.groundHalfDepth));
    for (int frame = 0; frame < 200; ++frame) world.Update(kFrame);
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) EXPECT_TRUE(Finite(world.rabbits[j].position)) << j;
}

TEST_F(WorldTest, TheFirstViewFixesTheGroundToTheStartingView) {
    ASSERT_TRUE(Populate(MakeSettings(30)));
    PlanView();
    ASSERT_TRUE(world.groundExtentsReady);
    // 40 units below a 45-degree view: half the height is 40 tan 22.5; the width follows the aspect ratio.
    const double halfDepth = 40.0 * std::tan(22.5 * kDegToRad);
    EXPECT_NEAR(halfDepth, world.groundHalfDepth, 1e-3);
    EXPECT_NEAR(halfDepth * kWidth / kHeight, world.groundHalfWidth, 1e-3);
    // Later views do not change it.
    ApplyProjection();
    gluLookAt(10, 20, 0, 0, 0, 0, 0, 1, 0);
    SetViewFromGl();
    world.Update(kFrame);
    EXPECT_NEAR(halfDepth, world.groundHalfDepth, 1e-3);
}

TEST_F(WorldTest, AWaitingRabbitIsDrawnOnlyFromTheFrameAfterItEnters) {
    ASSERT_TRUE(Populate(MakeSettings(1)));
    ASSERT_EQ(kRabbitWaiting, world.rabbits[0].state);
    Rabbit& r = world.rabbits[0];
    int frames = 0;
    while (r.state == kRabbitWaiting && frames < 200) {
        PlanView();
        world.Update(kFrame);
        ++frames;
    }
    ASSERT_EQ(kRabbitAppeared, r.state);
    // Bring it into the middle of the view so only its state decides whether it is drawn.
    r.position = r.bodyPoint = Vec3();
    ClearToBlue();
    world.Draw(kFrame);
    EXPECT_EQ(0, DrawnPixels()) << "not drawn in the frame it enters";

    PlanView();
    world.Update(kFrame);
    ASSERT_EQ(kRabbitMoving, r.state);
    ClearToBlue();
    world.Draw(kFrame);
    EXPECT_GT(DrawnPixels(), 50) << "drawn from the next frame on";
}

TEST_F(WorldTest, ARabbitWhoseSphereOnlyTouchesTheViewFromOutsideIsNotDrawn) {
    ASSERT_TRUE(Populate(MakeSettings(1)));
    Rabbit& r = world.rabbits[0];
    PlanView();
    world.Update(kFrame);
    r.state = kRabbitAppeared;
    r.position = r.bodyPoint = Vec3();
    world.Update(kFrame);  // first pose, now moving
    ASSERT_EQ(kRabbitMoving, r.state);
    r.bodyPoint = Vec3();
    // Only the right-hand plane decides: x = 2.75 (the rabbit's culling radius) outside of the body point.
    for (auto& plane : world.viewVolume.planes) plane[0] = plane[1] = plane[2] = plane[3] = 0.0f;
    world.viewVolume.planes[ViewVolume::kRight][0] = 1.0f;
    world.viewVolume.planes[ViewVolume::kRight][3] = -2.75f;
    ClearToBlue();
    world.Draw(kFrame);
    EXPECT_EQ(0, DrawnPixels());
    world.viewVolume.planes[ViewVolume::kRight][3] = -2.7f;
    ClearToBlue();
    world.Draw(kFrame);
    EXPECT_GT(DrawnPixels(), 50);
}

TEST_F(WorldTest, ReleaseFreesEverythingAndCanRunTwice) {
    ASSERT_TRUE(Populate(MakeSettings(30)));
    for (int frame = 0; frame < 30; ++frame) DrawnFrame();
    const uint32_t skin = world.skinTextures[0];
    ASSERT_TRUE(glIsTexture(skin));
    world.ReleaseTextures();
    world.Release();
    EXPECT_FALSE(glIsTexture(skin));
    EXPECT_EQ(nullptr, world.rabbits);
    EXPECT_EQ(nullptr, world.models);
    for (uint32_t name : world.skinTextures) EXPECT_EQ(0u, name);
    EXPECT_EQ(nullptr, world.footprints);
    EXPECT_EQ(nullptr, world.particles);
    EXPECT_EQ(0u, world.pawTexture);
    EXPECT_EQ(0u, world.glowTexture);
    EXPECT_EQ(0, world.rabbitCapacity);
    EXPECT_EQ(0, world.footprintCapacity);
    const long before = g_allocations.load();
    world.ReleaseTextures();
    world.Release();
    EXPECT_EQ(before, g_allocations.load());
    EXPECT_EQ(nullptr, world.rabbits);
    // A released world is an empty one: its passes have nothing to walk.
    DrawnFrame();
}

TEST_F(WorldTest, AFixedSeedAndFixedFrameTimesRepeatARunExactly) {
    struct Snapshot {
        uint32_t random;
        std::vector<float> values;
        std::vector<int32_t> states;
    };
    // Fifteen seconds: rabbits walk on, hop, turn, idle, stamp and fade footprints; most runs see a birth.
    auto run = [&](uint32_t seed, int frames) {
        world.Release();
        world = WorldState();
        EXPECT_TRUE(Populate(MakeSettings(30, 500), seed));
        for (int frame = 0; frame < frames; ++frame) DrawnFrame(frame % 3 == 0 ? 0.02 : 1.0 / 60.0);
        Snapshot s;
        s.random = RandomState();
        for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
            const Rabbit& r = world.rabbits[j];
            for (float v : {r.position.x, r.position.z, r.angles.y, r.growth, r.speed, r.animTime,
                            r.breedCooldown, r.wanderTimer, r.bodyPoint.x, r.bodyPoint.z}) {
                s.values.push_back(v);
            }
            for (uint16_t i = 0; i < r.vertexCount; i += 37) s.values.push_back(r.vertices[i].position.y);
            s.states.push_back(r.state);
            s.states.push_back(r.clipIndex);
            s.states.push_back(r.skinIndex);
        }
        for (int32_t i = 0; i < world.footprintCapacity; ++i) {
            s.values.push_back(world.footprints[i].life);
            s.values.push_back(world.footprints[i].corners[0].x);
        }
        for (int i = 0; i < kParticleCount; ++i) s.values.push_back(world.particles[i].position.y);
        s.values.push_back(world.camera.eye.x);
        s.values.push_back(world.camera.eye.z);
        s.states.push_back(world.activeRabbitCount);
        s.states.push_back(world.footprintWrite);
        return s;
    };
    const Snapshot a = run(4242, 900);
    const Snapshot b = run(4242, 900);
    EXPECT_EQ(a.random, b.random);
    EXPECT_EQ(a.states, b.states);
    ASSERT_EQ(a.values.size(), b.values.size());
    EXPECT_EQ(0, std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)));
    const Snapshot c = run(4243, 900);
    EXPECT_NE(a.random, c.random);
}

TEST_F(WorldTest, FramesAllocateNothing) {
    ASSERT_TRUE(Populate(MakeSettings(50, 10000)));
    // Let the scene fill: rabbits in, footprints down, sparkles in the air.
    for (int frame = 0; frame < 300; ++frame) DrawnFrame();
    Vec3 middle;
    const long updateBefore = g_allocations.load();
    for (int frame = 0; frame < 1200; ++frame) {
        UpdateFrame();
        if (frame % 400 == 0) world.BirthRabbit(middle);  // births and their sparkles happen in the frame too
    }
    const long updateAllocations = g_allocations.load() - updateBefore;
    EXPECT_EQ(0, updateAllocations) << "the update pass";

    const long drawBefore = g_allocations.load();
    for (int frame = 0; frame < 300; ++frame) {
        DrawnFrame();
        if (frame % 100 == 0) world.BirthRabbit(middle);
    }
    const long drawAllocations = g_allocations.load() - drawBefore;
    EXPECT_EQ(0, drawAllocations) << "whole frames";
}

// Skinning works in place, each frame undoing the last; this measures how far that drifts from skinning the
// rabbit's rest vertices (the template's, still in joint space) with its current pose.
float SkinningDrift(const WorldState& world) {
    const Rabbit& rest = *world.models[0].templateRabbit;
    float worst = 0.0f;
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
        const Rabbit& r = world.rabbits[j];
        if (r.state <= kRabbitAppeared) continue;
        for (uint16_t i = 0; i < r.vertexCount; ++i) {
            const MeshVertex& v = r.vertices[i];
            if (v.joint < 0) continue;
            const Mat4& a = r.poses[v.joint].absolute;
            const Vec3 fresh = Mat4TranslateVector(a, Mat4RotateVector(a, rest.vertices[i].position));
            worst = std::fmax(worst, std::fabs(fresh.x - v.position.x));
            worst = std::fmax(worst, std::fabs(fresh.y - v.position.y));
            worst = std::fmax(worst, std::fabs(fresh.z - v.position.z));
        }
    }
    return worst;
}

// The dialog's largest settings (50 rabbits, 10000 footprints, size 150 %) run for the given number of frames at
// 60 a second: the update pass as the frame driver runs it, camera included, nothing drawn. Every ten simulated
// seconds every rabbit must be a number and near the ground; at the end the in-place skinning must still match a
// fresh skinning of each rabbit's pose. One frame costs about a millisecond in a Release build (several in a Debug
// one), nearly all of it skinning, so the test suite runs two minutes and the hour itself (about four minutes of
// Release build) is a long-run test run by hand:
//   world_test --gtest_also_run_disabled_tests --gtest_filter='*AnHour*'
void RunLargestSettings(WorldTest& test, WorldState& world, int frames) {
    const int kMinute = 60 * 60;
    float driftAfterMinute = 0.0f;
    int32_t mostActive = 0;
    float farthest = 0.0f;
    for (int frame = 1; frame <= frames; ++frame) {
        test.UpdateFrame();
        if (frame == kMinute) driftAfterMinute = SkinningDrift(world);
        if (frame % 600 != 0) continue;
        // Rabbits walk on from up to 4 + 3 sizes beyond an edge and steer away from each other towards points up
        // to 40 sizes off, so they may stray well beyond the ground, but the targets they draw bring them back.
        const float reach = 2.0f * std::fmax(world.groundHalfWidth, world.groundHalfDepth) + 40.0f * world.rabbitScale;
        for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
            const Rabbit& r = world.rabbits[j];
            ASSERT_TRUE(Finite(r.position) && Finite(r.bodyPoint) && std::isfinite(r.angles.y) &&
                        std::isfinite(r.growth) && std::isfinite(r.speed))
                << "rabbit " << j << " at frame " << frame;
            ASSERT_EQ(0.0f, r.position.y);
            ASSERT_LT(std::fabs(r.position.x), reach) << "rabbit " << j << " at frame " << frame;
            ASSERT_LT(std::fabs(r.position.z), reach) << "rabbit " << j << " at frame " << frame;
            farthest = std::fmax(farthest, std::fmax(std::fabs(r.position.x), std::fabs(r.position.z)));
        }
        if (world.activeRabbitCount > mostActive) mostActive = world.activeRabbitCount;
    }
    const float drift = SkinningDrift(world);
    std::printf("skinning drift %g after a minute, %g after %d frames; at most %d rabbits active; farthest %g "
                "on a ground of %g x %g\n",
                driftAfterMinute, drift, frames, mostActive, farthest, world.groundHalfWidth,
                world.groundHalfDepth);
    // A pixel of a 1080-line screen, seen from the follow camera's 15 units at this size, is about 0.01 units.
    EXPECT_LT(drift, 0.01f);
    EXPECT_GT(mostActive, 7) << "rabbits bred";
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
        const Rabbit& r = world.rabbits[j];
        if (r.state <= kRabbitAppeared) continue;
        for (uint16_t i = 0; i < r.vertexCount; ++i) {
            ASSERT_TRUE(Finite(r.vertices[i].position));
            ASSERT_LT(std::fabs(r.vertices[i].position.y), 20.0f * world.rabbitScale);
        }
    }
}

TEST_F(WorldTest, TwoMinutesWithTheLargestSettingsStaySound) {
    ASSERT_TRUE(Populate(MakeSettings(50, 10000, 150)));
    RunLargestSettings(*this, world, 2 * 60 * 60);
}

TEST_F(WorldTest, DISABLED_AnHourWithTheLargestSettingsStaysSound) {
    ASSERT_TRUE(Populate(MakeSettings(50, 10000, 150)));
    RunLargestSettings(*this, world, 60 * 60 * 60);
}

}  // namespace
}  // namespace qv
