/*
 * Runs a fixed pool of sparkles in which life doubles as the in-use mark, so no free list is kept.
 * Emitting relaunches spent records in place, and the per-frame update moves the pool and reports
 * whether a sparkle is still lit. Both do nothing while the pool is unallocated.
 */
#include <cmath>

#include "math/random.h"
#include "world/world.h"

namespace qv {

void Particle::Construct() {
    Launch(Vec3(), kSparkleStill);
    // Must follow Launch, which sets a positive life that would make the record look taken.
    life = -1.0f;
}

void Particle::Launch(const Vec3& at, int32_t mode) {
    position = at;
    if (mode == kSparkleBurst) {
        const float vz = static_cast<float>((Random() % 40 - 20) * 0.1);
        const float vx = static_cast<float>((Random() % 40 - 20) * 0.1);
        velocity.Set(vx, 0.0f, vz);
        // Both remainders 20 leave no horizontal direction to keep; the sparkle then only rises and falls.
        if (Vec3Length(velocity) != 0.0) velocity = Vec3Normalize(velocity);
        // Set after normalizing, so the sideways speed stays 1 whatever the upward speed.
        velocity.y = static_cast<float>((Random() % 40) * 0.1 + 0.2);
    } else {
        velocity.Set(0.0f, 0.0f, 0.0f);
    }
    life = static_cast<float>((Random() % 50) * 0.1 + 2.0);
    size = static_cast<float>((Random() % 50) * 0.01 + 0.2);
    const float b1 = static_cast<float>((Random() % 100) * 0.01);
    const float b2 = static_cast<float>((Random() % 100) * 0.01);
    const float b3 = static_cast<float>((Random() % 100) * 0.01);
    colour[0] = b3;
    colour[1] = b2;
    colour[2] = b1;
}

void Particle::Update(double dt) {
    if (life < 0.0f) return;
    // Gravity acts in both launch modes.
    velocity.y = static_cast<float>(velocity.y - 4.0 * dt);
    position.Set(static_cast<float>(position.x + velocity.x * dt), static_cast<float>(position.y + velocity.y * dt),
                 static_cast<float>(position.z + velocity.z * dt));
    // Life drains at 2 a second, so a launch value of 5.0 lasts 2.5 seconds.
    life = static_cast<float>(life - 2.0 * dt);
    if (position.y < 0.0f) {
        position.y = 0.0f;
        // The bounce loses no speed.
        velocity.y = -velocity.y;
    }
}

void WorldState::EmitSparkles(const Vec3& at, int32_t count, int32_t mode) {
    if (!particles) return;
    int32_t launched = 0;
    for (int i = 0; i < kParticleCount; ++i) {
        // A count of 0 or less launches nothing; when free slots run out, the remainder is
        // dropped.
        if (launched >= count) break;
        if (particles[i].life <= 0.0f) {
            particles[i].Launch(at, mode);
            ++launched;
        }
    }
}

bool WorldState::UpdateSparkles(double dt) {
    if (!particles) return false;
    bool anyLive = false;
    for (int i = 0; i < kParticleCount; ++i) {
        particles[i].Update(dt);
        if (particles[i].life > 0.0f) anyLive = true;
    }
    return anyLive;
}

}  // namespace qv
