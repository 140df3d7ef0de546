#include "model/ms3d.h"

#include <cmath>
#include <cstring>
#include <new>

#include "model/new_array.h"
#include "model/skeleton.h"
#include "platform/messages.h"
#include "platform/report.h"
#include "resources/resource.h"

namespace qv {
namespace {

const char* const kLoadFailed = kLoadFailedMessage;
const char* const kNotMs3d = kNotMs3dMessage;
const char* const kWrongVersion = kWrongVersionMessage;
const char* const kNoMemory = kNoMemoryMessage;
const char* const kDamaged = kDamagedMs3dMessage;

// Every number a rabbit's shape and motion are made from (lengths in model units, angles in radians, key times in
// seconds, normals, texture coordinates) lies within this bound in any real model. Beyond it lies only damage:
// after scaling and a chain of joint matrices such numbers leave the float range, and infinities turn into NaN.
constexpr double kLargestNumber = 1.0e6;
// Frames per second: clip times are frame * 1000 / fps milliseconds, which stay far within range for any rate
// from one frame in eleven days to a million a second.
constexpr double kSlowestFps = 1.0e-6;

// Record sizes in the file; the in-memory records are laid out differently.
constexpr uint32_t kVertexBytes = 15;
constexpr uint32_t kTriangleBytes = 70;
constexpr uint32_t kGroupFixedBytes = 1 + 32 + 2 + 1;  // flags, name, triangle count, material index
constexpr uint32_t kMaterialBytes = 361;
constexpr uint32_t kJointFixedBytes = 1 + 32 + 32 + 12 + 12 + 2 + 2;
constexpr uint32_t kKeyBytes = 16;

// Reads the file front to back. Every read is checked against the bytes that remain, so a file that ends early
// or whose counts promise more than it holds stops the reader instead of taking it past the end.
struct Reader {
    const unsigned char* data;  // first byte of the file
    uint32_t size;              // bytes in the file
    uint32_t at;                // next byte to read

    bool Has(uint32_t bytes) const { return bytes <= size - at; }
    // Room for count records of recordBytes each, worked out without overflow.
    bool HasRecords(uint32_t count, uint32_t recordBytes) const {
        return static_cast<uint64_t>(count) * recordBytes <= size - at;
    }
    void Bytes(void* out, uint32_t n) {
        if (n == 0) return;  // an empty list has no array to copy into
        std::memcpy(out, data + at, n);
        at += n;
    }
    // The file is little-endian, as are both targets, so the bytes copy straight into the numbers.
    uint8_t U8() { return data[at++]; }
    int8_t I8() { return static_cast<int8_t>(data[at++]); }
    uint16_t U16() {
        uint16_t v;
        Bytes(&v, 2);
        return v;
    }
    int32_t I32() {
        int32_t v;
        Bytes(&v, 4);
        return v;
    }
    float F32() {
        float v;
        Bytes(&v, 4);
        return v;
    }
    Vec3 V3() {
        const float x = F32();
        const float y = F32();
        const float z = F32();
        return MakeVec3(x, y, z);
    }
};

// Each section below reads its count, checks that the file holds that many records, allocates the array and
// reads the records. They answer null on success, otherwise the message of the failure.

const char* ReadVertices(Reader& r, Ms3dFile& f) {
    if (!r.Has(2)) return kDamaged;
    const uint16_t count = r.U16();
    if (!r.HasRecords(count, kVertexBytes)) return kDamaged;
    f.vertices = NewArray<Ms3dVertex>(count);
    if (count && !f.vertices) return kNoMemory;
    f.vertexCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Ms3dVertex& v = f.vertices[i];
        v.flags = r.U8();
        v.position = r.V3();
        v.boneId = r.I8();
        v.referenceCount = r.U8();
    }
    return nullptr;
}

const char* ReadTriangles(Reader& r, Ms3dFile& f) {
    if (!r.Has(2)) return kDamaged;
    const uint16_t count = r.U16();
    if (!r.HasRecords(count, kTriangleBytes)) return kDamaged;
    f.triangles = NewArray<Ms3dTriangle>(count);
    if (count && !f.triangles) return kNoMemory;
    f.triangleCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Ms3dTriangle& t = f.triangles[i];
        t.flags = r.U16();
        for (uint16_t& index : t.vertexIndices) index = r.U16();
        for (Vec3& n : t.vertexNormals) n = r.V3();
        for (float& s : t.s) s = r.F32();
        for (float& tc : t.t) tc = r.F32();
        t.smoothingGroup = r.U8();
        t.groupIndex = r.U8();
    }
    return nullptr;
}

