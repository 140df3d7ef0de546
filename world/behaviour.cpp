#include <cmath>

#include "math/random.h"
#include "resources/resource.h"
#include "world/behaviour.h"
#include "world/world.h"

namespace qv {
namespace {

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
    rabbit.bodyPoint = MakeVec3(ToFloat(double(rabbit.position.x) + o.x), rabbit.position.y,
                                ToFloat(double(rabbit.position.z) + o.z));

    MeetNeighbours(rabbit, world, dt);

    // Turning is only believable while the body is still rising, blend-in included.
    if ((rabbit.clipIndex == 1 && rabbit.animTime < kLongHopTurnEnd) ||
        (rabbit.clipIndex == 0 && rabbit.animTime < kShortHopTurnEnd)) {
        Turn(rabbit, rabbit.turnRate, dt);
    }

    rabbit.wanderTimer = ToFloat(rabbit.wanderTimer - dt);
    if (Vec3DistanceSq(rabbit.position, rabbit.wanderTarget) < 25.0 || rabbit.wanderTimer < 0.0f) {
        const double halfDepth = world.groundHalfDepth;
        const double halfWidth = world.groundHalfWidth;
        const double tz = (RandomTenths(halfDepth * 20.0) * 0.1 - halfDepth) * 0.9;
        const double tx = (RandomTenths(halfWidth * 20.0) * 0.1 - halfWidth) * 0.9;
        rabbit.wanderTarget = MakeVec3(ToFloat(tx), 0.0f, ToFloat(tz));
        // A new parent always stops to idle; anyone else now and then.
        if (Random() % 6 == 0 || rabbit.wanderTimer < -900.0f) EnterState(rabbit, kRabbitIdle);
        rabbit.wanderTimer = 10.0f;
    }

