#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "model/ms3d.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "model/skeleton.h"
#include "resources/resource.h"
#include "tests/gl_context.h"
#include "tests/ms3d_builder.h"
#include "tests/report_capture.h"
#include "tests/shared_fixtures.h"

namespace qv {
namespace {

using testing_ms3d::BTriangle;
using testing_ms3d::Ms3dBuilder;
using testing_ms3d::SmallModel;

// A model read and built as the world builds one (BuildRabbitModel), with the file scaled by the given factor: its
// shared mesh and template rabbit, torn down in the world's order.
struct Built {
    Ms3dFile file;
    RabbitModel model;
    bool ok = false;

    explicit Built(Ms3dBuilder b, float scale = 1.0f, uint32_t skin = 0) {
        const std::vector<uint8_t> bytes = b.Bytes();
        Init(bytes, scale, skin);
    }
    Built(const std::vector<uint8_t>& bytes, float scale) { Init(bytes, scale, 0); }
    void Init(const std::vector<uint8_t>& bytes, float scale, uint32_t skin) {
        const char* error = nullptr;
        ok = file.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error);
        if (!ok) return;
        // The rabbit scale that, times the model scale, is the factor asked for (exactly so for powers of two).
        const float rabbitScale = static_cast<float>(scale / kModelScale);
        ok = BuildRabbitModel(model, file, rabbitScale, skin);
    }
    Rabbit& Templ() { return *model.templateRabbit; }  // only once built
    ~Built() {
        model.Release();
        file.Release();
    }
};

// ---- Welding and building.

TEST(RabbitWeld, EqualCornersShareAVertexAndAnyDifferenceKeepsThemApart) {
    const Vec3 p = MakeVec3(1, 2, 3);
    const Vec3 n = MakeVec3(0, 1, 0);
    Rabbit r;
    VertexWeldIndex weldIndex;
    bool ok = false;
    ASSERT_EQ(0, r.WeldVertex(p, n, 0.5f, 0.25f, 3, weldIndex, &ok));
    EXPECT_TRUE(ok);
    struct Case {
        const char* what;
        Vec3 position;
        Vec3 normal;
        float s, t;
        int8_t joint;
        bool shared;
    };
    const Case cases[] = {
        {"equal in every value", p, n, 0.5f, 0.25f, 3, true},
        {"position differs by one float step", MakeVec3(std::nextafter(1.0f, 2.0f), 2, 3), n, 0.5f, 0.25f, 3, false},
        {"normal differs", p, MakeVec3(0, 0, 1), 0.5f, 0.25f, 3, false},
        {"s differs", p, n, 0.51f, 0.25f, 3, false},
        {"t differs", p, n, 0.5f, 0.26f, 3, false},
        {"joint differs", p, n, 0.5f, 0.25f, 4, false},
        {"no joint", p, n, 0.5f, 0.25f, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t before = r.vertexCount;
        const uint16_t index = r.WeldVertex(c.position, c.normal, c.s, c.t, c.joint, weldIndex, &ok);
        EXPECT_TRUE(ok);
        if (c.shared) {
            EXPECT_EQ(0, index);
            EXPECT_EQ(before, r.vertexCount);
        } else {
            EXPECT_EQ(before, index);
            EXPECT_EQ(before + 1, r.vertexCount);
        }
    }
    // The first of several equal vertices is the one found.
    EXPECT_EQ(1, r.WeldVertex(MakeVec3(std::nextafter(1.0f, 2.0f), 2, 3), n, 0.5f, 0.25f, 3, weldIndex, &ok));
    r.Destroy();
}

TEST(RabbitWeld, SixteenBitIndicesEndAt65535Vertices) {
    Rabbit r;
    r.vertexCount = 0xFFFF;
    r.vertices = static_cast<MeshVertex*>(std::malloc(0xFFFF * sizeof(MeshVertex)));
    ASSERT_NE(nullptr, r.vertices);
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        r.vertices[i] = MeshVertex();
        r.vertices[i].s = static_cast<float>(i);
    }
    testing_report::Clear();
    VertexWeldIndex weldIndex;
    bool ok = true;
    EXPECT_EQ(7, r.WeldVertex(Vec3(), Vec3(), 7.0f, 0.0f, -1, weldIndex, &ok));  // an equal one is still found
    EXPECT_TRUE(ok);
    r.WeldVertex(Vec3(), Vec3(), -1.0f, 0.0f, -1, weldIndex, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(0xFFFF, r.vertexCount);
    ASSERT_EQ(1u, testing_report::Messages().size());
    EXPECT_EQ("Model too large!", testing_report::Messages()[0]);
    r.Destroy();
}

TEST(RabbitBuild, TemplateFromAModel) {
    Ms3dBuilder b = SmallModel();
    b.triangles[1].t[1] = 0.25f;
    b.materialMode = 0x80;
    // A second group holding triangle 0 again, using no material.
    testing_ms3d::BGroup second;
    second.name = "again";
    second.triangles = {0};
    second.material = -1;
    b.groups.push_back(second);
    Built m(b, 1.0f, 77);
    ASSERT_TRUE(m.ok);
    const Rabbit& r = m.Templ();
    EXPECT_EQ(m.model.mesh, r.mesh);
    EXPECT_EQ(2, r.jointCount);
    EXPECT_EQ(-1, r.poses[0].parent);
    EXPECT_EQ(0, r.poses[1].parent);
    EXPECT_EQ(8, r.poses[1].flags);
    ASSERT_EQ(1, r.materialCount);
    EXPECT_EQ(77u, r.materials[0].texture);
    EXPECT_EQ(0x80, r.materials[0].mode);
    ASSERT_EQ(2, r.groupCount);
    EXPECT_EQ(0, r.groups[0].firstIndex);
    EXPECT_EQ(2, r.groups[0].triangleCount);
    EXPECT_EQ(0, r.groups[0].materialIndex);
    EXPECT_EQ(6, r.groups[1].firstIndex);
    EXPECT_EQ(1, r.groups[1].triangleCount);
    EXPECT_EQ(-1, r.groups[1].materialIndex);
    EXPECT_EQ(3, r.triangleCount);
    // Corner 0 is equal in both triangles; corner on vertex 2 differs in s and t between them: five vertices.
    EXPECT_EQ(5, r.vertexCount);
    const uint16_t expected[] = {0, 1, 2, 0, 3, 4, 0, 1, 2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], r.indices[i]) << i;
    // t is flipped: the file's 0.25 is stored as 0.75; 1 becomes 0.
    EXPECT_EQ(0.75f, r.vertices[3].t);
    EXPECT_EQ(0.0f, r.vertices[2].t);
    EXPECT_EQ(1.0f, r.vertices[0].t);
    EXPECT_EQ(0, r.vertices[1].joint);
    EXPECT_EQ(1, r.vertices[4].joint);
    // Positions are the prepared ones, in the bind space of their joint: vertex (1, 1, 0) on joint 1 at (0, 1, 0).
    EXPECT_TRUE(Vec3Equal(MakeVec3(1, 0, 0), r.vertices[3].position));
}

TEST(RabbitBuild, InstancesOwnCopiesAndShareTheSkeleton) {
    Built m(SmallModel(), 1.0f, 5);
    ASSERT_TRUE(m.ok);
    m.Templ().modelKind = 0;
    m.Templ().position = MakeVec3(9, 9, 9);
    Rabbit r;
    r.position = MakeVec3(3, 0, 3);
    r.animTime = 55.0f;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    EXPECT_EQ(m.model.mesh, r.mesh);
    EXPECT_TRUE(Vec3Equal(Vec3(), r.position));
    EXPECT_EQ(0.0f, r.animTime);
    ASSERT_EQ(m.Templ().vertexCount, r.vertexCount);
    ASSERT_EQ(m.Templ().triangleCount, r.triangleCount);
    EXPECT_NE(m.Templ().vertices, r.vertices);
    EXPECT_NE(m.Templ().indices, r.indices);
    EXPECT_NE(m.Templ().poses, r.poses);
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
        EXPECT_TRUE(Vec3Equal(m.Templ().vertices[i].position, r.vertices[i].position));
        EXPECT_EQ(m.Templ().vertices[i].joint, r.vertices[i].joint);
    }
    for (uint32_t i = 0; i < 3u * r.triangleCount; ++i) EXPECT_EQ(m.Templ().indices[i], r.indices[i]);
    EXPECT_EQ(5u, r.materials[0].texture);
    EXPECT_EQ(m.Templ().groups[0].triangleCount, r.groups[0].triangleCount);
    EXPECT_EQ(0, r.poses[1].parent);
    // Skinning the copy leaves the template alone.
    r.StartClip(15, 15, 1000, false, false);
    r.poses[1].rotation = QuatFromEuler(0, 0, 45);
    r.poses[1].rotationMatrix = Mat4FromQuat(r.poses[1].rotation);
    r.ComputeJointMatrices();
    r.SkinVertices();
    EXPECT_FALSE(Vec3Equal(m.Templ().vertices[3].position, r.vertices[3].position));
    EXPECT_TRUE(Vec3Equal(MakeVec3(1, 0, 0), m.Templ().vertices[3].position));
    r.materials[0].texture = 0;
    r.Destroy();
}

