#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gen_math.h"

// The rabbit as the generators build it: a skeleton of 29 joints, rigid closed parts each moved by one joint, one
// 512 x 256 skin atlas and a 200-frame timeline of clips. make_rabbit writes it as an MS3D file; the skin and
// picture generators and the preview renderer read the same description, so texture layout, poses and pictures
// never drift apart.

namespace gen {

enum JointId {
    kRoot = 0,
    kSpine1 = 1,  // hips and rump
    kSpine2 = 2,  // chest and shoulders
    kNeck = 3,
    kHead = 4,
    kEarR1 = 5,
    kEarR2 = 6,
    kEarL1 = 7,
    kEarL2 = 8,
    kArmR1 = 9,   // right shoulder
    kArmR2 = 10,  // right elbow
    kArmR3 = 11,  // right wrist
    kArmR4 = 12,  // right front paw
    kArmL1 = 13,
    kArmL2 = 14,
    kArmL3 = 15,
    kArmL4 = 16,  // left front paw
    kLegR1 = 17,  // right hip
    kLegR2 = 18,  // right knee
    kLegR3 = 19,  // right hock
    kLegL1 = 20,
    kLegL2 = 21,
    kLegL3 = 22,
    kTail1 = 23,
    kTail2 = 24,
    kToeR = 25,  // right hind toe
    kToeL = 26,  // left hind toe
    kNose = 27,
    kJaw = 28,
    kJointCount = 29
};

constexpr int kFramesPerSecond = 30;
constexpr int kTotalFrames = 200;
constexpr int kFirstKeyFrame = 1;
constexpr int kLastKeyFrame = 192;
constexpr int kAtlasWidth = 512;
constexpr int kAtlasHeight = 256;

struct JointDef {
    const char* name;  // as written into the model
    int parent;        // index, -1 for the root
    V3 position;       // bind position in model space (bind rotations are all zero)
};

const JointDef& Joint(int index);

// One clip of the timeline, as the scene's clip table names it.
struct ClipDef {
    int startFrame;  // first frame
    int endFrame;    // last frame
    bool loops;      // ends where it starts
};
constexpr int kClipCount = 13;
const ClipDef& Clip(int index);

// Rectangle of the skin atlas, in pixels from the top-left corner.
struct AtlasRect {
    int x;  // left column
    int y;  // top row
    int w;  // width
    int h;  // height
};

enum SurfaceKind { kFur = 0, kEar = 1, kEye = 2, kNoseTip = 3, kTail = 4 };

// A closed part: a deformed ellipsoid around the axis from a to b.
struct PartDef {
    const char* name;   // for previews and messages
    int joint;          // the joint that moves every vertex of the part
    int group;          // 0 body, 1 head
    int region;         // atlas rectangle; mirrored pairs share one
    int mirrorOf;       // -1, or the part whose atlas rectangle and painting this one reuses
    SurfaceKind kind;   // how the skins paint it
    V3 a;               // axis end where v = 0
    V3 b;               // axis end where v = 1
    V3 upHint;          // which way the cross-section's y' points
    double rx;          // cross-section half width (x')
    double ry;          // cross-section half height (y')
    double taper;       // radius scale 1 + taper * axial, axial -1 at a and +1 at b
    double endPower;    // profile exponent: below 1 makes blunter ends
    double crossPower;  // cross-section exponent: below 1 makes a squarer section
    double bend;        // y' offset = ry * (bend * axial^2 + droop * axial)
    double droop;
    double cup;         // front-face hollow for ears, 0 otherwise
    double fluff;       // radial noise for the tail, 0 otherwise
    int lon;            // segments around
    int lat;            // bands from end to end
};

int PartCount();
const PartDef& Part(int index);
const AtlasRect& Region(int index);
int RegionCount();

// Surface of a part at parameters u (around, 0..1) and v (from a to b, 0..1), in bind model space.
V3 PartPoint(const PartDef& part, double u, double v);
V3 PartNormal(const PartDef& part, double u, double v);

struct MeshVertex {
    V3 position;  // bind model space
    V3 normal;    // unit, smooth
    double s;     // texture s, 0..1 from the left of the atlas
    double t;     // texture t as the file stores it, 0..1 from the top of the atlas
    int joint;    // moving joint
    int part;     // part it belongs to
};

struct MeshTriangle {
    int v[3];   // vertex indices, counter-clockwise seen from outside
    int group;  // 0 or 1
    int part;   // part it belongs to
};

struct RabbitMesh {
    std::vector<MeshVertex> vertices;
    std::vector<MeshTriangle> triangles;
};

RabbitMesh BuildRabbitMesh();

// One joint's key: rotation as Euler radians (X, then Y, then Z) and translation, both relative to the bind pose.
struct JointKey {
    V3 rotation;     // radians
    V3 translation;  // model units, in the parent's frame
};

struct Pose {
    JointKey keys[kJointCount];
};

// The authored pose at a frame of the timeline (fractional frames allowed).
Pose PoseAtFrame(double frame);

// Model-space joint matrices for a pose: absolute = parent absolute * bind local * key, with double math.
void ComputeAbsolute(const Pose& pose, M4 absolute[kJointCount]);

// The whole model as MS3D version 4 bytes.
std::vector<uint8_t> EncodeMs3d(const RabbitMesh& mesh);

}  // namespace gen
