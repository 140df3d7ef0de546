#include "model/skeleton.h"

#include <cstring>
#include <new>

#include "model/ms3d.h"

namespace qv {
namespace {

// Names are fixed 32-byte fields; a file need not terminate one, so no comparison may run past the field.
constexpr size_t kNameBytes = 32;
size_t NameLength(const char* name) { return strnlen(name, kNameBytes); }
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, kNameBytes) == 0; }

uint32_t HashName(const char* name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0, n = NameLength(name); i < n; ++i) {
        hash ^= static_cast<uint8_t>(name[i]);
        hash *= 16777619u;
    }
    return hash;
}

Mat4 BindMatrix(const Vec3& rotationDegrees, const Vec3& position) {
    Mat4 m = Mat4FromQuat(QuatFromEuler(rotationDegrees.x, rotationDegrees.y, rotationDegrees.z));
    m.SetTranslation(position.x, position.y, position.z);
    return m;
}

}  // namespace

bool Ms3dFile::PrepareSkeleton() {
    if (jointCount == 0) return true;
    delete[] jointSetup;
    jointSetup = new (std::nothrow) JointSetup[jointCount];
    if (!jointSetup) return false;

    // Step 1: each joint's rotation in degrees, then its parent, found by name.
    for (uint32_t i = 0; i < jointCount; ++i) {
        Ms3dJoint& joint = joints[i];
        joint.rotation.Set(ToFloat(joint.rotation.x * kRadToDeg), ToFloat(joint.rotation.y * kRadToDeg),
                           ToFloat(joint.rotation.z * kRadToDeg));
        JointSetup& setup = jointSetup[i];
        setup.flags = joint.flags;
        setup.rotation = joint.rotation;
        setup.position = joint.position;
    }
    int32_t* parents = new (std::nothrow) int32_t[jointCount];
    const bool found = parents && FindJointParents(joints, jointCount, parents);
    for (uint32_t i = 0; found && i < jointCount; ++i) jointSetup[i].parent = parents[i];
    delete[] parents;
    if (!found) return false;

    // Step 2: bind matrices. A parent listed after its child has not been computed yet and still holds the
    // identity, which is what the child then combines with.
    for (uint32_t i = 0; i < jointCount; ++i) {
        JointSetup& setup = jointSetup[i];
        setup.local = BindMatrix(setup.rotation, setup.position);
        setup.absolute = setup.parent >= 0 ? Mat4Multiply(jointSetup[setup.parent].absolute, setup.local) : setup.local;
    }

    // Step 3: vertices and corner normals into the bind space of their joint.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Ms3dVertex& v = vertices[i];
        if (v.boneId < 0) continue;
        const Mat4& a = jointSetup[v.boneId].absolute;
        v.position = Mat4InverseRotateVector(a, Mat4InverseTranslateVector(a, v.position));
    }
    for (uint32_t i = 0; i < triangleCount; ++i) {
        Ms3dTriangle& t = triangles[i];
        for (int k = 0; k < 3; ++k) {
            const int8_t bone = vertices[t.vertexIndices[k]].boneId;
            if (bone < 0) continue;
            t.vertexNormals[k] = Mat4InverseRotateVector(jointSetup[bone].absolute, t.vertexNormals[k]);
        }
    }
    return true;
}

bool FindJointParents(const Ms3dJoint* joints, uint32_t count, int32_t* parents) {
    if (count == 0) return true;
    // Open addressing over joint indices, at most half full; each name is entered once, by its first joint.
    uint32_t slots = 2;
    while (slots < 2 * count) slots *= 2;
    int32_t* table = new (std::nothrow) int32_t[slots];
    if (!table) return false;
    for (uint32_t s = 0; s < slots; ++s) table[s] = -1;
    const uint32_t mask = slots - 1;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t s = HashName(joints[i].name) & mask;; s = (s + 1) & mask) {
            if (table[s] < 0) {
                table[s] = static_cast<int32_t>(i);
                break;
            }
            if (SameName(joints[table[s]].name, joints[i].name)) break;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        parents[i] = -1;
        const char* name = joints[i].parentName;
        if (name[0] == 0) continue;
        for (uint32_t s = HashName(name) & mask; table[s] >= 0; s = (s + 1) & mask) {
            if (SameName(joints[table[s]].name, name)) {
                parents[i] = table[s];
                break;
            }
        }
    }
    delete[] table;
    return true;
}

