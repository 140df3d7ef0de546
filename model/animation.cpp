/*
 * Moves a rabbit's joints through a clip on a millisecond clock and turns the resulting poses into
 * matrices. StartClip sets the range and records the current pose. Each AdvanceAnimation call then
 * either blends from that pose with the clock held, or moves the clock and samples the keys. Both
 * paths write only the joints' rotations and translations, so ComputeJointMatrices has to run
 * afterwards for the new pose to reach the matrices.
 */
#include "model/rabbit.h"

namespace qv {
namespace {

// Index of the first key at or after time, searching from key 0; the last key when every key is earlier.
int32_t FirstKeyFrom(const SkeletonKey* keys, int32_t count, float time) {
    // Keys at 0, 100 and 200 give index 1 for time 100 and index 2 for time 250. An empty list
    // would give -1, so callers check the count first.
    for (int32_t i = 0; i < count; ++i) {
        if (keys[i].time >= time) return i;
    }
    return count - 1;
}

Vec3 Lerp(const Vec3& from, const float* to, double f) {
    return MakeVec3(ToFloat(from.x + (to[0] - static_cast<double>(from.x)) * f),
                    ToFloat(from.y + (to[1] - static_cast<double>(from.y)) * f),
                    ToFloat(from.z + (to[2] - static_cast<double>(from.z)) * f));
}

Vec3 KeyVec3(const SkeletonKey& key) { return MakeVec3(key.value[0], key.value[1], key.value[2]); }

// Quaternion and matrix change together: blends and StartClip read the first, ComputeJointMatrices
// the second.
void SetRotation(JointPose& pose, const Quat& q) {
    pose.rotation = q;
    pose.rotationMatrix = Mat4FromQuat(q);
}

// While a blend runs the clip's clock stands still: the pose moves from where the rabbit was when the clip
// started towards the clip's first keys.
void SampleBlend(JointPose& pose, const SkeletonJoint& joint, float animTime, float blendFactor) {
    if (joint.rotationKeyCount > 0) {
        const int32_t j = FirstKeyFrom(joint.rotationKeys, joint.rotationKeyCount, animTime);
        SetRotation(pose, QuatSlerp(pose.blendFromRotation, joint.rotationQuats[j], blendFactor));
    }
    if (joint.positionKeyCount > 0) {
        const int32_t i = FirstKeyFrom(joint.positionKeys, joint.positionKeyCount, animTime);
        pose.translation = Lerp(pose.blendFromTranslation, joint.positionKeys[i].value, blendFactor);
    }
}

// Key searches resume from the stored index and only move forward; a key whose time equals animTime is the
// upper key of the pair, so sampling at a key's time gives that key.
void SamplePlaying(JointPose& pose, const SkeletonJoint& joint, float animTime) {
    const int32_t positions = joint.positionKeyCount;
    if (positions > 0) {
        const SkeletonKey* t = joint.positionKeys;
        int32_t i = pose.positionKey;
        while (i < positions && t[i].time < animTime) ++i;
        // May equal the key count, meaning every key has passed; later calls then skip the search
        // and hold the last key.
        pose.positionKey = i;
        if (i == 0) {
            pose.translation = KeyVec3(t[0]);
        } else if (i == positions) {
            pose.translation = KeyVec3(t[positions - 1]);
        } else {
            // Between keys at 100 and 200, animTime 125 gives f = 0.25.
            const float f = ToFloat((static_cast<double>(animTime) - t[i - 1].time) /
                                    (static_cast<double>(t[i].time) - t[i - 1].time));
            pose.translation = Lerp(KeyVec3(t[i - 1]), t[i].value, f);
        }
    }
    const int32_t rotations = joint.rotationKeyCount;
    if (rotations > 0) {
        const SkeletonKey* t = joint.rotationKeys;
        const Quat* q = joint.rotationQuats;
        int32_t m = pose.rotationKey;
        while (m < rotations && t[m].time < animTime) ++m;
        pose.rotationKey = m;
        // A joint clamped to its first or last key keeps the matrix it already has for that key.
        if (m == 0) {
            if (pose.lastRotationKey != 0) SetRotation(pose, q[0]);
        } else if (m == rotations) {
            if (pose.lastRotationKey != rotations) SetRotation(pose, q[rotations - 1]);
        } else {
            const float f = ToFloat((static_cast<double>(animTime) - t[m - 1].time) /
                                    (static_cast<double>(t[m].time) - t[m - 1].time));
            SetRotation(pose, QuatSlerp(q[m - 1], q[m], f));
        }
        pose.lastRotationKey = pose.rotationKey;
    }
}

}  // namespace

void Rabbit::StartClip(double startFrame, double endFrame, double rate, bool loop, bool blend) {
    const double fps = mesh ? mesh->fps : 0.0;
    // Frames become milliseconds: frame 45 at 30 fps is 1500.
    clipStart = ToFloat(startFrame * 1000.0 / fps);
    loopClip = loop;
    animTime = clipStart;
    clipEnd = ToFloat(endFrame * 1000.0 / fps);
    timeRate = ToFloat(rate);
    for (uint32_t k = 0; k < jointCount; ++k) {
        JointPose& pose = poses[k];
        // The searches never step back, so a clip that starts earlier than the last one stopped
        // needs them at 0 again.
        pose.positionKey = 0;
        pose.rotationKey = 0;
        // Taken from the pose as it stands, so a clip started in mid-blend carries on from the
        // half-blended pose.
        pose.blendFromRotation = pose.rotation;
        pose.blendFromTranslation = pose.translation;
    }
    blendFactor = 0.0f;
    blending = blend;
}

// Any overshoot is dropped: a clip from 0 to 1000 that reaches 1010 resumes at 0, not 10.
// lastRotationKey is left alone, so SamplePlaying can tell that a joint back at key 0 needs its
// rotation set again.
void Rabbit::RestartLoop() {
    animTime = clipStart;
    for (uint32_t k = 0; k < jointCount; ++k) {
        poses[k].positionKey = 0;
        poses[k].rotationKey = 0;
    }
}

void Rabbit::AdvanceAnimation(double frameTime) {
    if (blending) {
        blendFactor = ToFloat(blendFactor + blendRate * frameTime);
        // Steps of 0.4 give 0.4, 0.8, then 1.2 cut to 1, so the last blended frame lands exactly
        // on the target keys. The clock first moves on the following call.
        if (!(blendFactor < 1.0f)) {
            blending = false;
            blendFactor = 1.0f;
        }
        if (!mesh) return;
        for (uint32_t k = 0; k < jointCount; ++k) SampleBlend(poses[k], mesh->joints[k], animTime, blendFactor);
        return;
    }

    // A finished clip that doesn't loop stops here and keeps its final pose. The negated test also
    // stops on NaN.
    if (!(animTime < clipEnd)) return;
    // With timeRate 1000, a frameTime of 0.02 adds 20 milliseconds.
    animTime = ToFloat(animTime + timeRate * frameTime);
    if (!(animTime < clipEnd)) {
        if (loopClip) {
            RestartLoop();
        } else {
            animTime = clipEnd;
        }
    }
    if (!mesh) return;
    for (uint32_t k = 0; k < jointCount; ++k) {
        const SkeletonJoint& joint = mesh->joints[k];
        if (joint.rotationKeyCount > 0 || joint.positionKeyCount > 0) SamplePlaying(poses[k], joint, animTime);
    }
}

// For a rabbit without restVertices, UnskinVertices undoes the previous absolute matrices, so it
// must run before this replaces them, and SkinVertices after.
void Rabbit::ComputeJointMatrices() {
    if (!mesh) return;
    for (uint32_t k = 0; k < jointCount; ++k) {
        JointPose& pose = poses[k];
        Mat4 local = pose.rotationMatrix;
        local.SetTranslation(pose.translation.x, pose.translation.y, pose.translation.z);
        pose.relative = Mat4Multiply(mesh->joints[k].bindLocal, local);
        // The parent's matrix is read as it stands, so it is this frame's only when the parent has
        // a lower index than the child. A joint with no valid parent is a root.
        pose.absolute = pose.parent >= 0 && pose.parent < jointCount
                            ? Mat4Multiply(poses[pose.parent].absolute, pose.relative)
                            : pose.relative;
    }
}

}  // namespace qv