TEST(RabbitBuild, GroupsListingTooManyCornersAreRefused) {
    Ms3dBuilder b = SmallModel();
    testing_ms3d::BGroup big;
    big.triangles.assign(40000, 0);
    b.groups = {big, big};
    testing_report::Clear();
    Built m(b);
    EXPECT_FALSE(m.ok);
    ASSERT_EQ(1u, testing_report::Messages().size());
    EXPECT_EQ("Model too large!", testing_report::Messages()[0]);
}

// ---- Skinning.

TEST(RabbitSkin, UnskinUndoesSkinWithinRounding) {
    Built m(SmallModel());
    ASSERT_TRUE(m.ok);
    Rabbit r;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    r.vertices[0].joint = -1;  // one vertex moved by no joint stays where it is
    const Vec3 unbound = r.vertices[0].position;
    std::vector<MeshVertex> rest(r.vertices, r.vertices + r.vertexCount);
    r.poses[0].translation = MakeVec3(3.5f, -2.0f, 0.75f);
    r.poses[0].rotation = QuatFromEuler(10, 70, -35);
    r.poses[0].rotationMatrix = Mat4FromQuat(r.poses[0].rotation);
    r.poses[1].rotation = QuatFromEuler(-50, 5, 120);
    r.poses[1].rotationMatrix = Mat4FromQuat(r.poses[1].rotation);
    r.ComputeJointMatrices();
    r.SkinVertices();
    EXPECT_TRUE(Vec3Equal(unbound, r.vertices[0].position));
    EXPECT_FALSE(Vec3Equal(rest[1].position, r.vertices[1].position));
    r.UnskinVertices();
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
        EXPECT_NEAR(0.0, std::sqrt(Vec3DistanceSq(rest[i].position, r.vertices[i].position)), 1e-5) << i;
        EXPECT_NEAR(0.0, std::sqrt(Vec3DistanceSq(rest[i].normal, r.vertices[i].normal)), 1e-6) << i;
    }
    r.Destroy();
}

