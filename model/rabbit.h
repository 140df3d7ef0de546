#pragma once
// model/: the rabbit: its model file read (ms3d.h), its skeleton and animation clips, the mesh skinned to a pose,
// and drawing it.
#include <cstdint>

#include "math/vec.h"
#include "model/skeleton.h"

namespace qv {

struct Ms3dFile;

// The part of a rabbit model all its rabbits share: the skeleton with its key tables, and the timeline's length and
// rate. The geometry is not here: each rabbit owns its own copy, because skinning deforms it in place.
struct RabbitMesh {
    int32_t jointCount = 0;
    SkeletonJoint* joints = nullptr;  // owned, jointCount entries
    int32_t totalFrames = 0;
    float fps = 0.0f;  // frames per second of the model timeline

    bool Build(const Ms3dFile& file);
    void Release();  // safe to repeat
};

// One welded vertex; a rabbit's array of these is handed to OpenGL as interleaved client arrays.
struct MeshVertex {
    Vec3 position;     // joint space after building, model space after skinning
    Vec3 normal;       // transformed like the position, without translation
    float s = 0.0f;    // texture coordinate
    float t = 0.0f;    // texture coordinate, flipped from the file (1 - t)
    int8_t joint = -1;  // moving joint, -1 for none
};

struct MeshGroup {
    int8_t materialIndex = -1;  // -1 for none
    uint16_t triangleCount = 0;
    int32_t firstIndex = 0;  // position of the group's first entry in the index array
};

// Finds a rabbit's vertices by their values while its geometry is welded, so that welding takes time in
// proportion to the corners rather than to their square. It enters vertices as it first meets them, whoever
// added them to the rabbit.
struct VertexWeldIndex {
    static constexpr uint32_t kSlotCount = 1u << 17;  // twice the most vertices 16-bit indices address
    static constexpr uint16_t kEmpty = 0xFFFF;        // never a vertex index: 65535 vertices end at 65534
    uint16_t* slots = nullptr;  // owned, kSlotCount vertex indices, made at the first weld
    uint32_t known = 0;         // vertices 0 .. known - 1 are entered

    void Release();  // safe to repeat
    ~VertexWeldIndex() { Release(); }
};

struct RabbitMaterial {
    uint32_t texture = 0;  // GL texture name, 0 for none; owned by the world, which loaded it
    uint8_t mode = 0;      // bit 0x80: generate texture coordinates
};

// One joint's animation state for one rabbit.
struct JointPose {
    int32_t parent = -1;
    uint8_t flags = 0;
    Vec3 translation;          // relative to the bind pose
    Mat4 relative;             // this frame, relative to the parent
    Mat4 absolute;             // this frame, in the rabbit's model space
    int32_t positionKey = 0;   // where the position-key search resumes
    int32_t rotationKey = 0;   // where the rotation-key search resumes
    int32_t lastRotationKey = -1;  // rotation key found by the previous update
    Quat rotation;             // relative to the bind pose
    Mat4 rotationMatrix;       // always Mat4FromQuat(rotation)
    Quat blendFromRotation;    // rotation when the current clip started
    Vec3 blendFromTranslation;  // translation when the current clip started
};

enum RabbitState : int32_t {
    kRabbitWaiting = -2,
    kRabbitDormant = -1,
    kRabbitAppeared = 0,
    kRabbitMoving = 1,
    kRabbitIdle = 2,
};

struct Rabbit {
    const RabbitMesh* mesh = nullptr;  // shared, not owned
    uint16_t jointCount = 0;
    JointPose* poses = nullptr;  // owned
    uint16_t materialCount = 0;
    RabbitMaterial* materials = nullptr;  // owned
    uint16_t groupCount = 0;
    MeshGroup* groups = nullptr;  // owned
    uint16_t triangleCount = 0;
    uint16_t* indices = nullptr;  // owned, 3 per triangle
    uint16_t vertexCount = 0;
    MeshVertex* vertices = nullptr;  // owned (malloc'd: grows while welding)
    const MeshVertex* restVertices = nullptr;  // the template's joint-space array, shared; null for the template

    // Animation block.
    float animTime = 0.0f;    // ms on the model timeline
    bool loopClip = false;    // restart the clip at its end
    float timeRate = 1000.0f;  // timeline ms per second of frame time
    float clipStart = 0.0f;   // ms
    float clipEnd = 0.0f;     // ms
    bool blending = false;    // a cross-blend into the current clip is under way
    float blendFactor = 0.0f;  // 0..1
    float blendRate = 4.0f;   // blend progress per second

    // Behaviour block: kept up by the world's behaviour.
    Vec3 position;            // origin on the ground (y stays 0)
    Vec3 angles;              // degrees; only y, the heading, changes
    Mat4 orientation;         // Mat4FromEuler(angles), no translation
    int32_t state = kRabbitDormant;
    int32_t clipIndex = 0;    // row of the clip table now playing
    Vec3 wanderTarget;        // ground point the rabbit is making for
    Vec3 headingTarget;       // point the rabbit turns towards
    int32_t modelKind = 0;    // model table row; also the paw joint table row
    int32_t skinIndex = 0;    // fur skin 0..14
    int32_t pawDown[4] = {1, 1, 1, 1};  // 1 while the paw is down and has stamped
    Vec3 pawOffset[4];        // this frame's paw positions relative to position, world orientation
    float speed = 1.0f;       // eased; scales the push-away from close neighbours
    float gaitSpeed = 1.0f;   // 4 short hop, 8 long hop, 0 idle
    float turnRate = 0.75f;   // turning gain, per second
    float turnRateGoal = 0.75f;
    float wanderTimer = 0.0f;  // seconds until a new target; -999 just after becoming a parent
    Vec3 bodyPoint;           // ground point under the body
    float growth = 1.0f;      // 0.3 newborn .. 1 grown
    float breedCooldown = 1.0f;  // seconds

    // Geometry (mesh.cpp).
    bool BuildFromModel(const RabbitMesh* sharedMesh, const Ms3dFile& file, uint32_t skinTexture);
    // The index of the first vertex equal to the corner in every value, added when there is none.
    uint16_t WeldVertex(const Vec3& position, const Vec3& normal, float s, float t, int8_t joint,
                        VertexWeldIndex& index, bool* ok);
    bool InitFromTemplate(const Rabbit& source);
    void UnskinVertices();
    void SkinVertices();
    void Destroy();  // frees everything owned; safe to repeat

    // Drawing (rabbit_draw.cpp): the rabbit's OpenGL calls.
    void Draw() const;
    void DrawGroup(int group) const;

    // Animation (animation.cpp).
    void StartClip(double startFrame, double endFrame, double rate, bool loop, bool blend);
    void RestartLoop();
    void AdvanceAnimation(double frameTime);
    void ComputeJointMatrices();
};

}  // namespace qv