const char* ReadGroups(Reader& r, Ms3dFile& f) {
    if (!r.Has(2)) return kDamaged;
    const uint16_t count = r.U16();
    if (!r.HasRecords(count, kGroupFixedBytes)) return kDamaged;
    f.groups = NewArray<Ms3dGroup>(count);
    if (count && !f.groups) return kNoMemory;
    f.groupCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Ms3dGroup& g = f.groups[i];
        if (!r.Has(1 + 32 + 2)) return kDamaged;
        g.flags = r.U8();
        r.Bytes(g.name, 32);
        const uint16_t triangles = r.U16();
        // The triangle list and the material index that follows it must both be there.
        if (!r.Has(triangles * 2u + 1u)) return kDamaged;
        g.triangleIndices = NewArray<uint16_t>(triangles);
        if (triangles && !g.triangleIndices) return kNoMemory;
        g.triangleCount = triangles;
        r.Bytes(g.triangleIndices, triangles * 2u);
        g.materialIndex = r.I8();
    }
    return nullptr;
}

const char* ReadMaterials(Reader& r, Ms3dFile& f) {
    if (!r.Has(2)) return kDamaged;
    const uint16_t count = r.U16();
    if (!r.HasRecords(count, kMaterialBytes)) return kDamaged;
    f.materials = NewArray<Ms3dMaterial>(count);
    if (count && !f.materials) return kNoMemory;
    f.materialCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Ms3dMaterial& m = f.materials[i];
        r.Bytes(m.name, 32);
        for (float& c : m.ambient) c = r.F32();
        for (float& c : m.diffuse) c = r.F32();
        for (float& c : m.specular) c = r.F32();
        for (float& c : m.emissive) c = r.F32();
        m.shininess = r.F32();
        m.transparency = r.F32();
        m.mode = r.U8();
        r.Bytes(m.texture, 128);
        r.Bytes(m.alphamap, 128);
    }
    return nullptr;
}

const char* ReadKeys(Reader& r, uint16_t count, Ms3dKeyframe** keys) {
    if (!r.HasRecords(count, kKeyBytes)) return kDamaged;
    *keys = NewArray<Ms3dKeyframe>(count);
    if (count && !*keys) return kNoMemory;
    for (uint32_t k = 0; k < count; ++k) {
        Ms3dKeyframe& key = (*keys)[k];
        key.time = r.F32();
        for (float& v : key.value) v = r.F32();
    }
    return nullptr;
}

const char* ReadJoints(Reader& r, Ms3dFile& f) {
    if (!r.Has(2)) return kDamaged;
    const uint16_t count = r.U16();
    if (!r.HasRecords(count, kJointFixedBytes)) return kDamaged;
    f.joints = NewArray<Ms3dJoint>(count);
    if (count && !f.joints) return kNoMemory;
    f.jointCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        Ms3dJoint& j = f.joints[i];
        if (!r.Has(kJointFixedBytes)) return kDamaged;
        j.flags = r.U8();
        r.Bytes(j.name, 32);
        r.Bytes(j.parentName, 32);
        j.rotation = r.V3();
        j.position = r.V3();
        const uint16_t rotationKeys = r.U16();
        const uint16_t positionKeys = r.U16();
        // Counts are set only with their arrays, so a release after a failure frees exactly what exists.
        if (const char* e = ReadKeys(r, rotationKeys, &j.rotationKeys)) return e;
        j.rotationKeyCount = rotationKeys;
        if (const char* e = ReadKeys(r, positionKeys, &j.positionKeys)) return e;
        j.positionKeyCount = positionKeys;
    }
    return nullptr;
}

// Indices that point outside their arrays are never used to index. A triangle corner or a group entry naming a
// missing record leaves nothing sensible to draw, so the file is refused; a vertex bound to a missing joint is
// left unbound and a group using a missing material draws with none, as the format allows both. Any negative
// joint or material means none, and reads as -1.
const char* CheckIndices(Ms3dFile& f) {
    for (uint32_t i = 0; i < f.triangleCount; ++i) {
        for (uint16_t index : f.triangles[i].vertexIndices) {
            if (index >= f.vertexCount) return kDamaged;
        }
    }
    for (uint32_t g = 0; g < f.groupCount; ++g) {
        const Ms3dGroup& group = f.groups[g];
        for (uint32_t k = 0; k < group.triangleCount; ++k) {
            if (group.triangleIndices[k] >= f.triangleCount) return kDamaged;
        }
    }
    for (uint32_t i = 0; i < f.vertexCount; ++i) {
        Ms3dVertex& v = f.vertices[i];
        if (v.boneId < 0 || v.boneId >= f.jointCount) v.boneId = -1;
    }
    for (uint32_t g = 0; g < f.groupCount; ++g) {
        Ms3dGroup& group = f.groups[g];
        if (group.materialIndex < 0 || group.materialIndex >= f.materialCount) group.materialIndex = -1;
    }
    return nullptr;
}

bool Usable(float v) { return std::fabs(v) <= kLargestNumber; }  // false for NaN too
bool Usable(const Vec3& v) { return Usable(v.x) && Usable(v.y) && Usable(v.z); }
bool Usable(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!Usable(v[i])) return false;
    }
    return true;
}
bool Usable(const Ms3dKeyframe* keys, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        if (!Usable(keys[k].time) || !Usable(keys[k].value, 3)) return false;
    }
    return true;
}

