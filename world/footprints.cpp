#include "world/footprints.h"

#include "world/world.h"

namespace qv {

const PrintCorner kPrintCorners[4] = {
    {-1.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f},
};

namespace {

int32_t NextSlot(int32_t slot, int32_t capacity) { return slot + 1 >= capacity ? 0 : slot + 1; }

}  // namespace

void WorldState::StampFootprint(const Vec3& point, const Mat4& orientation, const Rabbit& rabbit, double dt) {
    if (!footprints || footprintCapacity <= 0) return;
    // Both cursors are brought inside the ring first, so a cursor stored out of range cannot index past it.
    const int32_t w = ((footprintWrite % footprintCapacity) + footprintCapacity) % footprintCapacity;
    const int32_t f = ((footprintFade % footprintCapacity) + footprintCapacity) % footprintCapacity;
    footprintWrite = NextSlot(w, footprintCapacity);
    footprintFade = NextSlot(f, footprintCapacity);

    Footprint& fading = footprints[f];
    fading.life = static_cast<float>(fading.life - dt);

    Footprint& print = footprints[w];
    print.life = 1.0f;
    for (int k = 0; k < 4; ++k) {
        const Vec3 c = MakeVec3(kPrintCorners[k].x, 0.0f, kPrintCorners[k].z).Scaled(rabbit.growth);
        const Vec3 v = Mat4RotateVector(orientation, c);
        // The paw's own height is dropped: every corner lies on the ground.
        print.corners[k].Set(static_cast<float>(point.x + static_cast<double>(v.x) * 0.2f * rabbitScale), 0.0f,
                             static_cast<float>(point.z + static_cast<double>(v.z) * 0.2f * rabbitScale));
    }
}

float FadeFootprint(Footprint& print, double dt) {
    if (print.life < 1.0f) print.life = static_cast<float>(print.life - dt);
    return static_cast<float>(print.life * 0.2);
}

}  // namespace qv
