#pragma once
#include <cstdint>


// Behaviour's tables: the clips of the model timeline it plays, the idle clips it picks from, the paw joints.

namespace qv {

// One row of the clip table: a frame range of the model timeline and how the behaviour plays it.
struct AnimationClip {
    int32_t startFrame;
    int32_t endFrame;
    bool repeat;     // an idle clip plays again (4 times in 5) when it ends
    bool blendIn;    // cross-blend when entered from the idle list or as a next clip
    int32_t nextClip;  // the clip that follows a non-repeating idle clip, -1 for none
};

constexpr int kClipCount = 13;
extern const AnimationClip kClips[kClipCount];
constexpr int kIdleClipCount = 7;
extern const int32_t kIdleClips[kIdleClipCount];
extern const int32_t kPawJoints[4];  // joint index per paw for model kind 0

}  // namespace qv