TEST(RabbitSkin, HoursOfFramesStayExactlyOnAFreshSkinning) {
    // Every frame starts again from the template's joint-space copy, so nothing builds up however long a rabbit
    // lives: after many frames its vertices are those of a rabbit skinned once with the same matrices.
    Built m(SmallModel());
    ASSERT_TRUE(m.ok);
    Rabbit old;
    ASSERT_TRUE(old.InitFromTemplate(m.Templ()));
    for (int frame = 0; frame < 5000; ++frame) {
        old.UnskinVertices();
        old.poses[0].translation = MakeVec3(0.001f * frame, 0.5f, -0.25f);
        old.poses[1].rotation = QuatFromEuler(0.37f * frame, 0.11f * frame, -0.23f * frame);
        old.poses[1].rotationMatrix = Mat4FromQuat(old.poses[1].rotation);
        old.ComputeJointMatrices();
        old.SkinVertices();
    }
    Rabbit fresh;
    ASSERT_TRUE(fresh.InitFromTemplate(m.Templ()));
    for (int j = 0; j < fresh.jointCount; ++j) fresh.poses[j] = old.poses[j];
    fresh.ComputeJointMatrices();
    fresh.SkinVertices();
    for (uint32_t i = 0; i < old.vertexCount; ++i) {
        EXPECT_TRUE(Vec3Equal(fresh.vertices[i].position, old.vertices[i].position)) << i;
        EXPECT_TRUE(Vec3Equal(fresh.vertices[i].normal, old.vertices[i].normal)) << i;
    }
    old.Destroy();
    fresh.Destroy();
}

