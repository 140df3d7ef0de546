// The world's drawing: its textures, the rabbits in view, the footprints and the sparkles. Everything here that is
// not an OpenGL call is a state change of the draw pass itself (prints fading, sparkles moving).
#include "platform/gl.h"
#include "picture/picture.h"
#include "world/footprints.h"
#include "world/world.h"

namespace qv {
namespace {

struct SparkleCorner {
    float x, y;  // in the quad's own plane
    float s, t;
};

const SparkleCorner kSparkleCorners[4] = {
    {-1.0f, -1.0f, 0.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 1.0f, 0.0f},
};

// One corner of a textured, coloured quad as OpenGL's client arrays read it.
struct QuadVertex {
    float s, t;        // texture coordinate
    float colour[4];   // r, g, b, a
    float x, y, z;     // world space
};

// Quads are handed over in batches of this many: a fixed array on the stack, so drawing allocates nothing, and
// few enough calls that a full footprint ring costs little.
constexpr int kQuadBatch = 256;

// Collects quads and draws them in the order they came, as GL_QUADS from client arrays.
struct QuadBatch {
    QuadVertex vertices[4 * kQuadBatch];
    int quads = 0;

    QuadVertex* Next() {
        if (quads == kQuadBatch) Flush();
        return &vertices[4 * quads++];
    }
    void Flush() {
        if (quads == 0) return;
        glDrawArrays(GL_QUADS, 0, 4 * quads);
        quads = 0;
    }
};

void SetCorner(QuadVertex& v, float s, float t, const float colour[4], float x, float y, float z) {
    v.s = s;
    v.t = t;
    for (int c = 0; c < 4; ++c) v.colour[c] = colour[c];
    v.x = x;
    v.y = y;
    v.z = z;
}

void BeginQuadArrays(const QuadBatch& batch) {
    const GLsizei stride = sizeof(QuadVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &batch.vertices[0].x);
    glTexCoordPointer(2, GL_FLOAT, stride, &batch.vertices[0].s);
    glColorPointer(4, GL_FLOAT, stride, batch.vertices[0].colour);
}

void EndQuadArrays(QuadBatch& batch) {
    batch.Flush();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

}  // namespace

void WorldState::LoadTextures() {
    pawTexture = LoadBitmapTexture(kPawBitmapId);
    glowTexture = LoadBitmapTexture(kGlowBitmapId);
    for (int i = 0; i < kSkinCount; ++i) skinTextures[i] = LoadSkinTexture(kFirstSkinResourceId + i);
}

void WorldState::ReleaseTextures() {
    glDeleteTextures(kSkinCount, skinTextures);
    for (uint32_t& name : skinTextures) name = 0;
    if (pawTexture) glDeleteTextures(1, &pawTexture);
    pawTexture = 0;
    if (glowTexture) glDeleteTextures(1, &glowTexture);
    glowTexture = 0;
}

void WorldState::Draw(double frameTime) {
    glEnable(GL_NORMALIZE);  // rabbits are drawn scaled by their growth
    if (rabbits) {
        const float radius = CullRadius();
        for (int32_t j = 0; j < rabbitCapacity; ++j) {
            const Rabbit& rabbit = rabbits[j];
            // A rabbit that appeared in this frame's update (state 0) has no pose yet and waits a frame.
            if (rabbit.state > kRabbitAppeared && viewVolume.SphereDepth(rabbit.bodyPoint, radius) > 0.0f) {
                rabbit.Draw();
            }
        }
    }
    glDisable(GL_NORMALIZE);
    if (footprints) DrawFootprints(frameTime);
    if (particles) UpdateAndDrawSparkles(frameTime);
}

void WorldState::DrawFootprints(double dt) {
    glBindTexture(GL_TEXTURE_2D, pawTexture);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    QuadBatch batch;
    BeginQuadArrays(batch);
    const int32_t slots = footprints ? footprintCapacity : 0;
    for (int32_t i = 0; i < slots; ++i) {
        Footprint& print = footprints[i];
        if (!(print.life > 0.0f)) continue;
        const float colour[4] = {0.0f, 0.0f, 0.0f, FadeFootprint(print, dt)};
        QuadVertex* quad = batch.Next();
        for (int k = 0; k < 4; ++k) {
            SetCorner(quad[k], kPrintCorners[k].s, kPrintCorners[k].t, colour, print.corners[k].x,
                      print.corners[k].y, print.corners[k].z);
        }
    }
    EndQuadArrays(batch);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void WorldState::UpdateAndDrawSparkles(double dt) {
    if (!UpdateSparkles(dt)) return;

    const Mat4 billboard = Mat4Billboard(camera.lookAt, camera.eye);
    Vec3 corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = Mat4RotateVector(billboard, MakeVec3(kSparkleCorners[k].x, kSparkleCorners[k].y, 0.0f));

    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, glowTexture);
    QuadBatch batch;
    BeginQuadArrays(batch);
    for (int i = 0; i < kParticleCount; ++i) {
        const Particle& p = particles[i];
        if (!(p.life > 0.0f)) continue;
        const float colour[4] = {p.colour[0], p.colour[1], p.colour[2], static_cast<float>(p.life * 0.8)};
        QuadVertex* quad = batch.Next();
        for (int k = 0; k < 4; ++k) {
            SetCorner(quad[k], kSparkleCorners[k].s, kSparkleCorners[k].t, colour,
                      static_cast<float>(p.position.x + static_cast<double>(corners[k].x) * p.size),
                      static_cast<float>(p.position.y + static_cast<double>(corners[k].y) * p.size),
                      static_cast<float>(p.position.z + static_cast<double>(corners[k].z) * p.size));
        }
    }
    EndQuadArrays(batch);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace qv
