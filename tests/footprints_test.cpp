// The footprint ring on hand-built worlds: how stamps move the two cursors, when a print starts to fade and how
// long it lasts, where its corners go, what the draw submits and the OpenGL state it leaves behind.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>

#include "math/vec.h"
#include "tests/gl_context.h"
#include "tests/gl_probe.h"
#include "settings/settings.h"
#include "world/population.h"
#include "world/world.h"

namespace qv {
namespace {

constexpr int kSide = 64;             // window pixels
constexpr double kFrame = 1.0 / 60.0;  // seconds

// The quad's corners in the rabbit's frame and their texture coordinates.
const float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
const float kCornerZ[4] = {1.0f, 1.0f, -1.0f, -1.0f};
const float kCornerS[4] = {0.0f, 1.0f, 1.0f, 0.0f};
const float kCornerT[4] = {1.0f, 1.0f, 0.0f, 0.0f};

class FootprintTest : public ::testing::Test {
protected:
    GlContext gl;      // declared first: the world's release still needs the context
    WorldState world;
    Rabbit rabbit;     // read for its growth only; orientation is passed on its own
    double frame = kFrame;  // seconds: the frame time a stamp ages the fading print by

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kSide, kSide));
        // The state a frame is in when the footprints are drawn.
        SetFrameDrawState();
        glDepthMask(GL_TRUE);
        world.pawTexture = MakeFlatTexture(255, 255, 255);
    }

    // The ring population makes for these settings; spare slots past its end are allocated but not the ring's.
    void MakeRing(int32_t numFootprints, int32_t numRabbits, int32_t spare = 0) {
        const int32_t capacity = numFootprints + 5 * numRabbits;
        world.footprints = new Footprint[capacity + spare];
        world.footprintCapacity = capacity;
        world.footprintWrite = 0;
        world.footprintFade = 5 * numRabbits;
    }

    void Stamp(const Vec3& point = Vec3()) { world.StampFootprint(point, rabbit.orientation, rabbit, frame); }

    // Straight down on the ground: window x = 8 (x + 4), window y = 8 (4 - z).
    void TopView() {
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4.0, 4.0, -4.0, 4.0, 1.0, 20.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1);
    }

    // A print laid by hand: a square of half side 0.2 centred on (x, 0, z), corners in table order.
    void Lay(int32_t slot, float x, float z, float life) {
        Footprint& f = world.footprints[slot];
        for (int k = 0; k < 4; ++k) f.corners[k] = MakeVec3(x + 0.2f * kCornerX[k], 0.0f, z + 0.2f * kCornerZ[k]);
        f.life = life;
    }

    int LiveSlots() const {
        int live = 0;
        for (int32_t i = 0; i < world.footprintCapacity; ++i) live += world.footprints[i].life > 0.0f;
        return live;
    }
};

int32_t Wrapped(int64_t slot, int32_t capacity) { return static_cast<int32_t>(((slot % capacity) + capacity) % capacity); }