TEST(RabbitSkin, BindPoseSkinsBackToTheModelledShape) {
    Built m(SmallModel());
    ASSERT_TRUE(m.ok);
    Rabbit r;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    r.ComputeJointMatrices();  // the initial pose is the bind pose
    r.SkinVertices();
    const Vec3 modelled[] = {MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(1, 1, 0), MakeVec3(1, 1, 0),
                             MakeVec3(0, 1, 0)};
    ASSERT_EQ(5, r.vertexCount);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(0.0, std::sqrt(Vec3DistanceSq(modelled[i], r.vertices[i].position)), 1e-6) << i;
    }
    r.Destroy();
}

// ---- Drawing, on a real (offscreen) OpenGL context.

class RabbitDraw : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    GlContext gl;

    void SetUp() override {
        ASSERT_TRUE(gl.Create(kSize, kSize));
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -4, 4, -10, 10);  // 8 pixels a unit
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
    }

    // A flat quad from (-1, -1) to (1, 1) in the plane z = 0, moved by no joint, in one or more groups.
    static Ms3dBuilder Quad() {
        Ms3dBuilder b = SmallModel();
        b.joints.clear();
        b.vertices = {{-1, -1, 0, -1}, {1, -1, 0, -1}, {1, 1, 0, -1}, {-1, 1, 0, -1}};
        for (BTriangle& t : b.triangles) {
            for (int k = 0; k < 3; ++k) {
                t.s[k] = 0.25f;  // the left texel of a two-texel texture
                t.t[k] = 0.5f;
            }
        }
        return b;
    }

    static uint32_t Texture(const std::vector<uint8_t>& rgba, int width) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return name;
    }

    // Pixels whose red channel is lit, and the centre of their columns in world units.
    int Lit(double* centreX = nullptr, int channel = 0) {
        int count = 0;
        double sumX = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (gl.Pixel(x, y)[channel] > 128) {
                    ++count;
                    sumX += x + 0.5;
                }
            }
        }
        if (centreX && count) *centreX = sumX / count / 8.0 - 4.0;
        return count;
    }
};

TEST_F(RabbitDraw, GrowthScalesAboutThePositionAndRestoresState) {
    Built m(Quad());
    ASSERT_TRUE(m.ok);
    Rabbit& r = m.Templ();
    r.position = MakeVec3(1.5f, 0, 0);
    r.Draw();
    double centre = 0;
    EXPECT_EQ(16 * 16, Lit(&centre));
    EXPECT_NEAR(1.5, centre, 1e-9);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    GLdouble mv[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, mv[i]);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());

    glClear(GL_COLOR_BUFFER_BIT);
    r.growth = 0.25f;  // 2 units across become half a unit: 4 pixels
    r.Draw();
    EXPECT_EQ(4 * 4, Lit(&centre));
    EXPECT_NEAR(1.5, centre, 1e-9);
}

