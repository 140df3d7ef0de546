/*
 * Checks the MS3D reader from both sides: sound files must land in the right fields, and broken
 * ones must be refused with the right message and leave the object empty. Most tests edit
 * SmallModel(), serialise it and pass the bytes through Load(), which turns the reader's result
 * and message into one value to compare. Other tests read the embedded rabbit or sample files from
 * a shared folder, and skip when that folder is missing. Damaged copies that still load go on
 * through UseModel(), which runs set-up and playback on them, so the reader's checks are tested
 * against the code that relies on them.
 */
#include "model/ms3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/rabbit.h"
#include "model/skeleton.h"
#include "resources/resource.h"
#include "tests/ms3d_builder.h"
#include "tests/report_capture.h"
#include "tests/shared_fixtures.h"

namespace qv {
namespace {

using testing_ms3d::Ms3dBuilder;
using testing_ms3d::SmallModel;

// A std::string, so that EXPECT_EQ compares the text and not the addresses of two literals.
const std::string kDamaged = "Damaged MS3D file!";

// The error is a copy of the reader's message, empty when the reader left a null pointer.
struct LoadResult {
    bool ok;
    std::string error;
};

// The error starts as "untouched", so a reader that leaves the pointer alone is told apart from
// one that sets it: a successful load must replace it, since the tests expect an empty message
// then.
LoadResult Load(Ms3dFile& f, const std::vector<uint8_t>& bytes) {
    const char* error = "untouched";
    // An empty vector may hand out no pointer at all; the reader is given one either way.
    static const uint8_t kNothing = 0;
    const uint8_t* data = bytes.empty() ? &kNothing : bytes.data();
    const bool ok = f.LoadFromMemory(data, static_cast<uint32_t>(bytes.size()), &error);
    return {ok, error ? error : ""};
}

// Covers counts and pointers together, because a count left behind with a null array would send
// later loops through a null pointer. It is used after refused loads and after Release(), which
// must both end in this state.
void ExpectEmpty(const Ms3dFile& f) {
    EXPECT_EQ(0, f.vertexCount);
    EXPECT_EQ(nullptr, f.vertices);
    EXPECT_EQ(0, f.triangleCount);
    EXPECT_EQ(nullptr, f.triangles);
    EXPECT_EQ(0, f.groupCount);
    EXPECT_EQ(nullptr, f.groups);
    EXPECT_EQ(0, f.materialCount);
    EXPECT_EQ(nullptr, f.materials);
    EXPECT_EQ(0, f.jointCount);
    EXPECT_EQ(nullptr, f.joints);
}

// Changes one value in several records and reads it back by name, so a field read at the wrong
// offset shows up as a wrong number. The changed floats are exact in binary, such as 3.25 and
// 0.25, and the reader should copy them unchanged, so exact comparison is right.
TEST(Ms3dReader, ReadsEveryFieldIntoItsPlace) {
    Ms3dBuilder b = SmallModel();
    b.vertices[2] = {1.5f, -2.0f, 3.25f, 1};
    b.triangles[1].normals[2][0] = 0.5f;
    b.triangles[1].t[2] = 0.25f;
    b.groups[0].material = 0;
    // The top bit is set on purpose: read as a signed byte, this would come back as -128 rather
    // than 128.
    b.materialMode = 0x80;
    b.fps = 25.0f;
    b.totalFrames = 123;
    Ms3dFile f;
    const LoadResult r = Load(f, b.Bytes());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ("", r.error);

    // Counts are checked with ASSERT before the arrays are indexed, so a short array ends the test
    // instead of being read past its end.
    ASSERT_EQ(4, f.vertexCount);
    EXPECT_EQ(1.5f, f.vertices[2].position.x);
    EXPECT_EQ(-2.0f, f.vertices[2].position.y);
    EXPECT_EQ(3.25f, f.vertices[2].position.z);
    EXPECT_EQ(1, f.vertices[2].boneId);
    EXPECT_EQ(1, f.vertices[2].referenceCount);

    ASSERT_EQ(2, f.triangleCount);
    // Triangle 1 has corners 0, 2 and 3, unlike the default 0, 1, 2, so a reader that returned the
    // first triangle twice would fail here.
    EXPECT_EQ(0, f.triangles[1].vertexIndices[0]);
    EXPECT_EQ(2, f.triangles[1].vertexIndices[1]);
    EXPECT_EQ(3, f.triangles[1].vertexIndices[2]);
    EXPECT_EQ(0.5f, f.triangles[1].vertexNormals[2].x);
    EXPECT_EQ(1.0f, f.triangles[1].vertexNormals[2].z);
    EXPECT_EQ(1.0f, f.triangles[1].s[1]);
    EXPECT_EQ(0.25f, f.triangles[1].t[2]);
    EXPECT_EQ(1, f.triangles[1].smoothingGroup);

    ASSERT_EQ(1, f.groupCount);
    EXPECT_STREQ("body", f.groups[0].name);
    ASSERT_EQ(2, f.groups[0].triangleCount);
    EXPECT_EQ(1, f.groups[0].triangleIndices[1]);
    EXPECT_EQ(0, f.groups[0].materialIndex);

    ASSERT_EQ(1, f.materialCount);
    EXPECT_STREQ("fur", f.materials[0].name);
    EXPECT_EQ(1.0f, f.materials[0].ambient[3]);
    EXPECT_EQ(10.0f, f.materials[0].shininess);
    EXPECT_EQ(0x80, f.materials[0].mode);
    EXPECT_STREQ("fur.jpg", f.materials[0].texture);

    EXPECT_EQ(25.0f, f.fps);
    EXPECT_EQ(123, f.totalFrames);

    ASSERT_EQ(2, f.jointCount);
    EXPECT_STREQ("tip", f.joints[1].name);
    EXPECT_STREQ("root", f.joints[1].parentName);
    EXPECT_EQ(0.5f, f.joints[1].position.y);
    ASSERT_EQ(2, f.joints[1].rotationKeyCount);
    EXPECT_EQ(0.5f, f.joints[1].rotationKeys[1].time);
    EXPECT_EQ(0.5f, f.joints[1].rotationKeys[1].value[2]);
    EXPECT_EQ(0, f.joints[1].positionKeyCount);
    EXPECT_EQ(nullptr, f.joints[1].positionKeys);  // no keys, no array
    ASSERT_EQ(2, f.joints[0].positionKeyCount);
    EXPECT_EQ(1.0f, f.joints[0].positionKeys[1].value[1]);
    // Reading alone leaves jointSetup null; the parent indices that other tests look up there are
    // checked after PrepareSkeleton().
    EXPECT_EQ(nullptr, f.jointSetup);
    f.Release();
    ExpectEmpty(f);
}

// Fixes which check speaks first when several could. The id is compared before the version, so
// version 7 behind a bad id reports the id. A file under 10 bytes cannot hold the id and gets the
// same message, while 12 bytes hold the id but just two of the four version bytes and count as
// damaged.
TEST(Ms3dReader, HeaderChecksInOrder) {
    struct Case {
        const char* what;
        int32_t version;
        int corruptIdByte;  // -1 for none
        size_t keepBytes;   // 0 keeps the whole file
        const char* message;
    };
    const Case cases[] = {
        {"version 3 reads like 4", 3, -1, 0, nullptr},
        {"version 4", 4, -1, 0, nullptr},
        {"version 2", 2, -1, 0, "Wrong Version!"},
        {"version 5", 5, -1, 0, "Wrong Version!"},
        {"tenth id byte differs", 4, 9, 0, "Not a valid MS3D file!"},
        {"first id byte differs", 4, 0, 0, "Not a valid MS3D file!"},
        {"bad id wins over bad version", 7, 3, 0, "Not a valid MS3D file!"},
        {"shorter than the id", 4, -1, 9, "Not a valid MS3D file!"},
        {"empty", 4, -1, 0xFFFFFFFF, "Not a valid MS3D file!"},
        {"id without a version", 4, -1, 12, "Damaged MS3D file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3dBuilder b = SmallModel();
        b.version = c.version;
        std::vector<uint8_t> bytes = b.Bytes();
        // Flipping one bit is enough to make the id differ; index 9 is its last byte, so a
        // comparison that stopped early would miss it.
        if (c.corruptIdByte >= 0) bytes[c.corruptIdByte] ^= 0x20;
        // Zero already means keep the whole file, so emptying it needs a marker of its own.
        if (c.keepBytes == 0xFFFFFFFF) bytes.clear();
        else if (c.keepBytes) bytes.resize(c.keepBytes);
        Ms3dFile f;
        const LoadResult r = Load(f, bytes);
        if (!c.message) {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_EQ(4, f.vertexCount);
            EXPECT_EQ(2, f.jointCount);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(c.message, r.error);
            ExpectEmpty(f);
        }
        // Runs after refused loads too, so Release() has to accept an object that holds nothing.
        f.Release();
    }
}

// The size of 100 is deliberate: the null pointer has to be noticed by itself, before the size is
// believed. The message differs from the one for an empty file, which does have a pointer.
TEST(Ms3dReader, NoBytesAtAllIsAFailedLoad) {
    Ms3dFile f;
    const char* error = nullptr;
    EXPECT_FALSE(f.LoadFromMemory(nullptr, 100, &error));
    EXPECT_STREQ("Failed to load resource!", error);
}

TEST(Ms3dReader, BytesAfterTheJointsAreIgnored) {
    Ms3dBuilder b = SmallModel();
    // The filler is non-zero, so a reader that took it for more keys or joints would not get
    // harmless zeros.
    b.trailer.assign(500, 0xEE);
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b.Bytes()).ok);
    EXPECT_EQ(2, f.jointCount);
    EXPECT_EQ(1.0f, f.joints[0].positionKeys[1].value[1]);
    f.Release();
}

TEST(Ms3dReader, ModelWithoutJointsReadsAndPreparesNothing) {
    Ms3dBuilder b = SmallModel();
    b.joints.clear();
    // With the joints gone, the old bones 0 and 1 would point at nothing; -1 makes this a plain
    // model without a skeleton.
    for (auto& v : b.vertices) v.bone = -1;
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b.Bytes()).ok);
    EXPECT_EQ(0, f.jointCount);
    EXPECT_EQ(nullptr, f.joints);
    const Vec3 before = f.vertices[2].position;
    // Having no joints counts as success: nothing is allocated and the vertices stay where they
    // were.
    EXPECT_TRUE(f.PrepareSkeleton());
    EXPECT_EQ(nullptr, f.jointSetup);
    EXPECT_TRUE(Vec3Equal(before, f.vertices[2].position));
    f.Release();
}

