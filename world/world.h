#pragma once
#include <cstdint>

#include "math/vec.h"
#include "math/view_volume.h"
#include "model/rabbit.h"
#include "resources/resource.h"

namespace qv {

struct Settings;
struct WorldState;

// One row of the clip table: a frame range of the model timeline and how the behaviour plays it.
struct AnimationClip {
    int32_t startFrame;
    int32_t endFrame;
    bool repeat;     // an idle clip plays again (4 times in 5) when it ends
    bool blendIn;    // cross-blend when entered from the idle list or as a next clip
    int32_t nextClip;  // the clip that follows a non-repeating idle clip, -1 for none
};

constexpr int kClipCount = 13;
extern const AnimationClip kClips[kClipCount];
constexpr int kIdleClipCount = 7;
extern const int32_t kIdleClips[kIdleClipCount];
extern const int32_t kPawJoints[4];  // joint index per paw for model kind 0

struct Footprint {
    Vec3 corners[4];     // world space, y = 0
    float life = -1.0f;  // 1 full strength, 0..1 fading, <= 0 gone; -1 never used
};

// How a sparkle is launched.
enum SparkleMode : int32_t {
    kSparkleStill = 0,  // stays where it is launched
    kSparkleBurst = 1,  // flies out sideways and up, then bounces on the ground
};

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

struct RabbitModel {
    Rabbit* templateRabbit = nullptr;  // owned; never drawn or updated
    RabbitMesh* mesh = nullptr;        // owned
};

constexpr int kParticleCount = 1000;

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