TEST_F(RabbitDraw, ModelIsGrownThenTurnedThenPlaced) {
    Ms3dBuilder b = Quad();
    // A strip from x = 1 to x = 3: turned a quarter about z it stands from y = 1 to y = 3.
    b.vertices = {{1, -0.5f, 0, -1}, {3, -0.5f, 0, -1}, {3, 0.5f, 0, -1}, {1, 0.5f, 0, -1}};
    Built m(b);
    ASSERT_TRUE(m.ok);
    Rabbit& r = m.Templ();
    r.position = MakeVec3(-2, 0, 0);
    r.orientation = Mat4FromEuler(0, 0, -90);  // a quarter turn that takes +x to +y
    r.growth = 0.5f;
    r.Draw();
    // Grown about the origin: x from 0.5 to 1.5; turned: y from 0.5 to 1.5; placed: centred on x = -2.
    double centre = 0;
    EXPECT_EQ(8 * 4, Lit(&centre));
    EXPECT_NEAR(-2.0, centre, 1e-9);
    EXPECT_GT(gl.Pixel(16, 40)[0], 128);  // (-2, 1) in world units
    EXPECT_LT(gl.Pixel(16, 24)[0], 128);  // (-2, -1) stays empty
}

TEST_F(RabbitDraw, GroupsOutsideTheRangeOrEmptyDrawNothing) {
    Ms3dBuilder b = Quad();
    testing_ms3d::BGroup empty;
    empty.name = "empty";
    b.groups.push_back(empty);
    Built m(b);
    ASSERT_TRUE(m.ok);
    const Rabbit& r = m.Templ();
    ASSERT_EQ(2, r.groupCount);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), &r.vertices->position);
    for (int g : {-1, 1, 2, 1000}) r.DrawGroup(g);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
    EXPECT_EQ(0, Lit());
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

TEST_F(RabbitDraw, MaterialTextureIsBoundAndNoMaterialKeepsTheBoundOne) {
    glEnable(GL_TEXTURE_2D);
    const uint32_t redGreen = Texture({255, 0, 0, 255, 0, 255, 0, 255}, 2);
    const uint32_t blue = Texture({0, 0, 255, 255, 0, 0, 255, 255}, 2);
    {
        Built m(Quad(), 1.0f, redGreen);
        ASSERT_TRUE(m.ok);
        m.Templ().Draw();
        EXPECT_EQ(256, Lit(nullptr, 0));  // the left texel, red
        EXPECT_EQ(0, Lit(nullptr, 2));
        m.Templ().materials[0].texture = 0;  // the world owns these names in this test
    }
    glClear(GL_COLOR_BUFFER_BIT);
    {
        Ms3dBuilder b = Quad();
        b.groups[0].material = -1;
        Built m(b, 1.0f, redGreen);
        ASSERT_TRUE(m.ok);
        glBindTexture(GL_TEXTURE_2D, blue);
        m.Templ().Draw();
        EXPECT_EQ(256, Lit(nullptr, 2));  // whatever was bound: blue
        m.Templ().materials[0].texture = 0;
    }
    GLuint names[] = {redGreen, blue};
    glDeleteTextures(2, names);
    glDisable(GL_TEXTURE_2D);
}