// Every prefix of a file is a file that ends early: none of them may read, and none may leave anything behind.
TEST(Ms3dReader, EveryShortenedFileIsRefusedAsDamaged) {
    Ms3dBuilder b = SmallModel();
    const std::vector<uint8_t> whole = b.Bytes();
    // The full length is left out, since that one loads. For the small model n runs from 0 to 902.
    for (size_t n = 0; n < whole.size(); ++n) {
        // The copy is exactly n bytes long, so a read past its end shows under the address sanitizer.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Ms3dFile f;
        const LoadResult r = Load(f, cut);
        ASSERT_FALSE(r.ok) << n << " bytes";
        // Up to 9 bytes the id itself is incomplete; from 10 on the id matches and whatever is
        // missing after it is damage.
        EXPECT_EQ(n < 10 ? "Not a valid MS3D file!" : kDamaged, r.error) << n << " bytes";
        ExpectEmpty(f);
    }
}

// Offsets of the count fields of the small model, found by walking it the way the format lays it out.
struct CountField {
    const char* what;
    size_t offset;
};

// Raises one 16-bit count at a time in a file that is otherwise sound. Even the smallest lie,
// 0x0FFF or 4095, asks for more than the 903 bytes hold: 4095 group entries of 2 bytes need 8190,
// and 4095 vertices of 15 bytes need 61425.
TEST(Ms3dReader, CountsThatPromiseMoreThanTheFileHoldsAreRefused) {
    Ms3dBuilder b = SmallModel();
    const std::vector<uint8_t> whole = b.Bytes();
    // The header is 10 id bytes and 4 version bytes. From there the records the small model holds
    // are stepped over: 15 bytes a vertex and 70 a triangle put the triangle count at 76 and the
    // group count at 218.
    const size_t vertexCountAt = 14;
    const size_t triangleCountAt = vertexCountAt + 2 + 4 * 15;
    const size_t groupCountAt = triangleCountAt + 2 + 2 * 70;
    const size_t groupTrianglesAt = groupCountAt + 2 + 1 + 32;
    const size_t materialCountAt = groupTrianglesAt + 2 + 2 * 2 + 1;
    // A material takes 361 bytes, and 12 more hold the frame rate, the current time and the frame
    // total, which leads from 260 to 635.
    const size_t jointCountAt = materialCountAt + 2 + 361 + 12;
    // Skips the first joint's flag byte, its two 32-byte names and its six floats, landing on 726;
    // the position key count follows two bytes later.
    const size_t rotationKeysAt = jointCountAt + 2 + 1 + 32 + 32 + 24;
    const CountField fields[] = {
        {"vertex count", vertexCountAt},         {"triangle count", triangleCountAt},
        {"group count", groupCountAt},           {"group triangle count", groupTrianglesAt},
        {"material count", materialCountAt},     {"joint count", jointCountAt},
        {"rotation key count", rotationKeysAt},  {"position key count", rotationKeysAt + 2},
    };
    // The walk above must land on the counts the builder wrote.
    auto at = [&](size_t o) { return static_cast<uint16_t>(whole[o] | whole[o + 1] << 8); };
    ASSERT_EQ(4, at(vertexCountAt));
    ASSERT_EQ(2, at(triangleCountAt));
    ASSERT_EQ(1, at(groupCountAt));
    ASSERT_EQ(2, at(groupTrianglesAt));
    ASSERT_EQ(1, at(materialCountAt));
    ASSERT_EQ(2, at(jointCountAt));
    ASSERT_EQ(1, at(rotationKeysAt));
    ASSERT_EQ(2, at(rotationKeysAt + 2));
    for (const CountField& field : fields) {
        for (uint16_t lie : {uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(0x0FFF)}) {
            SCOPED_TRACE(std::string(field.what) + " = " + std::to_string(lie));
            std::vector<uint8_t> bytes = whole;
            bytes[field.offset] = static_cast<uint8_t>(lie);
            bytes[field.offset + 1] = static_cast<uint8_t>(lie >> 8);
            Ms3dFile f;
            const LoadResult r = Load(f, bytes);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(kDamaged, r.error);
            ExpectEmpty(f);
        }
    }
}

