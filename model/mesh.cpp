#include <cstdlib>
#include <cstring>
#include <new>

#include "model/ms3d.h"
#include "model/new_array.h"
#include "model/rabbit.h"
#include "platform/messages.h"
#include "platform/report.h"

namespace qv {
namespace {

const char* const kNoMemory = kNoMemoryMessage;
const char* const kTooLarge = kModelTooLargeMessage;

// Poses in their initial state, each with its joint's parent and flags.
JointPose* NewPoses(const RabbitMesh& mesh) {
    JointPose* poses = NewArray<JointPose>(static_cast<uint32_t>(mesh.jointCount));
    for (int32_t k = 0; poses && k < mesh.jointCount; ++k) {
        poses[k].parent = mesh.joints[k].parent;
        poses[k].flags = mesh.joints[k].flags;
    }
    return poses;
}

// Frees the arrays a rabbit owns. The texture names its materials hold belong to the world, which loaded them.
void FreeArrays(Rabbit& r) {
    delete[] r.indices;
    r.indices = nullptr;
    r.triangleCount = 0;
    std::free(r.vertices);
    r.vertices = nullptr;
    r.vertexCount = 0;
    r.restVertices = nullptr;
    delete[] r.materials;
    r.materials = nullptr;
    r.materialCount = 0;
    delete[] r.groups;
    r.groups = nullptr;
    r.groupCount = 0;
    delete[] r.poses;
    r.poses = nullptr;
    r.jointCount = 0;
}

// Puts a rabbit on a shared mesh with its clock, clip and placement at their start, poses for the mesh's joints, and
// room for materialCount materials and groupCount groups, which the caller fills in.
bool StartOnMesh(Rabbit& r, const RabbitMesh* mesh, uint16_t materialCount, uint16_t groupCount) {
    r.mesh = mesh;
    r.animTime = 0.0f;
    r.loopClip = false;
    r.timeRate = 1000.0f;
    r.clipStart = 0.0f;
    r.clipEnd = 0.0f;
    r.position = Vec3();
    r.angles = Vec3();
    r.orientation.SetIdentity();
    if (!mesh) return false;
    r.poses = NewPoses(*mesh);
    if (mesh->jointCount && !r.poses) return false;
    r.jointCount = static_cast<uint16_t>(mesh->jointCount);

    r.materials = NewArray<RabbitMaterial>(materialCount);
    r.groups = NewArray<MeshGroup>(groupCount);
    if ((materialCount && !r.materials) || (groupCount && !r.groups)) {
        ReportError(kNoMemory);
        return false;
    }
    r.materialCount = materialCount;
    r.groupCount = groupCount;
    return true;
}

bool SameVertex(const MeshVertex& v, const Vec3& position, const Vec3& normal, float s, float t, int8_t joint) {
    return v.position.x == position.x && v.position.y == position.y && v.position.z == position.z &&
           v.normal.x == normal.x && v.normal.y == normal.y && v.normal.z == normal.z && v.s == s && v.t == t &&
           v.joint == joint;
}

// Zero and minus zero are equal vertices, so they must land in the same slot.
uint32_t FloatKey(float v) {
    uint32_t bits = 0;
    if (v != 0.0f) std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

uint32_t VertexHash(const Vec3& position, const Vec3& normal, float s, float t, int8_t joint) {
    const uint32_t keys[] = {FloatKey(position.x), FloatKey(position.y), FloatKey(position.z), FloatKey(normal.x),
                             FloatKey(normal.y),   FloatKey(normal.z),   FloatKey(s),          FloatKey(t),
                             static_cast<uint8_t>(joint)};
    uint32_t hash = 2166136261u;  // FNV-1a over the keys' bytes
    for (uint32_t key : keys) {
        for (int b = 0; b < 4; ++b) {
            hash ^= (key >> (8 * b)) & 0xFFu;
            hash *= 16777619u;
        }
    }
    return hash;
}

// The slot holding a vertex equal to the corner, or the empty slot where such a vertex belongs.
uint32_t FindWeldSlot(const VertexWeldIndex& index, const MeshVertex* vertices, const Vec3& position,
                      const Vec3& normal, float s, float t, int8_t joint) {
    const uint32_t mask = VertexWeldIndex::kSlotCount - 1;
    uint32_t slot = VertexHash(position, normal, s, t, joint) & mask;
    while (index.slots[slot] != VertexWeldIndex::kEmpty &&
           !SameVertex(vertices[index.slots[slot]], position, normal, s, t, joint)) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

}  // namespace

void VertexWeldIndex::Release() {
    delete[] slots;
    slots = nullptr;
    known = 0;
}

bool RabbitMesh::Build(const Ms3dFile& file) {
    Release();
    totalFrames = file.totalFrames;
    fps = file.fps;
    joints = NewArray<SkeletonJoint>(file.jointCount);
    if (file.jointCount && !joints) {
        ReportError(kNoMemory);
        return false;
    }
    jointCount = file.jointCount;
    return BuildSkeletonJoints(file, joints);
}

void RabbitMesh::Release() {
    for (int32_t k = 0; k < jointCount; ++k) joints[k].Release();
    delete[] joints;
    joints = nullptr;
    jointCount = 0;
}

bool Rabbit::BuildFromModel(const RabbitMesh* sharedMesh, const Ms3dFile& file, uint32_t skinTexture) {
    FreeArrays(*this);
    if (!sharedMesh) return false;
    if (!StartOnMesh(*this, sharedMesh, file.materialCount, file.groupCount)) return false;
    for (uint32_t m = 0; m < materialCount; ++m) {
        materials[m].texture = skinTexture;
        materials[m].mode = file.materials[m].mode;
    }

    // A triangle may sit in more than one group, so the groups together can list more corners than the 16-bit
    // counts hold; such a model is refused rather than indexed short.
    uint32_t triangles = 0;
    for (uint32_t g = 0; g < file.groupCount; ++g) triangles += file.groups[g].triangleCount;
    if (triangles > 0xFFFF) {
        ReportError(kTooLarge);
        return false;
    }
    indices = NewArray<uint16_t>(triangles * 3);
    if (triangles && !indices) return false;
    triangleCount = static_cast<uint16_t>(triangles);

    VertexWeldIndex index;
    uint32_t p = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const Ms3dGroup& source = file.groups[g];
        groups[g].firstIndex = static_cast<int32_t>(p);
        groups[g].materialIndex = source.materialIndex;
        groups[g].triangleCount = source.triangleCount;
        for (uint32_t k = 0; k < source.triangleCount; ++k) {
            const Ms3dTriangle& tri = file.triangles[source.triangleIndices[k]];
            for (int d = 0; d < 3; ++d) {
                const Ms3dVertex& v = file.vertices[tri.vertexIndices[d]];
                bool ok = true;
                const float flippedT = static_cast<float>(1.0 - static_cast<double>(tri.t[d]));
                indices[p++] = WeldVertex(v.position, tri.vertexNormals[d], tri.s[d], flippedT, v.boneId, index, &ok);
                if (!ok) return false;
            }
        }
    }
    return true;
}

uint16_t Rabbit::WeldVertex(const Vec3& position, const Vec3& normal, float s, float t, int8_t joint,
                            VertexWeldIndex& index, bool* ok) {
    if (ok) *ok = true;
    if (!index.slots) {
        index.slots = new (std::nothrow) uint16_t[VertexWeldIndex::kSlotCount];
        if (!index.slots) {
            if (ok) *ok = false;
            return 0;
        }
        for (uint32_t i = 0; i < VertexWeldIndex::kSlotCount; ++i) index.slots[i] = VertexWeldIndex::kEmpty;
        index.known = 0;
    }
    // Vertices added since the last weld are entered in order; of equal ones, the first keeps the slot.
    for (; index.known < vertexCount; ++index.known) {
        const MeshVertex& v = vertices[index.known];
        const uint32_t slot = FindWeldSlot(index, vertices, v.position, v.normal, v.s, v.t, v.joint);
        if (index.slots[slot] == VertexWeldIndex::kEmpty) index.slots[slot] = static_cast<uint16_t>(index.known);
    }
    const uint32_t slot = FindWeldSlot(index, vertices, position, normal, s, t, joint);
    if (index.slots[slot] != VertexWeldIndex::kEmpty) return index.slots[slot];
    // 16-bit indices address at most 65535 vertices.
    if (vertexCount == 0xFFFF) {
        if (ok) *ok = false;
        ReportError(kTooLarge);
        return 0;
    }
    void* grown = std::realloc(vertices, (static_cast<size_t>(vertexCount) + 1) * sizeof(MeshVertex));
    if (!grown) {
        if (ok) *ok = false;
        return 0;
    }
    vertices = static_cast<MeshVertex*>(grown);
    MeshVertex& v = vertices[vertexCount];
    v.position = position;
    v.normal = normal;
    v.s = s;
    v.t = t;
    v.joint = joint;
    index.slots[slot] = vertexCount;
    index.known = vertexCount + 1u;
    return vertexCount++;
}

bool Rabbit::InitFromTemplate(const Rabbit& source) {
    FreeArrays(*this);
    modelKind = source.modelKind;
    if (!StartOnMesh(*this, source.mesh, source.materialCount, source.groupCount)) return false;
    for (uint32_t m = 0; m < materialCount; ++m) materials[m] = source.materials[m];

    indices = NewArray<uint16_t>(source.triangleCount * 3u);
    if (source.triangleCount && !indices) return false;
    triangleCount = source.triangleCount;
    if (triangleCount) std::memcpy(indices, source.indices, triangleCount * 3u * sizeof(uint16_t));
    if (source.vertexCount) {
        vertices = static_cast<MeshVertex*>(std::malloc(source.vertexCount * sizeof(MeshVertex)));
        if (!vertices) return false;
        std::memcpy(vertices, source.vertices, source.vertexCount * sizeof(MeshVertex));
    }
    vertexCount = source.vertexCount;
    restVertices = source.restVertices ? source.restVertices : source.vertices;

    for (uint32_t g = 0; g < groupCount; ++g) groups[g] = source.groups[g];
    return true;
}

// Skinning works in place: each frame's unskin takes the vertices back into joint space, and the skin takes them
// out again with this frame's matrices. A rabbit made from a template takes its joint-space positions straight from
// the template's untouched array: undoing last frame's matrices instead would add a little rounding every frame,
// and over a night's run the rabbits would visibly lose their shape.
void Rabbit::UnskinVertices() {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        MeshVertex& v = vertices[i];
        if (v.joint < 0 || v.joint >= jointCount) continue;
        if (restVertices) {
            v.position = restVertices[i].position;
            v.normal = restVertices[i].normal;
            continue;
        }
        const Mat4& a = poses[v.joint].absolute;
        v.position = Mat4InverseRotateVector(a, Mat4InverseTranslateVector(a, v.position));
        v.normal = Mat4InverseRotateVector(a, v.normal);
    }
}

void Rabbit::SkinVertices() {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        MeshVertex& v = vertices[i];
        if (v.joint < 0 || v.joint >= jointCount) continue;
        const Mat4& a = poses[v.joint].absolute;
        v.position = Mat4TranslateVector(a, Mat4RotateVector(a, v.position));
        v.normal = Mat4RotateVector(a, v.normal);
    }
}

void Rabbit::Destroy() { FreeArrays(*this); }

}  // namespace qv