// A model that reads but cannot be played is refused here, before anything is built from it: a frame rate that
// makes every clip time infinite or NaN, numbers out of bounds, or joints whose parents go round in a loop.
const char* CheckPlayable(const Ms3dFile& f) {
    if (!(f.fps >= kSlowestFps && f.fps <= kLargestNumber)) return kDamaged;
    for (uint32_t i = 0; i < f.vertexCount; ++i) {
        if (!Usable(f.vertices[i].position)) return kDamaged;
    }
    for (uint32_t i = 0; i < f.triangleCount; ++i) {
        const Ms3dTriangle& t = f.triangles[i];
        for (const Vec3& n : t.vertexNormals) {
            if (!Usable(n)) return kDamaged;
        }
        if (!Usable(t.s, 3) || !Usable(t.t, 3)) return kDamaged;
    }
    for (uint32_t i = 0; i < f.jointCount; ++i) {
        const Ms3dJoint& j = f.joints[i];
        if (!Usable(j.rotation) || !Usable(j.position) || !Usable(j.rotationKeys, j.rotationKeyCount) ||
            !Usable(j.positionKeys, j.positionKeyCount))
            return kDamaged;
    }
    if (f.jointCount == 0) return nullptr;
    int32_t* parents = new (std::nothrow) int32_t[f.jointCount];
    uint32_t* walk = new (std::nothrow) uint32_t[f.jointCount];
    const char* failure = kNoMemory;
    if (parents && walk && FindJointParents(f.joints, f.jointCount, parents)) {
        failure = JointParentsLoop(parents, f.jointCount, walk) ? kDamaged : nullptr;
    }
    delete[] parents;
    delete[] walk;
    return failure;
}

}  // namespace

bool Ms3dFile::LoadFromResource(int id) {
    uint32_t size = 0;
    const unsigned char* data = LockModuleResource(id, "MS3DMODEL", &size);
    const char* error = kLoadFailed;
    if (!data || !LoadFromMemory(data, size, &error)) {
        ReportError(error);
        return false;
    }
    return true;
}

bool Ms3dFile::LoadFromMemory(const unsigned char* data, uint32_t size, const char** error) {
    Release();
    fps = 0.0f;
    totalFrames = 0;
    const char* failure = nullptr;
    if (!data) {
        failure = kLoadFailed;
    } else if (size < 10 || std::memcmp(data, "MS3D000000", 10) != 0) {
        failure = kNotMs3d;
    } else if (size < 14) {
        failure = kDamaged;
    } else {
        int32_t version;
        std::memcpy(&version, data + 10, 4);
        if (version != 3 && version != 4) failure = kWrongVersion;
    }
    if (!failure) {
        Reader r{data, size, 14};
        failure = ReadVertices(r, *this);
        if (!failure) failure = ReadTriangles(r, *this);
        if (!failure) failure = ReadGroups(r, *this);
        if (!failure) failure = ReadMaterials(r, *this);
        if (!failure) {
            // Frames per second, the editor's current time (not kept) and the total frames.
            if (r.Has(12)) {
                fps = r.F32();
                r.at += 4;
                totalFrames = r.I32();
                failure = ReadJoints(r, *this);
            } else {
                failure = kDamaged;
            }
        }
        if (!failure) failure = CheckIndices(*this);
        if (!failure) failure = CheckPlayable(*this);
        if (failure) {
            Release();
            fps = 0.0f;
            totalFrames = 0;
        }
    }
    if (error) *error = failure;
    return failure == nullptr;
}

void Ms3dFile::Scale(float factor) {
    for (uint32_t i = 0; i < vertexCount; ++i) vertices[i].position = vertices[i].position.Scaled(factor);
    for (uint32_t i = 0; i < jointCount; ++i) {
        Ms3dJoint& j = joints[i];
        j.position = j.position.Scaled(factor);
        for (uint32_t k = 0; k < j.positionKeyCount; ++k) {
            for (float& v : j.positionKeys[k].value) v = static_cast<float>(static_cast<double>(v) * factor);
        }
    }
}

void Ms3dFile::Release() {
    delete[] vertices;
    vertices = nullptr;
    vertexCount = 0;
    delete[] triangles;
    triangles = nullptr;
    triangleCount = 0;
    for (uint32_t g = 0; g < groupCount; ++g) delete[] groups[g].triangleIndices;
    delete[] groups;
    groups = nullptr;
    groupCount = 0;
    delete[] materials;
    materials = nullptr;
    materialCount = 0;
    for (uint32_t i = 0; i < jointCount; ++i) {
        delete[] joints[i].rotationKeys;
        delete[] joints[i].positionKeys;
    }
    delete[] joints;
    joints = nullptr;
    jointCount = 0;
    delete[] jointSetup;
    jointSetup = nullptr;
}

}  // namespace qv