// Separates two kinds of bad index. A triangle corner or group entry has no meaning without its
// target, so the file is refused. A bone or material may be absent, so a missing one is read as -1
// and the model still loads. The limits are tested right at the edge: with 4 vertices, index 4 is
// the first one outside.
TEST(Ms3dReader, IndicesOutsideTheirArrays) {
    struct Case {
        const char* what;
        void (*edit)(Ms3dBuilder&);
        int (*readAs)(const Ms3dFile&);  // null: the file is refused; otherwise the index as read, -1 for none
    };
    auto bone3 = [](const Ms3dFile& f) { return int(f.vertices[3].boneId); };
    auto material0 = [](const Ms3dFile& f) { return int(f.groups[0].materialIndex); };
    const Case cases[] = {
        {"triangle corner past the vertices", [](Ms3dBuilder& b) { b.triangles[1].v[2] = 4; }, nullptr},
        {"triangle corner far past the vertices", [](Ms3dBuilder& b) { b.triangles[0].v[0] = 0xFFFF; }, nullptr},
        {"group entry past the triangles", [](Ms3dBuilder& b) { b.groups[0].triangles[1] = 2; }, nullptr},
        {"vertex bound to a missing joint", [](Ms3dBuilder& b) { b.vertices[3].bone = 2; }, bone3},
        {"vertex bound to joint 127 of 2", [](Ms3dBuilder& b) { b.vertices[3].bone = 127; }, bone3},
        {"group using a missing material", [](Ms3dBuilder& b) { b.groups[0].material = 1; }, material0},
        {"group using material 127 of 1", [](Ms3dBuilder& b) { b.groups[0].material = 127; }, material0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3dBuilder b = SmallModel();
        c.edit(b);
        Ms3dFile f;
        const LoadResult r = Load(f, b.Bytes());
        if (!c.readAs) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(kDamaged, r.error);
            ExpectEmpty(f);
        } else {
            ASSERT_TRUE(r.ok) << r.error;
            // The builder wrote 1, 2 or 127 here, so -1 shows that the reader replaced the value.
            EXPECT_EQ(-1, c.readAs(f));
        }
        f.Release();
    }
}