TEST_F(RabbitDraw, GeneratedTextureCoordinatesOnlyForMarkedMaterials) {
    glEnable(GL_TEXTURE_2D);
    const uint32_t redGreen = Texture({255, 0, 0, 255, 0, 255, 0, 255}, 2);
    // Object-linear generation with the default planes takes s from x: the quad from x = 0.55 to 0.95 samples
    // the right texel, green, while its own coordinates pick the left, red.
    Ms3dBuilder b = Quad();
    b.vertices = {{0.55f, -1, 0, -1}, {0.95f, -1, 0, -1}, {0.95f, 1, 0, -1}, {0.55f, 1, 0, -1}};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
        SCOPED_TRACE(mode);
        glClear(GL_COLOR_BUFFER_BIT);
        b.materialMode = mode;
        Built m(b, 1.0f, redGreen);
        ASSERT_TRUE(m.ok);
        m.Templ().Draw();
        if (mode) {
            EXPECT_EQ(0, Lit(nullptr, 0));
            EXPECT_GT(Lit(nullptr, 1), 0);
        } else {
            EXPECT_GT(Lit(nullptr, 0), 0);
            EXPECT_EQ(0, Lit(nullptr, 1));
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
        m.Templ().materials[0].texture = 0;
    }
    GLuint name = redGreen;
    glDeleteTextures(1, &name);
    glDisable(GL_TEXTURE_2D);
}

TEST_F(RabbitDraw, AnInstanceBeforeItsFirstUpdateIsDrawnInJointSpace) {
    // Joint 1 sits at (0, 1, 0) in the bind pose: its vertices lie about the origin until skinned.
    Built m(SmallModel());
    ASSERT_TRUE(m.ok);
    Rabbit r;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    EXPECT_TRUE(Vec3Equal(MakeVec3(1, 0, 0), r.vertices[3].position));
    r.Draw();
    EXPECT_GT(Lit(), 0);
    r.Destroy();
}

// The skin a rabbit wears belongs to the world that loaded it and is shared with other rabbits: destroying the
// rabbit leaves the texture alone.
TEST_F(RabbitDraw, DestroyingARabbitLeavesTheSkinItWoreAlone) {
    const uint32_t name = Texture({1, 2, 3, 4, 5, 6, 7, 8}, 2);
    ASSERT_TRUE(glIsTexture(name));
    Built m(Quad(), 1.0f, name);
    ASSERT_TRUE(m.ok);
    Rabbit r;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    ASSERT_GT(r.materialCount, 0);
    EXPECT_EQ(name, r.materials[0].texture);
    r.Destroy();
    m.Templ().Destroy();
    EXPECT_TRUE(glIsTexture(name));
    r.Destroy();  // a second destroy does nothing
    glDeleteTextures(1, &name);
}

// ---- Whole models written by other people: built, played and drawn.

class SampleRabbit : public ::testing::TestWithParam<testing_ms3d::FixtureCounts> {};

TEST_P(SampleRabbit, BuildsPlaysAndDraws) {
    std::vector<uint8_t> bytes;
    if (!testing_ms3d::ReadFile(testing_ms3d::FixtureDir() + GetParam().file, bytes)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    Built m(bytes, 0.25f);
    ASSERT_TRUE(m.ok);
    uint32_t corners = 0;
    for (uint32_t g = 0; g < m.file.groupCount; ++g) corners += 3u * m.file.groups[g].triangleCount;
    EXPECT_EQ(corners, 3u * m.Templ().triangleCount);
    EXPECT_GT(m.Templ().vertexCount, 0);
    EXPECT_LE(m.Templ().vertexCount, corners);
    Rabbit r;
    ASSERT_TRUE(r.InitFromTemplate(m.Templ()));
    r.StartClip(0, m.model.mesh->totalFrames, 1000, true, true);
    for (int frame = 0; frame < 120; ++frame) {
        r.UnskinVertices();
        r.AdvanceAnimation(1.0 / 30);
        r.ComputeJointMatrices();
        r.SkinVertices();
    }
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
        ASSERT_TRUE(std::isfinite(r.vertices[i].position.x) && std::isfinite(r.vertices[i].position.y) &&
                    std::isfinite(r.vertices[i].position.z))
            << i;
    }
    GlContext gl;
    ASSERT_TRUE(gl.Create(32, 32));
    r.Draw();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    r.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleRabbit, ::testing::ValuesIn(testing_ms3d::Fixtures()),
                         [](const ::testing::TestParamInfo<testing_ms3d::FixtureCounts>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// ---- Allocation failures. Replacing the allocator does not mix with the address sanitizer's own, so these run
// in the plain build only.

#if !defined(__SANITIZE_ADDRESS__)
int g_allocationsLeft = -1;  // -1: never fail; otherwise the number of nothrow allocations that still succeed

void* CountedAllocation(std::size_t size) {
    if (g_allocationsLeft == 0) return nullptr;
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    return std::malloc(size ? size : 1);
}

}  // namespace
}  // namespace qv

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qv::CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qv::CountedAllocation(size); }

