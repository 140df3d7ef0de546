#pragma once
#include <cstdint>

#include "math/vec.h"

namespace qv {

struct Ms3dFile;
struct Ms3dJoint;

// One joint's bind pose, built during skeleton preparation and released with the model file.
struct JointSetup {
    int32_t parent = -1;  // index of the parent joint, -1 for a root
    uint8_t flags = 0;
    Vec3 rotation;        // Euler angles, degrees
    Vec3 position;        // relative to the parent, model units (scaled)
    Mat4 local;           // bind pose relative to the parent
    Mat4 absolute;        // bind pose in model space
};

struct SkeletonKey {
    float time = 0.0f;    // milliseconds on the model timeline
    float value[3] = {};  // radians (rotation keys, kept as read) or model units (position keys)
};

// One joint of the skeleton all rabbits share; read-only after set-up.
struct SkeletonJoint {
    int32_t parent = -1;  // -1 for a root
    uint8_t flags = 0;
    int32_t rotationKeyCount = 0;
    int32_t positionKeyCount = 0;
    SkeletonKey* rotationKeys = nullptr;  // owned; only the times are read during playback
    SkeletonKey* positionKeys = nullptr;  // owned; translations relative to the bind pose
    Quat* rotationQuats = nullptr;        // owned; one per rotation key
    Mat4 bindLocal;                       // bind pose relative to the parent

    void Release();  // frees the three arrays; safe to repeat
};

// Each joint's parent: the first joint whose name equals its parent name exactly, -1 for an empty or unknown name.
// Takes time in proportion to the joint count, however many joints share or miss a name. False when its lookup
// table cannot be made.
bool FindJointParents(const Ms3dJoint* joints, uint32_t count, int32_t* parents);

// True when following parents from some joint comes back to it (a joint naming itself included): such a skeleton
// has no bind pose, and played, its matrices multiply without end. walk is scratch room for count entries.
bool JointParentsLoop(const int32_t* parents, uint32_t count, uint32_t* walk);

// Fills `joints` (jointCount entries, constructed) from a prepared model file. False when an array cannot be made.
bool BuildSkeletonJoints(const Ms3dFile& file, SkeletonJoint* joints);

}  // namespace qv