TEST(Ms3dReader, ScaleMultipliesLengthsOnly) {
    Ms3dBuilder b = SmallModel();
    b.triangles[0].normals[0][0] = 0.6f;
    Ms3dFile f;
    ASSERT_TRUE(Load(f, b.Bytes()).ok);
    // A quarter is a power of two, so the products are exact and can be compared without a
    // tolerance: the root joint's height of 0.5 becomes 0.125.
    f.Scale(0.25f);
    EXPECT_EQ(0.25f, f.vertices[1].position.x);
    EXPECT_EQ(0.25f, f.vertices[2].position.y);
    EXPECT_EQ(0.125f, f.joints[0].position.y);
    EXPECT_EQ(0.25f, f.joints[0].positionKeys[1].value[1]);
    EXPECT_EQ(0.5f, f.joints[0].positionKeys[1].time);  // times stay
    EXPECT_EQ(0.5f, f.joints[1].rotationKeys[1].value[2]);  // rotations stay
    EXPECT_EQ(0.6f, f.triangles[0].vertexNormals[0].x);  // normals stay
    EXPECT_EQ(1.0f, f.triangles[1].t[1]);
    f.Release();
}

TEST(Ms3dReader, FailuresFromTheResourceAreReported) {
    // The captured messages and quit requests are shared between tests, so they are cleared before
    // counting.
    testing_report::Clear();
    Ms3dFile f;
    // Unlike LoadFromMemory(), this call hands back no message; the text arrives in the capture,
    // along with one request to quit.
    EXPECT_FALSE(f.LoadFromResource(999));
    ASSERT_EQ(1u, testing_report::Messages().size());
    EXPECT_EQ("Failed to load resource!", testing_report::Messages()[0]);
    EXPECT_EQ(1, testing_report::QuitRequests());
    ExpectEmpty(f);
}

