#pragma once
#include <cstdint>

#include "math/vec.h"

// One record of the sparkle pool.

namespace qv {

// How a sparkle is launched.
enum SparkleMode : int32_t {
    kSparkleStill = 0,  // stays where it is launched
    kSparkleBurst = 1,  // flies out sideways and up, then bounces on the ground
};

// One sparkle of the world's pool: a point of light launched at a birth, falling and bouncing until its life runs out.
struct Particle {
    Vec3 position;       // world space
    Vec3 velocity;       // units per second
    float life = -1.0f;  // moves while >= 0, drawn while > 0; -1 free
    float size = 0.0f;   // half the side of the drawn quad
    float colour[3] = {};  // r, g, b

    void Construct();  // a new record: launched still at the origin (its draws are made), then freed
    void Launch(const Vec3& at, int32_t mode);  // mode: a SparkleMode; any other number launches still
    void Update(double dt);
};

constexpr int kParticleCount = 1000;

}  // namespace qv
