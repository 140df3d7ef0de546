#include "host/gl.h"
#include "host/module_state.h"
#include "world/world.h"

namespace qv {
namespace {

struct PrintCorner {
    float x, z;  // in the rabbit's frame, +z forward
    float s, t;  // texture coordinate; t = 1 lies towards the front
};

const PrintCorner kPrintCorners[4] = {
    {-1.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f},
};

int32_t NextSlot(int32_t slot, int32_t capacity) { return slot + 1 >= capacity ? 0 : slot + 1; }

}  // namespace

void WorldState::StampFootprint(const Vec3& point, const Mat4& orientation, const Rabbit& rabbit) {
    if (!footprints || footprintCapacity <= 0) return;
    // Both cursors are kept inside the ring; with NumFootprints 0 the fade cursor starts one past its end.
    const int32_t w = ((footprintWrite % footprintCapacity) + footprintCapacity) % footprintCapacity;
    const int32_t f = ((footprintFade % footprintCapacity) + footprintCapacity) % footprintCapacity;
    footprintWrite = NextSlot(w, footprintCapacity);
    footprintFade = NextSlot(f, footprintCapacity);

    Footprint& fading = footprints[f];
    fading.life = static_cast<float>(fading.life - g_frameTime);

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

void WorldState::DrawFootprints(double dt) {
    glBindTexture(GL_TEXTURE_2D, pawTexture);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    const int32_t slots = footprints ? footprintCapacity : 0;
    for (int32_t i = 0; i < slots; ++i) {
        Footprint& print = footprints[i];
        if (!(print.life > 0.0f)) continue;
        if (print.life < 1.0f) print.life = static_cast<float>(print.life - dt);
        glColor4f(0.0f, 0.0f, 0.0f, static_cast<float>(print.life * 0.2));
        for (int k = 0; k < 4; ++k) {
            glTexCoord2f(kPrintCorners[k].s, kPrintCorners[k].t);
            glVertex3f(print.corners[k].x, print.corners[k].y, print.corners[k].z);
        }
    }
    glEnd();
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace qv