// Our own rabbit, as the build embeds it: what the scene relies on - thirteen clips on a 30 frames a second
// timeline of 29 joints, with the paws at joints 12, 16, 25 and 26, and every group wearing material 0, the fur.
TEST(Ms3dReader, EmbeddedRabbitLoadsWithWhatTheSceneNeeds) {
    uint32_t size = 0;
    // A build without the model fails to configure, so the model is always there.
    ASSERT_NE(nullptr, LockModuleResource(kModelResourceId, "MS3DMODEL", &size));
    testing_report::Clear();
    Ms3dFile f;
    ASSERT_TRUE(f.LoadFromResource(kModelResourceId));
    EXPECT_TRUE(testing_report::Messages().empty());
    EXPECT_GT(f.vertexCount, 0);
    EXPECT_GT(f.triangleCount, 0);
    EXPECT_GE(f.groupCount, 1);
    EXPECT_EQ(1, f.materialCount);
    EXPECT_EQ(30.0f, f.fps);
    EXPECT_EQ(200, f.totalFrames);
    // Has to stop the test on a mismatch, because joints up to index 26 are read below.
    ASSERT_EQ(29, f.jointCount);
    for (uint32_t g = 0; g < f.groupCount; ++g) EXPECT_EQ(0, f.groups[g].materialIndex);
    EXPECT_STREQ("armr4", f.joints[12].name);
    EXPECT_STREQ("arml4", f.joints[16].name);
    EXPECT_STREQ("toer", f.joints[25].name);
    EXPECT_STREQ("toel", f.joints[26].name);
    for (uint32_t j = 0; j < f.jointCount; ++j) {
        const Ms3dJoint& joint = f.joints[j];
        for (uint32_t k = 0; k < joint.rotationKeyCount; ++k) {
            // Key times lie between frame 1 and frame 192 of the timeline, as 192 / 30 is 6.4 s.
            // The small margins absorb float rounding.
            EXPECT_GE(joint.rotationKeys[k].time, 1.0f / 30 - 1e-6f);
            EXPECT_LE(joint.rotationKeys[k].time, 6.4f + 1e-5f);
        }
    }
    f.Release();
}

// ---- The public sample models, written by other people with other tools.

class Ms3dFixture : public ::testing::TestWithParam<testing_ms3d::FixtureCounts> {};

