#include <cmath>

#include "math/random.h"
#include "world/world.h"

namespace qv {

namespace {

// A spin rate in degrees per second, -20 .. 19.
float RandomSpin() { return static_cast<float>(Random() % 40 - 20); }

// One glide step of dt seconds at the given gain: from + (to - from) * dt * gain, in double. A step that would reach
// or pass the goal lands on it: a long frame, or a slow machine in follow mode (gain 10, frames longer than a tenth
// of a second), would otherwise overshoot further every frame until the view is no longer a number.
Vec3 Glide(const Vec3& from, const Vec3& to, double dt, double gain) {
    if (dt * gain >= 1.0) return to;
    return MakeVec3(static_cast<float>(from.x + (static_cast<double>(to.x) - from.x) * dt * gain),
                    static_cast<float>(from.y + (static_cast<double>(to.y) - from.y) * dt * gain),
                    static_cast<float>(from.z + (static_cast<double>(to.z) - from.z) * dt * gain));
}

}  // namespace

void CameraRig::Update(WorldState& world, double dt) {
    modeTimer = static_cast<float>(modeTimer - dt);
    if (modeTimer < 0.0f) {
        modeTimer = 10.0f;
        int extra = 0;
        if (cameraMode != kCameraPlan) {
            cameraMode = kCameraPlan;
            extra = Random() % 10;
        } else {
            cameraMode = Random() % 4;
            extra = Random() % 20;
        }
        modeTimer = static_cast<float>(10 + extra);
        gain = 0.0f;
        gainGoal = 2.0f;
        // Following needs a rabbit; a world with no rabbit slots keeps the plan view instead.
        if (cameraMode == kCameraFollow && world.activeRabbitCount <= 0) cameraMode = kCameraPlan;
        switch (cameraMode) {
            case kCameraPlan:
                eyeGoal.Set(0.0f, 40.0f, 0.0f);
                lookGoal.Set(0.0f, 0.0f, 0.0f);
                upGoal.Set(0.0f, 0.0f, -1.0f);
                holdTimer = 5.0f;
                break;
            case kCameraCircle: {
                const int a = Random() % 60 + 20;
                Vec3RotateEuler(eyeGoal, static_cast<float>(a), 0.0f, 0.0f);
                const int b = Random() % 40 - 20;
                spinRates.Set(0.0f, static_cast<float>(b), 0.0f);
                break;
            }
            case kCameraTumble: {
                const float r1 = RandomSpin();
                const float r2 = RandomSpin();
                const float r3 = RandomSpin();
                spinRates.Set(r3, r2, r1);
                break;
            }
            default: {  // kCameraFollow
                float d = static_cast<float>(world.rabbitScale * 10.0);
                if (d < 10.0f) d = 10.0f;
                orbitOffset.Set(0.0f, 0.0f, d);
                const int a1 = Random() % 360;
                const int a2 = Random() % 360;
                const int a3 = Random() % 360;
                Vec3RotateEuler(orbitOffset, static_cast<float>(a3), static_cast<float>(a2), static_cast<float>(a1));
                const float r1 = RandomSpin();
                const float r2 = RandomSpin();
                const float r3 = RandomSpin();
                spinRates.Set(r3, r2, r1);
                followIndex = Random() % world.activeRabbitCount;
                gainGoal = 10.0f;
                break;
            }
        }
    }

    if (cameraMode == kCameraPlan) {
        holdTimer = static_cast<float>(holdTimer - dt);
        if (holdTimer < 0.0f) {
            eye = eyeGoal;
            up = upGoal;
        }
    } else {
        const Mat4 spin = Mat4FromEuler(static_cast<float>(spinRates.x * dt), static_cast<float>(spinRates.y * dt),
                                        static_cast<float>(spinRates.z * dt));
        upGoal.Set(0.0f, 1.0f, 0.0f);
        if (cameraMode == kCameraFollow) {
            orbitOffset = Mat4RotateVector(spin, orbitOffset);
            // The followed slot must still exist: births recount, but the slot array never shrinks.
            if (followIndex >= 0 && followIndex < world.rabbitCapacity && world.rabbits) {
                const Vec3& p = world.rabbits[followIndex].bodyPoint;
                eyeGoal.Set(static_cast<float>(static_cast<double>(p.x) + orbitOffset.x),
                            static_cast<float>(static_cast<double>(p.y) + orbitOffset.y + 2.0),
                            static_cast<float>(static_cast<double>(p.z) + orbitOffset.z));
                lookGoal.Set(p.x, static_cast<float>(p.y + 1.0), p.z);
            }
        } else {
            eyeGoal = Mat4RotateVector(spin, eyeGoal);
        }
    }

    // The gain eases towards its goal and, like the glide, never past it in one long frame.
    gain = dt >= 1.0 ? gainGoal : static_cast<float>(gain + (static_cast<double>(gainGoal) - gain) * dt);
    // The eye never heads below the ground: a goal that has turned under it is mirrored above it.
    const Vec3 mirrored = MakeVec3(eyeGoal.x, std::fabs(eyeGoal.y), eyeGoal.z);
    eye = Glide(eye, mirrored, dt, gain);
    lookAt = Glide(lookAt, lookGoal, dt, gain);
    up = Glide(up, upGoal, dt, gain);
}

}  // namespace qv
