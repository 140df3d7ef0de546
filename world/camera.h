#pragma once
#include <cstdint>

#include "math/vec.h"

// The camera director's state.

namespace qv {

struct WorldState;

// What the camera director shows; the number is also what a switch draws (rand() % 4).
enum CameraMode : int32_t {
    kCameraPlan = 0,    // straight down on the whole desktop
    kCameraCircle = 1,  // tilted, circling the centre
    kCameraTumble = 2,  // turning about all three axes
    kCameraFollow = 3,  // orbiting one rabbit
};

struct CameraRig {
    Vec3 eye{0.0f, 40.0f, 0.0f};
    Vec3 eyeGoal{0.0f, 40.0f, 0.0f};
    Vec3 lookAt;
    Vec3 lookGoal;
    Vec3 up{0.0f, 0.0f, -1.0f};      // not kept at unit length
    Vec3 upGoal{0.0f, 0.0f, -1.0f};
    Vec3 spinRates;                  // degrees per second about x, y, z
    Vec3 orbitOffset;                // follow mode: the eye's offset from the rabbit
    float gain = 0.0f;               // glide gain, per second
    float gainGoal = 0.0f;
    float modeTimer = 20.0f;         // seconds until the next switch
    float holdTimer = 0.0f;          // plan view: seconds before eye and up are pinned
    int32_t cameraMode = kCameraPlan;  // a CameraMode
    int32_t followIndex = 0;         // follow mode: index into the world's rabbits

    // Moves the camera: eye, lookAt and up for this frame, which the frame driver then applies to the view.
    void Update(WorldState& world, double dt);
};

}  // namespace qv