// Runs once per row of Fixtures(), comparing the reader's counts with the listed ones, so a
// mistake in a record size that the builder happened to share would show here.
TEST_P(Ms3dFixture, ReadsWithTheListedCounts) {
    const auto& c = GetParam();
    std::vector<uint8_t> bytes;
    if (!testing_ms3d::ReadFile(testing_ms3d::FixtureDir() + c.file, bytes)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    Ms3dFile f;
    const LoadResult r = Load(f, bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(c.vertices, f.vertexCount);
    EXPECT_EQ(c.triangles, f.triangleCount);
    EXPECT_EQ(c.groups, f.groupCount);
    EXPECT_EQ(c.materials, f.materialCount);
    EXPECT_EQ(c.joints, f.jointCount);
    EXPECT_EQ(c.fps, f.fps);
    EXPECT_EQ(c.totalFrames, f.totalFrames);
    f.Release();
}

INSTANTIATE_TEST_SUITE_P(Samples, Ms3dFixture, ::testing::ValuesIn(testing_ms3d::Fixtures()),
                         [](const ::testing::TestParamInfo<testing_ms3d::FixtureCounts>& info) {
                             std::string name = info.param.file;
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so the dot and the extension have to go: "zombie02.ms3d" becomes
                             // "zombie02".
                             return name.substr(0, name.find('.'));
                         });

bool LoadFixture(const char* name, std::vector<uint8_t>& bytes) {
    return testing_ms3d::ReadFile(testing_ms3d::FixtureDir() + name, bytes);
}

// A missing first sample skips the test, but once it is found the other two must be there as well,
// so an incomplete folder is a failure.
TEST(Ms3dSamples, DetailsTheReadMeLists) {
    std::vector<uint8_t> bytes;
    if (!LoadFixture("ninja.ms3d", bytes)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    {
        Ms3dFile f;
        ASSERT_TRUE(Load(f, bytes).ok);
        uint32_t rotations = 0, positions = 0;
        for (uint32_t j = 0; j < f.jointCount; ++j) {
            rotations += f.joints[j].rotationKeyCount;
            positions += f.joints[j].positionKeyCount;
        }
        EXPECT_EQ(1880u, rotations);
        EXPECT_EQ(1880u, positions);
        // The file lists two materials, yet neither group uses one; -1 has to survive rather than
        // turn into material 0.
        EXPECT_EQ(-1, f.groups[0].materialIndex);
        EXPECT_EQ(-1, f.groups[1].materialIndex);
        f.Release();
    }
    ASSERT_TRUE(LoadFixture("dophi.ms3d", bytes));
    {
        Ms3dFile f;
        ASSERT_TRUE(Load(f, bytes).ok);
        int unbound = 0;
        // The comparison adds 1 for a vertex without a joint, which makes 296 of the 527 here.
        for (uint32_t i = 0; i < f.vertexCount; ++i) unbound += f.vertices[i].boneId < 0;
        EXPECT_EQ(296, unbound);
        f.Release();
    }
    ASSERT_TRUE(LoadFixture("animated_cylinder.ms3d", bytes));
    {
        Ms3dFile f;
        ASSERT_TRUE(Load(f, bytes).ok);
        EXPECT_EQ(nullptr, f.materials);
        EXPECT_EQ(-1, f.groups[0].materialIndex);
        f.Release();
    }
}

// ---- Damaged copies of real files: cut short and with bytes changed. Each must either be refused with a message
// or read into a model that the rest of set-up and playback can use, and nothing may read outside the bytes given.

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Runs what set-up and the frames do with a model that was read, so that whatever the reader lets through is
// shown to be safe for the code after it.
void UseModel(Ms3dFile& f) {
    f.Scale(0.25f);
    ASSERT_TRUE(f.PrepareSkeleton());
    RabbitMesh mesh;
    ASSERT_TRUE(mesh.Build(f));
    Rabbit templ;
    // A readable model may still be turned down as a template, and playback is then skipped; this
    // is no failure.
    if (templ.BuildFromModel(&mesh, f, 0)) {
        Rabbit rabbit;
        ASSERT_TRUE(rabbit.InitFromTemplate(templ));
        rabbit.StartClip(0, 10, 1000, true, true);
        for (int frame = 0; frame < 12; ++frame) {
            // Each frame takes the skinning back before the animation moves on, then computes the
            // joint matrices and skins with them; the skinning needs the matrices of the same
            // frame.
            rabbit.UnskinVertices();
            rabbit.AdvanceAnimation(0.05);
            rabbit.ComputeJointMatrices();
            rabbit.SkinVertices();
        }
        rabbit.Destroy();
    }
    // The template was given a pointer to the mesh, so the mesh is released after it.
    templ.Destroy();
    mesh.Release();
}

// Where the format keeps its counts and indices in a real file, so mutations can aim at them.
std::vector<size_t> CountAndIndexOffsets(const std::vector<uint8_t>& d) {
    std::vector<size_t> out;
    auto u16 = [&](size_t o) { return static_cast<size_t>(d[o] | d[o + 1] << 8); };
    size_t o = 14;
    out.push_back(o);
    const size_t nv = u16(o);
    o += 2;
    for (size_t i = 0; i < nv; ++i, o += 15) {
        // A vertex is a flag byte and three floats, 13 bytes, before its bone.
        if (i % 97 == 0) out.push_back(o + 13);  // bone id
    }
    out.push_back(o);
    const size_t nt = u16(o);
    o += 2;
    for (size_t i = 0; i < nt; ++i, o += 70) {
        if (i % 89 == 0) out.push_back(o + 2);  // first corner's vertex index
    }
    out.push_back(o);
    const size_t ng = u16(o);
    o += 2;
    for (size_t g = 0; g < ng; ++g) {
        // Steps over the flag byte and the 32-byte name to the group's triangle count.
        o += 33;
        out.push_back(o);
        const size_t n = u16(o);
        o += 2;
        // An empty group has no first index; its offset would be that of the material index, which
        // is added below.
        if (n) out.push_back(o);  // first triangle index
        o += 2 * n;
        out.push_back(o);  // material index
        o += 1;
    }
    out.push_back(o);
    const size_t nm = u16(o);
    o += 2 + 361 * nm + 12;
    out.push_back(o);
    const size_t nj = u16(o);
    o += 2;
    for (size_t j = 0; j < nj; ++j) {
        // Flag byte, two names and six floats, 89 bytes in all, come before the two key counts.
        o += 1 + 64 + 24;
        out.push_back(o);
        out.push_back(o + 2);
        const size_t keys = u16(o) + u16(o + 2);
        // The two counts take 4 bytes, and a key of either kind is a time and three values, 16
        // bytes.
        o += 4 + 16 * keys;
    }
    return out;
}

constexpr int kModelsUsed = 40;  // readable damaged copies per sample taken on through set-up and playback

class Ms3dDamagedSample : public ::testing::TestWithParam<testing_ms3d::FixtureCounts> {};

// Trying each length would take too long on real files, so the cuts are chosen: the first 64
// lengths, about 400 spread over the file, and four around each listed offset. Duplicate lengths
// do no harm.
TEST_P(Ms3dDamagedSample, CutShortIsRefusedCleanly) {
    std::vector<uint8_t> whole;
    if (!LoadFixture(GetParam().file, whole)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    // Adding 1 keeps the step above zero for files under 400 bytes. A file of 100000 bytes gets a
    // step of 251.
    const size_t step = whole.size() / 400 + 1;
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 64; ++n) lengths.push_back(n);
    for (size_t n = 64; n < whole.size(); n += step) lengths.push_back(n);
    for (size_t n : CountAndIndexOffsets(whole)) {
        // Cuts just before a 16-bit count, between its two bytes, right after it and one byte into
        // what follows.
        for (size_t d = 0; d < 4; ++d) lengths.push_back(n + d);
    }
    int refused = 0, read = 0;
    for (size_t n : lengths) {
        // The added 0 to 3 can pass the end of the file, and building the copy from there would
        // read outside whole.
        if (n > whole.size()) continue;
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Ms3dFile f;
        const LoadResult r = Load(f, cut);
        if (r.ok) {
            // Only a cut inside the bytes after the joints leaves a whole model.
            if (++read <= kModelsUsed) UseModel(f);
        } else {
            ++refused;
            EXPECT_TRUE(r.error == kDamaged || (n < 10 && r.error == "Not a valid MS3D file!"))
                << n << " bytes: " << r.error;
            ExpectEmpty(f);
        }
        f.Release();
    }
    // Guards against a run in which the reader accepted everything and the checks above had
    // nothing to look at.
    EXPECT_GT(refused, 0);
}

// Damages the file first at chosen places and then at random ones. The 14 header bytes stay
// intact, so a refusal can carry no message but the one for damage.
TEST_P(Ms3dDamagedSample, ChangedBytesFailOrReadCleanly) {
    std::vector<uint8_t> whole;
    if (!LoadFixture(GetParam().file, whole)) {
        QUORVAIN_SKIP_WITHOUT_SHARED("no sample models at " << testing_ms3d::FixtureDir());
    }
    // Seeding from the file size gives each sample a fixed sequence that comes out the same on
    // each run.
    uint32_t state = 12345u + static_cast<uint32_t>(whole.size());
    int refused = 0, read = 0;
    // Both loops below share these counters, so the limit on full set-up runs covers them
    // together.
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
        Ms3dFile f;
        const LoadResult r = Load(f, bytes);
        if (r.ok) {
            // Welding is quadratic in the corners, so only the first readable copies go on through set-up.
            if (++read <= kModelsUsed) UseModel(f);
        } else {
            ++refused;
            EXPECT_EQ(kDamaged, r.error);
            ExpectEmpty(f);
        }
        f.Release();
    };
    // Counts and indices set to values that lie.
    for (size_t offset : CountAndIndexOffsets(whole)) {
        for (uint16_t value : {uint16_t(0), uint16_t(1), uint16_t(0x7F), uint16_t(0x80), uint16_t(0xFF),
                               uint16_t(0x100), uint16_t(0x7FFF), uint16_t(0xFFFF)}) {
            std::vector<uint8_t> bytes = whole;
            bytes[offset] = static_cast<uint8_t>(value);
            // Bones and material indices are one byte wide, so for them the high byte lands in the
            // field that follows and changes that as well.
            if (offset + 1 < bytes.size()) bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
            attempt(bytes);
        }
    }
    // Bytes changed at random anywhere after the header.
    for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> bytes = whole;
        // Between 1 and 6 changes, which may hit the same byte twice or write the value already
        // there.
        const int changes = 1 + static_cast<int>(NextRandom(state) % 6);
        for (int k = 0; k < changes; ++k) {
            // Lands between offset 14 and the last byte; the remainder would divide by zero for a
            // file of exactly 14 bytes, which no sample is.
            const size_t at = 14 + NextRandom(state) % (bytes.size() - 14);
            bytes[at] = static_cast<uint8_t>(NextRandom(state));
        }
        attempt(bytes);
    }
    EXPECT_GT(refused, 0);
    // Some damaged copies must load as well, or the set-up and playback path would go untested.
    EXPECT_GT(read, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, Ms3dDamagedSample, ::testing::ValuesIn(testing_ms3d::Fixtures()),
                         [](const ::testing::TestParamInfo<testing_ms3d::FixtureCounts>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// --- Models that read but could never play -------------------------------------------------------------------

TEST(Ms3dReader, ModelsThatCannotPlayAreRefusedAsDamaged) {
    struct Case {
        const char* what;
        void (*edit)(Ms3dBuilder&);
        bool refused;
    };
    const Case cases[] = {
        {"30 frames per second", [](Ms3dBuilder&) {}, false},
        {"fps 0", [](Ms3dBuilder& b) { b.fps = 0.0f; }, true},
        {"fps negative", [](Ms3dBuilder& b) { b.fps = -30.0f; }, true},
        {"fps NaN", [](Ms3dBuilder& b) { b.fps = std::nanf(""); }, true},
        {"fps infinite", [](Ms3dBuilder& b) { b.fps = INFINITY; }, true},
        {"fps so small clip times overflow", [](Ms3dBuilder& b) { b.fps = 1e-30f; }, true},
        {"a joint naming itself", [](Ms3dBuilder& b) { b.joints[0].parent = "root"; }, true},
        {"two joints each the other's parent", [](Ms3dBuilder& b) { b.joints[0].parent = "tip"; }, true},
        {"a loop above a sound joint",
         [](Ms3dBuilder& b) {
             // The leaf is not part of the loop, but following its parents leads into root and
             // tip, which name each other, and so reaches no end.
             testing_ms3d::BJoint leaf;
             leaf.name = "leaf";
             leaf.parent = "tip";
             b.joints.push_back(leaf);
             b.joints[0].parent = "tip";
         },
         true},
        {"a parent listed after its child, no loop", [](Ms3dBuilder& b) { std::swap(b.joints[0], b.joints[1]); },
         false},
        {"rotation key time NaN", [](Ms3dBuilder& b) { b.joints[1].rotationKeys[1].time = std::nanf(""); }, true},
        {"position key time infinite", [](Ms3dBuilder& b) { b.joints[0].positionKeys[0].time = INFINITY; }, true},
        {"key time beyond float milliseconds", [](Ms3dBuilder& b) { b.joints[0].positionKeys[1].time = 1e37f; },
         true},
        {"position key value NaN", [](Ms3dBuilder& b) { b.joints[0].positionKeys[1].value[1] = std::nanf(""); },
         true},
        {"vertex position NaN", [](Ms3dBuilder& b) { b.vertices[2].x = std::nanf(""); }, true},
        {"vertex position infinite", [](Ms3dBuilder& b) { b.vertices[0].z = -INFINITY; }, true},
        {"vertex position far beyond any model", [](Ms3dBuilder& b) { b.vertices[1].y = 3e38f; }, true},
        {"vertex position a million units out", [](Ms3dBuilder& b) { b.vertices[1].y = 1e6f; }, false},
        {"corner normal NaN", [](Ms3dBuilder& b) { b.triangles[0].normals[1][2] = std::nanf(""); }, true},
        {"texture coordinate infinite", [](Ms3dBuilder& b) { b.triangles[1].s[0] = INFINITY; }, true},
        {"joint position NaN", [](Ms3dBuilder& b) { b.joints[1].position[0] = std::nanf(""); }, true},
        {"joint rotation infinite", [](Ms3dBuilder& b) { b.joints[1].rotation[2] = INFINITY; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ms3dBuilder b = SmallModel();
        c.edit(b);
        Ms3dFile f;
        const LoadResult r = Load(f, b.Bytes());
        if (c.refused) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(kDamaged, r.error);
            ExpectEmpty(f);
        } else {
            EXPECT_TRUE(r.ok) << r.error;
        }
        f.Release();
    }
}

// Found by fuzzing: a vertex joint of -5 and a group material of -7 stayed as they were.
TEST(Ms3dReader, JointsAndMaterialsBelowMinusOneReadAsNone) {
    std::vector<uint8_t> bytes;
    // This file lies in the source tree, so its absence is a failure and not a reason to skip.
    ASSERT_TRUE(testing_ms3d::ReadFile(
        QUORVAIN_SOURCE_DIR "/tests/fuzz/regressions/model/ms3d-indices-below-minus-one.ms3d", bytes));
    Ms3dFile f;
    const LoadResult r = Load(f, bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(3, f.vertexCount);
    for (uint32_t i = 0; i < f.vertexCount; ++i) EXPECT_EQ(-1, f.vertices[i].boneId) << i;
    ASSERT_EQ(1, f.groupCount);
    EXPECT_EQ(-1, f.groups[0].materialIndex);
    f.Release();
}

// The most joints the format holds, every parent name matching no joint (each lookup has to look at every name)
// or naming the joint before it (the longest chain). Parents are found by name all the same; how long that takes
// is measured by bench/model_bench.
TEST(Ms3dReader, SixtyFiveThousandJointsFindTheirParents) {
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "a chain" : "no parent found");
        Ms3dBuilder b = SmallModel();
        b.joints.clear();
        // 65535 is the largest value the 16-bit joint count can hold; at 93 bytes a joint the file
        // grows to about 6 MB.
        b.joints.resize(0xFFFF);
        for (uint32_t j = 0; j < b.joints.size(); ++j) {
            b.joints[j].name = "j" + std::to_string(j);
            b.joints[j].parent = chain ? (j ? "j" + std::to_string(j - 1) : "") : "nomatch";
        }
        Ms3dFile f;
        const LoadResult r = Load(f, b.Bytes());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_TRUE(f.PrepareSkeleton());
        // Looks at 66 joints spread over the list, the last being 64805, so the final joint gets
        // its own check below.
        for (uint32_t j = 0; j < f.jointCount; j += 997) {
            // The cast comes before the subtraction so that joint 0 gives -1, the mark for no
            // parent, instead of wrapping around.
            EXPECT_EQ(chain ? static_cast<int32_t>(j) - 1 : -1, f.jointSetup[j].parent) << j;
        }
        EXPECT_EQ(chain ? 0xFFFD : -1, f.jointSetup[0xFFFE].parent);
        f.Release();
    }
}

}  // namespace
}  // namespace qv
