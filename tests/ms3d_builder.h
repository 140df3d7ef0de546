/*
 * Builds MS3D images in memory, so that a test can change one value and hand the reader a file
 * that differs just there. A test takes SmallModel(), edits its fields and calls Bytes(), which
 * serialises them into a buffer the builder keeps and returns a copy. Counts come from the
 * container sizes, while indices, parent names and floats go out unchecked, so a deliberately
 * broken model is written as readily as a sound one. The rest finds sample files on disk and holds
 * the counts the reader should report for them.
 */
#pragma once
// Small MS3D files written byte by byte for the model tests, and the public sample models found beside the tree.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"

namespace qv {
namespace testing_ms3d {

// A bone of -1 binds the vertex to no joint; other values index Ms3dBuilder::joints.
struct BVertex {
    float x = 0, y = 0, z = 0;
    int8_t bone = -1;
};

// Normals and texture coordinates belong to the corner, not to the vertex, so two triangles that
// share a vertex may give it different ones.
struct BTriangle {
    uint16_t v[3] = {0, 1, 2};
    float normals[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    float s[3] = {0, 1, 0};
    float t[3] = {0, 0, 1};
};

struct BGroup {
    std::string name = "body";
    std::vector<uint16_t> triangles;
    int8_t material = 0;
};

struct BKey {
    float time = 0;  // seconds
    float value[3] = {0, 0, 0};
};

// The parent is given by name rather than by index, so joints may be listed in any order; a name
// that matches no joint leaves this one without a parent.
struct BJoint {
    std::string name;
    std::string parent;
    float rotation[3] = {0, 0, 0};  // radians
    float position[3] = {0, 0, 0};
    std::vector<BKey> rotationKeys;
    std::vector<BKey> positionKeys;
};

// The parts of an MS3D file; Bytes() writes them in file order.
struct Ms3dBuilder {
    int32_t version = 4;
    std::vector<BVertex> vertices;
    std::vector<BTriangle> triangles;
    std::vector<BGroup> groups;
    int materials = 1;
    uint8_t materialMode = 0;
    float fps = 30.0f;
    int32_t totalFrames = 200;
    std::vector<BJoint> joints;
    std::vector<uint8_t> trailer;  // bytes after the joints

    std::vector<uint8_t> out;

    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F(float v) { Raw(&v, 4); }
    // Copies bytes in memory order, so the numbers come out low byte first, as the format wants,
    // when the tests run on a little-endian machine.
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // Pads with zeros up to width. A string of width bytes or more is cut and leaves no
    // terminating zero: a 40-letter joint name keeps its first 32 letters.
    void Name(const std::string& s, size_t width) {
        std::vector<char> field(width, 0);
        std::memcpy(field.data(), s.data(), s.size() < width ? s.size() : width);
        Raw(field.data(), width);
    }

