#pragma once
#include <cstdint>

#include "math/vec.h"
#include "math/view_volume.h"
#include "model/rabbit.h"
#include "model/rabbit_model.h"
#include "resources/resource.h"
#include "world/camera.h"
#include "world/clips.h"
#include "world/footprints.h"
#include "world/sparkles.h"

namespace qv {

struct Settings;

struct WorldState {
    int32_t modelCount = 0;           // entries of models
    RabbitModel* models = nullptr;    // owned
    ViewVolume viewVolume;            // planes of the current view
    CameraRig camera;
    Rabbit* rabbits = nullptr;        // owned, rabbitCapacity records
    int32_t activeRabbitCount = 0;    // rabbits in play; recounted at every birth
    int32_t rabbitCapacity = 0;       // rabbit slots
    uint32_t skinTextures[kSkinCount] = {};  // owned GL texture names; 0 until the drawing code loads them
    uint32_t pawTexture = 0;          // owned GL texture name
    uint32_t glowTexture = 0;         // owned GL texture name
    float rabbitScale = 1.0f;         // RabbitSize * 0.01
    Footprint* footprints = nullptr;  // owned ring
    int32_t footprintCapacity = 0;
    int32_t footprintWrite = 0;       // slot the next print goes to
    int32_t footprintFade = 0;        // slot that starts to fade at the next stamp
    float groundHalfWidth = 0.0f;     // model units along x
    float groundHalfDepth = 0.0f;     // model units along z
    bool groundExtentsReady = false;
    Particle* particles = nullptr;    // owned, kParticleCount records

    // The scene's logic (world.cpp, behaviour.cpp, footprints.cpp, sparkles.cpp): no OpenGL.
    bool Populate(const Settings& settings);  // the textures are loaded first, so the rabbits can wear them
    // This frame's view: projection and modelview, 16 floats each in OpenGL element order. The first view also
    // sizes the ground.
    void SetView(const float projection[16], const float modelview[16]);
    void Update(double frameTime);
    void Release();  // frees what Populate made; safe to repeat
    ~WorldState() { Release(); }

    float CullRadius() const;  // the sphere a rabbit is culled by, around its body point
    bool BirthRabbit(const Vec3& point);
    // A print under a paw; the print in the fade slot starts to fade by dt seconds.
    void StampFootprint(const Vec3& point, const Mat4& orientation, const Rabbit& rabbit, double dt);
    void EmitSparkles(const Vec3& position, int32_t count, int32_t mode);  // mode: a SparkleMode
    bool UpdateSparkles(double dt);  // moves every sparkle; true when one is left to draw

    // Drawing (world_draw.cpp): every OpenGL call the world makes. The draw pass keeps the state changes that
    // happen as it draws: fading prints fade, sparkles move.
    void LoadTextures();     // paw, glow and the fifteen skins; a texture that fails to load stays 0
    void ReleaseTextures();  // deletes every texture name the world owns; safe to repeat
    void Draw(double frameTime);
    void DrawFootprints(double dt);
    void UpdateAndDrawSparkles(double dt);
};

}  // namespace qv