bool JointParentsLoop(const int32_t* parents, uint32_t count, uint32_t* walk) {
    // Walks up from every joint in turn, marking each joint with the number of the walk that first reached it. A
    // walk that meets its own mark has gone round a loop; one that meets an earlier walk's mark joins a chain
    // already known to end at a root. Every joint is walked over once.
    for (uint32_t j = 0; j < count; ++j) walk[j] = 0;
    for (uint32_t start = 0; start < count; ++start) {
        for (int32_t j = static_cast<int32_t>(start); j >= 0 && static_cast<uint32_t>(j) < count; j = parents[j]) {
            if (walk[j] == start + 1) return true;
            if (walk[j] != 0) break;
            walk[j] = start + 1;
        }
    }
    return false;
}

void SkeletonJoint::Release() {
    delete[] rotationKeys;
    rotationKeys = nullptr;
    delete[] positionKeys;
    positionKeys = nullptr;
    delete[] rotationQuats;
    rotationQuats = nullptr;
    rotationKeyCount = 0;
    positionKeyCount = 0;
}

bool BuildSkeletonJoints(const Ms3dFile& file, SkeletonJoint* joints) {
    if (file.jointCount == 0) return true;
    if (!file.jointSetup || !joints) return false;
    // The single-precision radians-to-degrees factor the key rotations are converted with.
    const float keyDegrees = 57.29578f;
    for (uint32_t i = 0; i < file.jointCount; ++i) {
        const JointSetup& setup = file.jointSetup[i];
        const Ms3dJoint& source = file.joints[i];
        SkeletonJoint& joint = joints[i];
        joint.Release();
        joint.parent = setup.parent;
        joint.flags = setup.flags;
        joint.bindLocal = BindMatrix(setup.rotation, setup.position);

        const int32_t rotations = source.rotationKeyCount;
        const int32_t positions = source.positionKeyCount;
        if (rotations > 0) {
            joint.rotationKeys = new (std::nothrow) SkeletonKey[rotations];
            joint.rotationQuats = new (std::nothrow) Quat[rotations];
        }
        if (positions > 0) joint.positionKeys = new (std::nothrow) SkeletonKey[positions];
        if ((rotations > 0 && (!joint.rotationKeys || !joint.rotationQuats)) ||
            (positions > 0 && !joint.positionKeys)) {
            joint.Release();
            return false;
        }
        joint.rotationKeyCount = rotations;
        joint.positionKeyCount = positions;

        for (int32_t m = 0; m < rotations; ++m) {
            const Ms3dKeyframe& key = source.rotationKeys[m];
            SkeletonKey& out = joint.rotationKeys[m];
            for (int c = 0; c < 3; ++c) out.value[c] = key.value[c];
            joint.rotationQuats[m] = QuatFromEuler(ToFloat(static_cast<double>(key.value[0]) * keyDegrees),
                                                   ToFloat(static_cast<double>(key.value[1]) * keyDegrees),
                                                   ToFloat(static_cast<double>(key.value[2]) * keyDegrees));
            out.time = ToFloat(static_cast<double>(key.time) * 1000.0);
        }
        for (int32_t m = 0; m < positions; ++m) {
            const Ms3dKeyframe& key = source.positionKeys[m];
            SkeletonKey& out = joint.positionKeys[m];
            for (int c = 0; c < 3; ++c) out.value[c] = key.value[c];
            out.time = ToFloat(static_cast<double>(key.time) * 1000.0);
        }
    }
    return true;
}

}  // namespace qv
