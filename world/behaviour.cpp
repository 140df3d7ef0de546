#include <cmath>

#include "math/random.h"
#include "resources/resource.h"
#include "world/world.h"

namespace qv {
namespace {

float F(double v) { return static_cast<float>(v); }

constexpr float kLongHopTurnEnd = 999.99994f;  // ms: frame 30 of the long hop, the body still rising
constexpr float kShortHopTurnEnd = 333.3333f;  // ms: frame 10 of the short hop

// rand() % trunc(span), for a stretch of the ground counted in tenths of a unit. A ground of hardly any size
// (a window almost without width or height) gives a span below 1, which must not become a remainder by 0: the
// draw is still made and lands on 0. A divisor above rand()'s range divides like the range itself.
int32_t RandomTenths(double span) {
    int32_t divisor = 1;
    if (span >= 32768.0) {
        divisor = 32768;
    } else if (span >= 1.0) {
        divisor = static_cast<int32_t>(span);
    }
    return Random() % divisor;
}

// How far an eased value moves towards its goal in one frame. Beyond a whole step the value would overshoot
// and, frame after frame of such long frames, swing ever wider until it is no number at all; a frame that long
// simply arrives.
double EaseStep(double step) {
    if (step > 1.0) return 1.0;
    return step < 0.0 ? 0.0 : step;
}

// A point of a joint's animated frame, in the rabbit's model space at its current growth.
Vec3 JointOrigin(const Rabbit& rabbit, int32_t joint) {
    if (!rabbit.poses || joint < 0 || joint >= rabbit.jointCount) return Vec3();
    return Mat4TransformPoint(rabbit.poses[joint].absolute, Vec3()).Scaled(rabbit.growth);
}

void UpdateMoving(Rabbit& rabbit, double dt, WorldState& world) {
    // The body runs ahead of the origin through the hop; the previous frame's root joint says where it is.
    const Vec3 o = Mat4RotateVector(rabbit.orientation, JointOrigin(rabbit, 0));
    rabbit.bodyPoint = MakeVec3(F(double(rabbit.position.x) + o.x), rabbit.position.y,
                                F(double(rabbit.position.z) + o.z));

    rabbit.MeetNeighbours(world, dt);

    // Turning is only believable while the body is still rising, blend-in included.
    if ((rabbit.clipIndex == 1 && rabbit.animTime < kLongHopTurnEnd) ||
        (rabbit.clipIndex == 0 && rabbit.animTime < kShortHopTurnEnd)) {
        rabbit.Turn(rabbit.turnRate, dt);
    }

    rabbit.wanderTimer = F(rabbit.wanderTimer - dt);
    if (Vec3DistanceSq(rabbit.position, rabbit.wanderTarget) < 25.0 || rabbit.wanderTimer < 0.0f) {
        const double halfDepth = world.groundHalfDepth;
        const double halfWidth = world.groundHalfWidth;
        const double tz = (RandomTenths(halfDepth * 20.0) * 0.1 - halfDepth) * 0.9;
        const double tx = (RandomTenths(halfWidth * 20.0) * 0.1 - halfWidth) * 0.9;
        rabbit.wanderTarget = MakeVec3(F(tx), 0.0f, F(tz));
        // A new parent always stops to idle; anyone else now and then.
        if (Random() % 6 == 0 || rabbit.wanderTimer < -900.0f) rabbit.EnterState(kRabbitIdle);
        rabbit.wanderTimer = 10.0f;
    }

    if (rabbit.animTime >= rabbit.clipEnd) {
        // The hop is over: the origin catches up with the body and the same hop starts again.
        rabbit.position = rabbit.bodyPoint;
        rabbit.PlayClip(rabbit.clipIndex, false);
    }
}

void UpdateIdle(Rabbit& rabbit) {
    if (rabbit.animTime < rabbit.clipEnd) return;
    const AnimationClip& row = kClips[rabbit.clipIndex];
    if (row.repeat && Random() % 5 != 0) {
        rabbit.PlayClip(rabbit.clipIndex, false);
    } else if (row.nextClip >= 0) {
        rabbit.PlayClip(row.nextClip, kClips[row.nextClip].blendIn);
    } else {
        rabbit.EnterState(kRabbitMoving);
    }
}

void TouchGround(Rabbit& rabbit, WorldState& world, double dt) {
    for (int32_t paw = 0; paw < 4; ++paw) {
        const int32_t entry = rabbit.modelKind * 4 + paw;
        if (entry < 0 || entry >= 4) continue;  // the table has one model kind
        const int32_t joint = kPawJoints[entry];
        if (joint >= rabbit.jointCount) continue;  // a model with fewer joints has no such paw
        rabbit.pawOffset[paw] = Mat4RotateVector(rabbit.orientation, JointOrigin(rabbit, joint));
        if (rabbit.pawOffset[paw].y < rabbit.growth * 0.125) {
            if (rabbit.pawDown[paw] == 0) {
                Vec3 print = rabbit.position;
                print.Add(rabbit.pawOffset[paw]);
                world.StampFootprint(print, rabbit.orientation, rabbit, dt);
                rabbit.pawDown[paw] = 1;
            }
        } else {
            rabbit.pawDown[paw] = 0;
        }
    }
}

}  // namespace

void Rabbit::Appear(WorldState& world) {
    state = kRabbitAppeared;
    position = Vec3();
    const double halfWidth = world.groundHalfWidth;
    const double halfDepth = world.groundHalfDepth;
    const double beyondEdge = static_cast<double>(world.rabbitScale) * 3.0;
    double x = 0.0;
    double z = 0.0;
    if (Random() % 2 == 1) {
        // Across one of the edges at x = +-halfWidth, anywhere along it.
        z = RandomTenths(halfDepth * 20.0 + 1.0) * 0.1 - halfDepth;
        x = Random() % 5 + beyondEdge + halfWidth;
        if (Random() % 2 == 0) x = -x;
    } else {
        x = RandomTenths(halfWidth * 20.0 + 1.0) * 0.1 - halfWidth;
        z = Random() % 5 + beyondEdge + halfDepth;
        if (Random() % 2 == 0) z = -z;
    }
    position = MakeVec3(F(x), 0.0f, F(z));
    blendRate = 4.0f;
    turnRateGoal = 2.0f;
}

void Rabbit::PlayClip(int32_t clip, bool blend) {
    clipIndex = clip;
    const AnimationClip& row = kClips[clip];
    StartClip(row.startFrame, row.endFrame, 1000.0, false, blend);
    position = bodyPoint;
    // The origin has just taken up the root's horizontal offset, so a blend must not add it a second time.
    if (poses && jointCount > 0) {
        poses[0].blendFromTranslation.x = 0.0f;
        poses[0].blendFromTranslation.z = 0.0f;
    }
}

void Rabbit::EnterState(int32_t newState) {
    state = newState;
    if (newState == kRabbitMoving) {
        if (Random() % 3 == 1) {
            gaitSpeed = 4.0f;
            PlayClip(0, true);
        } else {
            gaitSpeed = 8.0f;
            PlayClip(1, true);
        }
        wanderTimer = 10.0f;
        wanderTarget = position;  // the first moving update draws a target at once
    } else if (newState == kRabbitIdle) {
        gaitSpeed = 0.0f;
        const int32_t clip = kIdleClips[Random() % kIdleClipCount];
        PlayClip(clip, kClips[clip].blendIn);
    }
}

void Rabbit::Turn(float rate, double dt) {
    const double target = AimAngles(position, headingTarget).y;
    double yaw = angles.y;
    if (std::fabs(yaw - target) > 180.0) {
        if (yaw > target) {
            yaw -= 360.0;
        } else if (yaw < target) {
            yaw += 360.0;
        }
    }
    // A turn longer than a whole step would overshoot and, frame after frame, swing ever wider; it arrives.
    const double gain = static_cast<double>(rate) * dt;
    if (gain > 1.0) {
        yaw = target;
    } else if (gain > 0.0) {
        yaw = yaw + (target - yaw) * rate * dt;
    }
    angles.y = F(yaw);
    orientation = Mat4FromEuler(angles.x, angles.y, angles.z);
}

void Rabbit::MeetNeighbours(WorldState& world, double dt) {
    if (state != kRabbitMoving) return;
    headingTarget = wanderTarget;
    const double s = world.rabbitScale;
    const double nearSq = 6.25 * s * s;  // closer than 2.5 rabbit sizes
    const double farSq = 16.0 * s * s;   // closer than 4 rabbit sizes
    // A birth during the loop recounts the active rabbits, so the bound is read afresh every step.
    for (int32_t j = 0; j < world.activeRabbitCount && j < world.rabbitCapacity; ++j) {
        Rabbit& other = world.rabbits[j];
        if (&other == this || other.state <= kRabbitAppeared) continue;
        const double d2 = Vec3DistanceSq(bodyPoint, other.bodyPoint);
        if (d2 < nearSq) {
            Vec3 away = Vec3Sub(other.bodyPoint, bodyPoint);
            const double length = Vec3Length(away);
            if (length != 0.0) away = MakeVec3(F(away.x / length), F(away.y / length), F(away.z / length));
            position = MakeVec3(F(position.x - away.x * dt * (speed * 0.75)),
                                F(position.y - away.y * dt * (speed * 0.75)),
                                F(position.z - away.z * dt * (speed * 0.75)));
            turnRate = 1.0f;
            if (breedCooldown < 0.0f && other.breedCooldown < 0.0f && growth >= 1.0f && other.growth >= 1.0f) {
                breedCooldown = 5.0f;
                other.breedCooldown = 5.0f;
                if (Random() % 2 == 0) {
                    Vec3 mid = other.bodyPoint;
                    mid = mid.Add(bodyPoint).Scaled(0.5f);
                    if (world.BirthRabbit(mid)) {
                        wanderTimer = -999.0f;
                        other.wanderTimer = -999.0f;
                    }
                }
            }
        } else if (d2 < farSq) {
            // Steer for a point ten separations away on the far side of the other rabbit.
            // Worked in double and rounded once, when stored.
            const Vec3& b = bodyPoint;
            const Vec3& o = other.bodyPoint;
            wanderTarget = MakeVec3(F(b.x - (double(o.x) - b.x) * 10.0), F(b.y - (double(o.y) - b.y) * 10.0),
                                    F(b.z - (double(o.z) - b.z) * 10.0));
            turnRate = 1.0f;
            wanderTimer = 0.25f;
        }
    }
}

void Rabbit::Update(double dt, WorldState& world) {
    bodyPoint = position;
    const double stride = static_cast<double>(world.rabbitScale) * gaitSpeed * growth;
    speed = F(speed + (stride - speed) * EaseStep(dt));
    turnRate = F(turnRate + (turnRateGoal - turnRate) * EaseStep(dt));
    if (growth < 1.0f) {
        growth = F(growth + dt * 0.0125);  // 0.3 to full size in 56 seconds
    } else {
        growth = 1.0f;
    }
    breedCooldown = F(breedCooldown - dt);

    switch (state) {
        case kRabbitAppeared:
            EnterState(kRabbitMoving);
            break;
        case kRabbitMoving:
            UpdateMoving(*this, dt, world);
            break;
        case kRabbitIdle:
            UpdateIdle(*this);
            break;
        default:
            break;
    }

    UnskinVertices();
    AdvanceAnimation(dt);
    ComputeJointMatrices();
    SkinVertices();

    TouchGround(*this, world, dt);
}

bool WorldState::BirthRabbit(const Vec3& point) {
    Rabbit* chosen = nullptr;
    for (int32_t j = 0; j < rabbitCapacity && !chosen; ++j) {
        if (rabbits[j].state <= kRabbitAppeared) chosen = &rabbits[j];
    }
    if (!chosen) {
        // Every slot is taken: now and then a rabbit nobody can see is taken instead.
        if (Random() % 3 != 1) return false;
        const float radius = CullRadius();
        for (int32_t j = 0; j < rabbitCapacity && !chosen; ++j) {
            if (viewVolume.SphereDepth(rabbits[j].bodyPoint, radius) <= 0.01f) chosen = &rabbits[j];
        }
        if (!chosen) return false;
    }

    Rabbit& newborn = *chosen;
    newborn.Appear(*this);
    newborn.position = point;
    newborn.bodyPoint = point;
    newborn.EnterState(kRabbitIdle);
    newborn.growth = 0.3f;
    newborn.skinIndex = Random() % kSkinCount;
    if (newborn.materials && newborn.materialCount > 0) {
        newborn.materials[0].texture = skinTextures[newborn.skinIndex];
    }
    EmitSparkles(point, Random() % 100 + 100, kSparkleBurst);

    int32_t active = 0;
    for (int32_t j = 0; j < rabbitCapacity; ++j) {
        if (rabbits[j].state > kRabbitAppeared) ++active;
    }
    activeRabbitCount = active;
    return true;
}

}  // namespace qv