TEST_F(FootprintTest, StampsMoveBothCursorsTogetherAndWrapThemAtTheEndOfTheRing) {
    struct Case {
        const char* name;
        int32_t numFootprints, numRabbits;
        int32_t startWrite, startFade;  // as the ring holds them before the first stamp
        int stamps;
        int32_t write, fade;            // after the stamps
    };
    const Case cases[] = {
        {"defaults, one stamp", 2000, 30, 0, 150, 1, 1, 151},
        {"the fade cursor wraps first", 3, 1, 0, 5, 3, 3, 0},
        {"both back where they started", 3, 1, 0, 5, 8, 0, 5},
        {"several times round", 3, 1, 0, 5, 8 * 5 + 3, 3, 0},
        {"the write cursor reaches the last slot", 3, 1, 6, 3, 1, 7, 4},
        {"the write cursor wraps", 3, 1, 6, 3, 2, 0, 5},
        {"cursors outside the ring are brought inside", 3, 1, 17, -3, 1, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRing(c.numFootprints, c.numRabbits);
        const int32_t capacity = world.footprintCapacity;
        world.footprintWrite = c.startWrite;
        world.footprintFade = c.startFade;
        for (int s = 0; s < c.stamps; ++s) {
            const int32_t w = Wrapped(world.footprintWrite, capacity);
            const int32_t f = Wrapped(world.footprintFade, capacity);
            const float fadingBefore = world.footprints[f].life;
            Stamp();
            ASSERT_GE(world.footprintWrite, 0);
            ASSERT_LT(world.footprintWrite, capacity);
            ASSERT_GE(world.footprintFade, 0);
            ASSERT_LT(world.footprintFade, capacity);
            EXPECT_EQ(Wrapped(int64_t(world.footprintFade) - world.footprintWrite, capacity),
                      Wrapped(int64_t(f) - w, capacity));
            EXPECT_EQ(1.0f, world.footprints[w].life);
            if (f != w) EXPECT_EQ(static_cast<float>(fadingBefore - kFrame), world.footprints[f].life);
        }
        EXPECT_EQ(c.write, world.footprintWrite);
        EXPECT_EQ(c.fade, world.footprintFade);
        world.Release();
    }
}

TEST_F(FootprintTest, ANeverWrittenSlotUnderTheFadeCursorOnlyGetsMoreNegative) {
    MakeRing(3, 1);  // 8 slots, the fade cursor on slot 5, which nothing has written yet
    Stamp();
    EXPECT_EQ(static_cast<float>(-1.0 - kFrame), world.footprints[5].life);
    world.DrawFootprints(kFrame);
    EXPECT_EQ(static_cast<float>(-1.0 - kFrame), world.footprints[5].life);
    EXPECT_EQ(1, LiveSlots());
}

TEST_F(FootprintTest, APrintStaysFullUntilTheNumFootprintsthNewerStampThenIsGoneAboutASecondLater) {
    struct Case {
        int32_t numFootprints, numRabbits;
        double frame;  // seconds per frame, for stamps and draws alike
    };
    const Case cases[] = {{1, 1, kFrame}, {3, 2, kFrame}, {10, 50, 1.0 / 25.0}, {2000, 30, kFrame},
                          {7, 3, 1.0 / 144.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numFootprints << " footprints, " << c.numRabbits << " rabbits, frame "
                                        << c.frame);
        frame = c.frame;
        MakeRing(c.numFootprints, c.numRabbits);
        Stamp();  // the print watched, in slot 0
        world.DrawFootprints(c.frame);
        for (int32_t newer = 1; newer < c.numFootprints; ++newer) {
            Stamp();
            world.DrawFootprints(c.frame);
            ASSERT_EQ(1.0f, world.footprints[0].life) << "after " << newer << " newer prints";
        }
        Stamp();  // the NumFootprints-th newer print
        EXPECT_EQ(static_cast<float>(1.0 - c.frame), world.footprints[0].life);
        // Every newer print is still at full strength: only the watched one fades.
        EXPECT_EQ(c.numFootprints + 1, LiveSlots());
        for (int32_t i = 1; i <= c.numFootprints; ++i) EXPECT_EQ(1.0f, world.footprints[i].life);

        int frames = 0;
        while (world.footprints[0].life > 0.0f && frames < 1000) {
            world.DrawFootprints(c.frame);
            ++frames;
        }
        EXPECT_NEAR(1.0, frames * c.frame, 2.0 * c.frame);
        const float gone = world.footprints[0].life;
        for (int k = 0; k < 10; ++k) world.DrawFootprints(c.frame);
        EXPECT_EQ(gone, world.footprints[0].life);  // skipped once gone
        world.Release();
    }
}

TEST_F(FootprintTest, TheDrawFadesOnlyPrintsBelowFullStrengthAndSubmitsOnlyLiveOnes) {
    struct Row {
        float life;       // before the draw
        float after;      // after a draw of 0.05 s
        bool submitted;   // drawn in this frame
    };
    const Row rows[] = {
        {1.0f, 1.0f, true},                                      // full strength does not fade
        {0.9f, static_cast<float>(0.9f - 0.05), true},           // fading
        {0.1f, static_cast<float>(0.1f - 0.05), true},
        {0.02f, static_cast<float>(0.02f - 0.05), true},         // falls below 0 in this very draw: still submitted
        {0.0f, 0.0f, false},                                     // gone
        {-1.0f, -1.0f, false},                                   // never written
        {-0.5f, -0.5f, false},                                   // faded further by stamps
    };
    constexpr int kRows = sizeof rows / sizeof rows[0];
    MakeRing(kRows, 0);
    for (int i = 0; i < kRows; ++i) Lay(i, -3.0f + i, 0.0f, rows[i].life);

    TopView();
    glDisable(GL_LIGHTING);  // so the feedback reports the colour the draw set
    const std::vector<FeedbackPolygon> polygons = CaptureFeedback([&] { world.DrawFootprints(0.05); });

    bool seen[kRows] = {};
    for (const FeedbackPolygon& p : polygons) {
        for (const FeedbackVertex& v : p.vertices) {
            // Back from window to ground coordinates, then to the print and its corner.
            const double x = v.x / 8.0 - 4.0, z = 4.0 - v.y / 8.0;
            const int i = static_cast<int>(std::lround(x + 3.0));
            ASSERT_GE(i, 0);
            ASSERT_LT(i, kRows);
            ASSERT_TRUE(rows[i].submitted) << "slot " << i;
            seen[i] = true;
            const double alpha = std::fmin(1.0, std::fmax(0.0, rows[i].after * 0.2));
            EXPECT_NEAR(alpha, v.rgba[3], 1e-6) << "slot " << i;
            EXPECT_EQ(0.0f, v.rgba[0]);
            EXPECT_EQ(0.0f, v.rgba[1]);
            EXPECT_EQ(0.0f, v.rgba[2]);
            int corner = -1;
            for (int k = 0; k < 4; ++k) {
                const Vec3& c = world.footprints[i].corners[k];
                if (std::fabs(c.x - x) < 0.02 && std::fabs(c.z - z) < 0.02) corner = k;
            }
            ASSERT_GE(corner, 0);
            EXPECT_EQ(kCornerS[corner], v.tex[0]) << "slot " << i << " corner " << corner;
            EXPECT_EQ(kCornerT[corner], v.tex[1]) << "slot " << i << " corner " << corner;
        }
    }
    for (int i = 0; i < kRows; ++i) {
        EXPECT_EQ(rows[i].submitted, seen[i]) << "slot " << i;
        EXPECT_EQ(rows[i].after, world.footprints[i].life) << "slot " << i;
    }

    // The print that ran out is skipped from now on, and nothing else changes.
    const std::vector<FeedbackPolygon> next = CaptureFeedback([&] { world.DrawFootprints(0.0); });
    double area = 0.0;
    for (const FeedbackPolygon& p : next) area += std::fabs(SignedWindowArea(p));
    EXPECT_NEAR(3 * (0.4 * 8) * (0.4 * 8), area, 0.01);  // three prints of 0.4 x 0.4 at 8 pixels a unit
    EXPECT_EQ(rows[3].after, world.footprints[3].life);
}

TEST_F(FootprintTest, CornersLieOnTheGroundTurnedWithTheRabbitAndSizedByGrowthAndScale) {
    struct Case {
        const char* name;
        float yaw, growth, rabbitScale;
        Vec3 point;
        bool checkCorner0;
        Vec3 corner0;  // where corner 0 must land, when checked
    };
    const Case cases[] = {
        {"facing +z", 0.0f, 1.0f, 1.0f, MakeVec3(0, 0, 0), true, MakeVec3(-0.2f, 0, 0.2f)},
        {"a quarter turn", 90.0f, 1.0f, 1.0f, MakeVec3(0, 0, 0), true, MakeVec3(0.2f, 0, 0.2f)},
        {"a quarter turn, away from the origin", 90.0f, 1.0f, 1.0f, MakeVec3(3, 0, -2), true, MakeVec3(3.2f, 0, -1.8f)},
        {"turned round", 180.0f, 1.0f, 1.0f, MakeVec3(0, 0, 0), true, MakeVec3(0.2f, 0, -0.2f)},
        {"a newborn", 90.0f, 0.3f, 1.0f, MakeVec3(0, 0, 0), true, MakeVec3(0.06f, 0, 0.06f)},
        {"large rabbits", 90.0f, 1.0f, 1.5f, MakeVec3(0, 0, 0), true, MakeVec3(0.3f, 0, 0.3f)},
        {"a paw above the ground", -30.0f, 0.6f, 0.5f, MakeVec3(1, 2.5f, 1), false, Vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRing(2, 1);
        world.rabbitScale = c.rabbitScale;
        rabbit.growth = c.growth;
        rabbit.orientation = Mat4FromEuler(0.0f, c.yaw, 0.0f);
        Stamp(c.point);
        const Footprint& print = world.footprints[0];
        const double yaw = c.yaw * kDegToRad, size = 0.2 * c.growth * c.rabbitScale;
        for (int k = 0; k < 4; ++k) {
            // A right-handed turn about +y: +z goes to +x.
            const double x = kCornerX[k] * std::cos(yaw) + kCornerZ[k] * std::sin(yaw);
            const double z = -kCornerX[k] * std::sin(yaw) + kCornerZ[k] * std::cos(yaw);
            EXPECT_NEAR(c.point.x + x * size, print.corners[k].x, 1e-5) << "corner " << k;
            EXPECT_EQ(0.0f, print.corners[k].y) << "corner " << k;
            EXPECT_NEAR(c.point.z + z * size, print.corners[k].z, 1e-5) << "corner " << k;
        }
        if (c.checkCorner0) {
            EXPECT_NEAR(c.corner0.x, print.corners[0].x, 1e-6);
            EXPECT_NEAR(c.corner0.z, print.corners[0].z, 1e-6);
        }
        // A square 0.4 x growth x scale on a side.
        EXPECT_NEAR(0.4 * c.growth * c.rabbitScale,
                    std::sqrt(Vec3DistanceSq(print.corners[0], print.corners[1])), 1e-5);
        world.Release();
    }
}

TEST_F(FootprintTest, WithNoFootprintsKeptTheFadeCursorStartsInsideTheRing) {
    // NumFootprints 0: the ring is 5 x NumRabbits slots and the fade cursor starts on the slot past its end.
    MakeRing(0, 2, 1);
    const int32_t capacity = world.footprintCapacity;
    ASSERT_EQ(10, capacity);
    ASSERT_EQ(capacity, world.footprintFade);
    Lay(capacity, 9.0f, 9.0f, 0.75f);  // the slot just past the ring, which must stay as it is
    const Footprint beyond = world.footprints[capacity];

    for (int s = 0; s < 3 * capacity + 4; ++s) {
        const int32_t w = world.footprintWrite;
        Stamp(MakeVec3(0.1f * s, 0.0f, 0.0f));
        ASSERT_GE(world.footprintWrite, 0);
        ASSERT_LT(world.footprintWrite, capacity);
        ASSERT_GE(world.footprintFade, 0);
        ASSERT_LT(world.footprintFade, capacity);
        EXPECT_EQ(1.0f, world.footprints[w].life);
        EXPECT_FLOAT_EQ(0.1f * s - 0.2f, world.footprints[w].corners[0].x);
        world.DrawFootprints(kFrame);
    }
    EXPECT_EQ(beyond.life, world.footprints[capacity].life);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(Vec3Equal(beyond.corners[k], world.footprints[capacity].corners[k]));
}

TEST_F(FootprintTest, TheDrawLeavesTheUsualStateWhateverItFinds) {
    struct Case {
        const char* name;
        int livePrints;
        bool blendBefore;
        bool cullBefore;
        float colourBefore[4];
    };
    const Case cases[] = {
        {"an empty ring", 0, false, true, {1, 1, 1, 1}},
        {"live prints", 3, false, true, {1, 1, 1, 1}},
        {"live prints after an odd colour and blending", 3, true, true, {0.25f, 0.5f, 0.75f, 0.125f}},
        {"live prints with culling found off", 3, false, false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRing(4, 1);
        for (int i = 0; i < c.livePrints; ++i) Lay(i, 0.5f * i, 0.0f, i == 0 ? 1.0f : 0.5f);
        TopView();
        c.blendBefore ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        c.cullBefore ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        glColor4fv(c.colourBefore);
        const GlStateSnapshot before = GlStateSnapshot::Take();

        world.DrawFootprints(kFrame);

        const GlStateSnapshot after = GlStateSnapshot::Take();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        EXPECT_FALSE(after.blend);
        EXPECT_TRUE(after.cullFace);
        EXPECT_TRUE(after.depthMask);
        EXPECT_EQ(1.0f, after.colour[0]);
        EXPECT_EQ(1.0f, after.colour[1]);
        EXPECT_EQ(1.0f, after.colour[2]);
        EXPECT_EQ(1.0f, after.colour[3]);
        EXPECT_EQ(GLint(world.pawTexture), after.boundTexture);
        // What the pass leaves to the frame driver.
        EXPECT_EQ(before.lighting, after.lighting);
        EXPECT_EQ(before.depthTest, after.depthTest);
        EXPECT_EQ(before.texture2d, after.texture2d);
        EXPECT_EQ(before.blendSrc, after.blendSrc);
        EXPECT_EQ(before.blendDst, after.blendDst);
        world.footprintCapacity = 0;  // keeps the texture for the next case
        delete[] world.footprints;
        world.footprints = nullptr;
    }
}

TEST_F(FootprintTest, APrintDarkensTheFloorByItsAlphaTimesThePawPicturesAlpha) {
    struct Case {
        const char* name;
        float life;
        uint8_t pawAlpha;   // of the whole paw picture
        int expected;       // red of the floor (white) under the print's centre
    };
    const Case cases[] = {
        {"full strength", 1.0f, 255, 204},        // 255 x (1 - 0.2)
        {"half faded", 0.5f, 255, 230},           // 255 x (1 - 0.1)
        {"outside the paw", 1.0f, 0, 255},        // the picture's clear background
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glDeleteTextures(1, &world.pawTexture);
        world.pawTexture = MakeFlatTexture(255, 255, 255, c.pawAlpha);
        MakeRing(1, 0);
        Lay(0, 0.0f, 0.0f, c.life);
        TopView();
        glDisable(GL_LIGHTING);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        world.DrawFootprints(0.0);
        const uint8_t* centre = gl.Pixel(kSide / 2, kSide / 2);
        EXPECT_NEAR(c.expected, centre[0], 1);
        EXPECT_NEAR(c.expected, centre[1], 1);
        EXPECT_NEAR(c.expected, centre[2], 1);
        EXPECT_EQ(255, gl.Pixel(2, 2)[0]);  // outside the print
        world.Release();
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// With no footprints kept at full strength, every print starts to fade at the next stamp and is gone about a
// second later, rather than lingering at full strength until the ring comes round.
TEST_F(FootprintTest, NoneKeptMeansEveryPrintFadesFromTheNextStamp) {
    Settings settings;
    settings.NumFootprints = 0;
    settings.NumRabbits = 2;
    settings.RabbitScale = 1.0f;
    const PopulationSizes sizes = SizePopulation(settings);
    world.footprints = new Footprint[sizes.footprintCapacity];
    world.footprintCapacity = sizes.footprintCapacity;
    world.footprintWrite = 0;
    world.footprintFade = sizes.footprintFade;
    Stamp(MakeVec3(1, 0, 1));
    EXPECT_EQ(1.0f, world.footprints[0].life);
    Stamp(MakeVec3(2, 0, 2));
    EXPECT_LT(world.footprints[0].life, 1.0f);
    EXPECT_EQ(1.0f, world.footprints[1].life);
    for (int frame = 0; frame < 70; ++frame) world.DrawFootprints(kFrame);
    EXPECT_LE(world.footprints[0].life, 0.0f);
}

}  // namespace
}  // namespace qv