    // Clearing the buffer first lets a test edit the builder and call this again. Counts are
    // narrowed to 16 bits, so a container of 65536 entries would announce 0. SmallModel() comes to
    // 903 bytes.
    std::vector<uint8_t> Bytes() {
        out.clear();
        Raw("MS3D000000", 10);
        I32(version);
        U16(static_cast<uint16_t>(vertices.size()));
        for (const BVertex& v : vertices) {
            U8(0);
            F(v.x);
            F(v.y);
            F(v.z);
            U8(static_cast<uint8_t>(v.bone));
            U8(1);
        }
        U16(static_cast<uint16_t>(triangles.size()));
        for (const BTriangle& t : triangles) {
            U16(0);
            for (uint16_t i : t.v) U16(i);
            for (const auto& n : t.normals) {
                F(n[0]);
                F(n[1]);
                F(n[2]);
            }
            for (float s : t.s) F(s);
            for (float tc : t.t) F(tc);
            U8(1);
            U8(0);
        }
        U16(static_cast<uint16_t>(groups.size()));
        for (const BGroup& g : groups) {
            U8(0);
            Name(g.name, 32);
            U16(static_cast<uint16_t>(g.triangles.size()));
            for (uint16_t i : g.triangles) U16(i);
            U8(static_cast<uint8_t>(g.material));
        }
        U16(static_cast<uint16_t>(materials));
        for (int m = 0; m < materials; ++m) {
            Name("fur", 32);
            // Sixteen floats make four colours of four components; k = 3, 7, 11 and 15 are the
            // fourth components and get 1.0, the others 0.5.
            for (int k = 0; k < 16; ++k) F(k % 4 == 3 ? 1.0f : 0.5f);
            F(10.0f);
            F(1.0f);
            U8(materialMode);
            Name("fur.jpg", 128);
            Name("", 128);
        }
        F(fps);
        F(0.0f);
        I32(totalFrames);
        U16(static_cast<uint16_t>(joints.size()));
        for (const BJoint& j : joints) {
            U8(8);
            Name(j.name, 32);
            Name(j.parent, 32);
            for (float r : j.rotation) F(r);
            for (float p : j.position) F(p);
            U16(static_cast<uint16_t>(j.rotationKeys.size()));
            U16(static_cast<uint16_t>(j.positionKeys.size()));
            for (const BKey& k : j.rotationKeys) {
                F(k.time);
                for (float v : k.value) F(v);
            }
            for (const BKey& k : j.positionKeys) {
                F(k.time);
                for (float v : k.value) F(v);
            }
        }
        Raw(trailer.data(), trailer.size());
        return out;
    }
};

// A little two-joint model: a quad of two triangles in one group, the upper corners moved by joint 1.
inline Ms3dBuilder SmallModel() {
    Ms3dBuilder b;
    b.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    BTriangle t0;
    t0.v[0] = 0;
    t0.v[1] = 1;
    t0.v[2] = 2;
    BTriangle t1;
    t1.v[0] = 0;
    t1.v[1] = 2;
    t1.v[2] = 3;
    // These follow the corner positions: vertices 0, 2 and 3 get (0,0), (1,1) and (0,1).
    t1.s[0] = 0;
    t1.s[1] = 1;
    t1.s[2] = 0;
    t1.t[0] = 0;
    t1.t[1] = 1;
    t1.t[2] = 1;
    b.triangles = {t0, t1};
    BGroup g;
    g.triangles = {0, 1};
    b.groups = {g};
    BJoint root;
    root.name = "root";
    root.position[1] = 0.5f;
    // At 30 frames a second, 1/30 s is frame 1 and 0.5 s is frame 15. Over that span the root
    // moves by 1 along y while the tip turns by 0.5 radians about z.
    root.positionKeys = {{1.0f / 30, {0, 0, 0}}, {0.5f, {0, 1, 0}}};
    root.rotationKeys = {{1.0f / 30, {0, 0, 0}}};
    BJoint tip;
    tip.name = "tip";
    tip.parent = "root";
    tip.position[1] = 0.5f;
    tip.rotationKeys = {{1.0f / 30, {0, 0, 0}}, {0.5f, {0, 0, 0.5f}}};
    b.joints = {root, tip};
    return b;
}

// When the file cannot be read, bytes keeps what it held before.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::string read;
    if (!fixtures::ReadWholeFile(path, &read)) return false;
    bytes.assign(read.begin(), read.end());
    return true;
}

// The public sample models live outside the tree; tests that need them skip when the folder is missing.
inline std::string FixtureDir() { return std::string(QUORVAIN_SHARED_DIR) + "/fixtures/ms3d/"; }

struct FixtureCounts {
    const char* file;
    uint16_t vertices;
    uint16_t triangles;
    uint16_t groups;
    uint16_t materials;
    uint16_t joints;
    float fps;
    int32_t totalFrames;
};

// What the fixture folder's read-me lists for each model.
inline const std::vector<FixtureCounts>& Fixtures() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<FixtureCounts> kFixtures = {
        {"ninja.ms3d", 839, 1007, 2, 2, 28, 25.0f, 300},
        {"zombie02.ms3d", 377, 735, 1, 1, 19, 24.0f, 200},
        {"dophi.ms3d", 527, 564, 1, 1, 3, 24.0f, 30},
        {"animated_cylinder.ms3d", 86, 168, 1, 0, 3, 24.0f, 300},
        {"nehe_model.ms3d", 40, 76, 1, 2, 9, 24.0f, 24},
        {"jeep1.ms3d", 1190, 2032, 7, 1, 0, 1.0f, 1},
        {"chair.ms3d", 612, 1052, 11, 1, 0, 15.0f, 1},
    };
    return kFixtures;
}

}  // namespace testing_ms3d
}  // namespace qv