namespace qv {
namespace {

struct AllocationCase {
    int succeed;  // allocations that succeed before the failing one
    bool reported;
};

TEST(RabbitAllocation, EveryFailedArrayFailsTheStep) {
    Ms3dBuilder b = SmallModel();
    const std::vector<uint8_t> bytes = b.Bytes();
    Ms3dFile file;
    const char* error = nullptr;
    ASSERT_TRUE(file.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error));
    ASSERT_TRUE(file.PrepareSkeleton());

    // The skeleton: the joint array (reported), then each joint's key arrays.
    for (int succeed = 0; succeed < 6; ++succeed) {
        SCOPED_TRACE(succeed);
        testing_report::Clear();
        RabbitMesh mesh;
        g_allocationsLeft = succeed;
        const bool built = mesh.Build(file);
        const bool failed = g_allocationsLeft == 0;
        g_allocationsLeft = -1;
        EXPECT_EQ(failed, !built);
        EXPECT_EQ(succeed == 0 && failed ? 1u : 0u, testing_report::Messages().size());
        mesh.Release();
    }

    RabbitMesh mesh;
    ASSERT_TRUE(mesh.Build(file));
    // The template: poses (silent), materials and groups (reported), indices (silent), then vertex growth.
    const AllocationCase templateCases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const AllocationCase& c : templateCases) {
        SCOPED_TRACE(c.succeed);
        testing_report::Clear();
        Rabbit r;
        g_allocationsLeft = c.succeed;
        EXPECT_FALSE(r.BuildFromModel(&mesh, file, 0));
        g_allocationsLeft = -1;
        EXPECT_EQ(c.reported ? 1u : 0u, testing_report::Messages().size());
        if (c.reported) EXPECT_EQ("Unable to allocate memory!", testing_report::Messages()[0]);
        r.Destroy();
    }
    Rabbit templ;
    ASSERT_TRUE(templ.BuildFromModel(&mesh, file, 0));
    // An instance: poses (silent), materials and groups (reported), indices (silent); vertices come from malloc.
    for (const AllocationCase& c : templateCases) {
        SCOPED_TRACE(c.succeed);
        testing_report::Clear();
        Rabbit r;
        g_allocationsLeft = c.succeed;
        EXPECT_FALSE(r.InitFromTemplate(templ));
        g_allocationsLeft = -1;
        EXPECT_EQ(c.reported ? 1u : 0u, testing_report::Messages().size());
        r.Destroy();
    }
    // The reader: each array it makes.
    for (int succeed = 0; succeed < 8; ++succeed) {
        SCOPED_TRACE(succeed);
        Ms3dFile again;
        g_allocationsLeft = succeed;
        const bool read = again.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error);
        const bool failed = g_allocationsLeft == 0;
        g_allocationsLeft = -1;
        EXPECT_EQ(failed, !read);
        if (failed) EXPECT_STREQ("Unable to allocate memory!", error);
        again.Release();
    }
    // Skeleton preparation's one array.
    {
        Ms3dFile again;
        ASSERT_TRUE(again.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &error));
        g_allocationsLeft = 0;
        EXPECT_FALSE(again.PrepareSkeleton());
        g_allocationsLeft = -1;
        again.Release();
    }
    templ.Destroy();
    mesh.Release();
    file.Release();
}
#endif

}  // namespace
}  // namespace qv