    if (rabbit.animTime >= rabbit.clipEnd) {
        // The hop is over: the origin catches up with the body and the same hop starts again.
        rabbit.position = rabbit.bodyPoint;
        PlayClip(rabbit, rabbit.clipIndex, false);
    }
}

void UpdateIdle(Rabbit& rabbit) {
    if (rabbit.animTime < rabbit.clipEnd) return;
    const AnimationClip& row = kClips[rabbit.clipIndex];
    if (row.repeat && Random() % 5 != 0) {
        PlayClip(rabbit, rabbit.clipIndex, false);
    } else if (row.nextClip >= 0) {
        PlayClip(rabbit, row.nextClip, kClips[row.nextClip].blendIn);
    } else {
        EnterState(rabbit, kRabbitMoving);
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

void WearSkin(Rabbit& rabbit, const uint32_t* skinTextures) {
    // A model without materials has nowhere to put a skin; it is drawn with whatever texture is bound.
    if (rabbit.materials && rabbit.materialCount > 0) rabbit.materials[0].texture = skinTextures[rabbit.skinIndex];
}

void Appear(Rabbit& rabbit, WorldState& world) {
    rabbit.state = kRabbitAppeared;
    rabbit.position = Vec3();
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
    rabbit.position = MakeVec3(ToFloat(x), 0.0f, ToFloat(z));
    rabbit.blendRate = 4.0f;
    rabbit.turnRateGoal = 2.0f;
}

void PlayClip(Rabbit& rabbit, int32_t clip, bool blend) {
    rabbit.clipIndex = clip;
    const AnimationClip& row = kClips[clip];
    rabbit.StartClip(row.startFrame, row.endFrame, 1000.0, false, blend);
    rabbit.position = rabbit.bodyPoint;
    // The origin has just taken up the root's horizontal offset, so a blend must not add it a second time.
    if (rabbit.poses && rabbit.jointCount > 0) {
        rabbit.poses[0].blendFromTranslation.x = 0.0f;
        rabbit.poses[0].blendFromTranslation.z = 0.0f;
    }
}

void EnterState(Rabbit& rabbit, int32_t newState) {
    rabbit.state = newState;
    if (newState == kRabbitMoving) {
        if (Random() % 3 == 1) {
            rabbit.gaitSpeed = 4.0f;
            PlayClip(rabbit, 0, true);
        } else {
            rabbit.gaitSpeed = 8.0f;
            PlayClip(rabbit, 1, true);
        }
        rabbit.wanderTimer = 10.0f;
        rabbit.wanderTarget = rabbit.position;  // the first moving update draws a target at once
    } else if (newState == kRabbitIdle) {
        rabbit.gaitSpeed = 0.0f;
        const int32_t clip = kIdleClips[Random() % kIdleClipCount];
        PlayClip(rabbit, clip, kClips[clip].blendIn);
    }
}

void Turn(Rabbit& rabbit, float rate, double dt) {
    const double target = AimAngles(rabbit.position, rabbit.headingTarget).y;
    double yaw = rabbit.angles.y;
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
    rabbit.angles.y = ToFloat(yaw);
    rabbit.orientation = Mat4FromEuler(rabbit.angles.x, rabbit.angles.y, rabbit.angles.z);
}

void MeetNeighbours(Rabbit& rabbit, WorldState& world, double dt) {
    if (rabbit.state != kRabbitMoving) return;
    rabbit.headingTarget = rabbit.wanderTarget;
    const double s = world.rabbitScale;
    const double nearSq = 6.25 * s * s;  // closer than 2.5 rabbit sizes
    const double farSq = 16.0 * s * s;   // closer than 4 rabbit sizes
    // A birth during the loop recounts the active rabbits, so the bound is read afresh every step.
    for (int32_t j = 0; j < world.activeRabbitCount && j < world.rabbitCapacity; ++j) {
        Rabbit& other = world.rabbits[j];
        if (&other == &rabbit || other.state <= kRabbitAppeared) continue;
        const double d2 = Vec3DistanceSq(rabbit.bodyPoint, other.bodyPoint);
        if (d2 < nearSq) {
            Vec3 away = Vec3Sub(other.bodyPoint, rabbit.bodyPoint);
            const double length = Vec3Length(away);
            if (length != 0.0) away = MakeVec3(ToFloat(away.x / length), ToFloat(away.y / length), ToFloat(away.z / length));
            const Vec3& p = rabbit.position;
            const double push = rabbit.speed * 0.75;
            rabbit.position = MakeVec3(ToFloat(p.x - away.x * dt * push), ToFloat(p.y - away.y * dt * push),
                                       ToFloat(p.z - away.z * dt * push));
            rabbit.turnRate = 1.0f;
            if (rabbit.breedCooldown < 0.0f && other.breedCooldown < 0.0f && rabbit.growth >= 1.0f &&
                other.growth >= 1.0f) {
                rabbit.breedCooldown = 5.0f;
                other.breedCooldown = 5.0f;
                if (Random() % 2 == 0) {
                    Vec3 mid = other.bodyPoint;
                    mid = mid.Add(rabbit.bodyPoint).Scaled(0.5f);
                    if (world.BirthRabbit(mid)) {
                        rabbit.wanderTimer = -999.0f;
                        other.wanderTimer = -999.0f;
                    }
                }
            }
        } else if (d2 < farSq) {
            // Steer for a point ten separations away on the far side of the other rabbit.
            // Worked in double and rounded once, when stored.
            const Vec3& b = rabbit.bodyPoint;
            const Vec3& o = other.bodyPoint;
            rabbit.wanderTarget = MakeVec3(ToFloat(b.x - (double(o.x) - b.x) * 10.0), ToFloat(b.y - (double(o.y) - b.y) * 10.0),
                                           ToFloat(b.z - (double(o.z) - b.z) * 10.0));
            rabbit.turnRate = 1.0f;
            rabbit.wanderTimer = 0.25f;
        }
    }
}

void UpdateRabbit(Rabbit& rabbit, double dt, WorldState& world) {
    rabbit.bodyPoint = rabbit.position;
    const double stride = static_cast<double>(world.rabbitScale) * rabbit.gaitSpeed * rabbit.growth;
    rabbit.speed = ToFloat(rabbit.speed + (stride - rabbit.speed) * EaseStep(dt));
    rabbit.turnRate = ToFloat(rabbit.turnRate + (rabbit.turnRateGoal - rabbit.turnRate) * EaseStep(dt));
    if (rabbit.growth < 1.0f) {
        rabbit.growth = ToFloat(rabbit.growth + dt * 0.0125);  // 0.3 to full size in 56 seconds
    } else {
        rabbit.growth = 1.0f;
    }
    rabbit.breedCooldown = ToFloat(rabbit.breedCooldown - dt);

    switch (rabbit.state) {
        case kRabbitAppeared:
            EnterState(rabbit, kRabbitMoving);
            break;
        case kRabbitMoving:
            UpdateMoving(rabbit, dt, world);
            break;
        case kRabbitIdle:
            UpdateIdle(rabbit);
            break;
        default:
            break;
    }

    rabbit.UnskinVertices();
    rabbit.AdvanceAnimation(dt);
    rabbit.ComputeJointMatrices();
    rabbit.SkinVertices();

    TouchGround(rabbit, world, dt);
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
    Appear(newborn, *this);
    newborn.position = point;
    newborn.bodyPoint = point;
    EnterState(newborn, kRabbitIdle);
    newborn.growth = 0.3f;
    newborn.skinIndex = Random() % kSkinCount;
    WearSkin(newborn, skinTextures);
    EmitSparkles(point, Random() % 100 + 100, kSparkleBurst);

    int32_t active = 0;
    for (int32_t j = 0; j < rabbitCapacity; ++j) {
        if (rabbits[j].state > kRabbitAppeared) ++active;
    }
    activeRabbitCount = active;
    return true;
}

}  // namespace qv
