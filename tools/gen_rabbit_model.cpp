/*
 * Turns a table of joints and a list of parametric body parts into a rabbit mesh, and writes that
 * mesh with its animation as the bytes of an MS3D file. MakeParts describes rounded shapes
 * stretched between two points, PartPoint evaluates their surface, and BuildRabbitMesh samples it
 * into one closed surface per part, each bound to a single joint and sharing no vertices with
 * other parts. The joint table, in model space, feeds both ComputeAbsolute, which poses the
 * skeleton, and EncodeMs3d, which stores the same parent-relative offsets, so the two must treat
 * keys alike. The part list is built once on first use and then only read.
 */
#include "tools/gen_rabbit_model.h"

#include <cmath>
#include <cstring>

#include "tools/gen_image.h"

namespace gen {

namespace {

// Parents come before their children so that one pass in index order builds every matrix.
const JointDef kJoints[kJointCount] = {
    {"root", -1, {0.0, 0.0, 0.0}},
    {"spine1", kRoot, {0.0, 3.9, -3.2}},
    {"spine2", kSpine1, {0.0, 4.1, 1.0}},
    {"neck", kSpine2, {0.0, 5.5, 3.3}},
    {"head", kNeck, {0.0, 6.9, 4.5}},
    {"earr1", kHead, {-0.85, 8.7, 4.3}},
    {"earr2", kEarR1, {-1.1, 11.2, 3.8}},
    {"earl1", kHead, {0.85, 8.7, 4.3}},
    {"earl2", kEarL1, {1.1, 11.2, 3.8}},
    {"armr1", kSpine2, {-1.45, 3.6, 2.5}},
    {"armr2", kArmR1, {-1.5, 2.0, 1.9}},
    {"armr3", kArmR2, {-1.45, 0.8, 3.2}},
    {"armr4", kArmR3, {-1.4, 0.15, 4.1}},
    {"arml1", kSpine2, {1.45, 3.6, 2.5}},
    {"arml2", kArmL1, {1.5, 2.0, 1.9}},
    {"arml3", kArmL2, {1.45, 0.8, 3.2}},
    {"arml4", kArmL3, {1.4, 0.15, 4.1}},
    {"legr1", kSpine1, {-2.0, 3.2, -3.8}},
    {"legr2", kLegR1, {-2.35, 1.6, -1.8}},
    {"legr3", kLegR2, {-2.35, 0.7, -5.0}},
    {"legl1", kSpine1, {2.0, 3.2, -3.8}},
    {"legl2", kLegL1, {2.35, 1.6, -1.8}},
    {"legl3", kLegL2, {2.35, 0.7, -5.0}},
    {"tail1", kSpine1, {0.0, 3.7, -7.0}},
    {"tail2", kTail1, {0.0, 4.1, -7.7}},
    {"toer", kLegR3, {-2.3, 0.15, -1.0}},
    {"toel", kLegL3, {2.3, 0.15, -1.0}},
    {"nose", kHead, {0.0, 6.8, 7.0}},
    {"jaw", kHead, {0.0, 6.2, 5.8}},
};

// The same frame ranges as the scene's clip table.
const ClipDef kClips[kClipCount] = {
    {2, 18, true},     {24, 40, true},   {50, 58, true},    {60, 64, false},  {64, 72, true},
    {72, 76, false},   {80, 85, false},  {85, 109, true},   {109, 114, false}, {115, 125, true},
    {130, 145, true},  {150, 180, false}, {184, 192, true},
};

// These values index kRegions, so the two lists must keep the same order. Left and right limbs
// share one entry because Mirror copies the region.
enum RegionId {
    kRegRump, kRegChest, kRegHead, kRegNeck, kRegNose, kRegJaw, kRegEye, kRegTailPuff, kRegTailBase,
    kRegEarLow, kRegEarHigh, kRegThigh, kRegShin, kRegFoot, kRegToe, kRegUpperArm, kRegForearm, kRegWrist,
    kRegPaw, kRegCount
};

// Each entry is x, y, width and height in atlas texels. RegionTexCoord takes kGutter off all four
// sides, so a rectangle must be more than 6 texels wide and high.
const AtlasRect kRegions[kRegCount] = {
    {0, 0, 160, 112},    // rump
    {160, 0, 128, 112},  // chest
    {288, 0, 128, 112},  // head
    {416, 0, 96, 48},    // neck
    {416, 48, 48, 40},   // nose
    {464, 48, 48, 40},   // jaw
    {416, 88, 32, 32},   // eye
    {448, 88, 64, 48},   // tail puff
    {416, 120, 32, 24},  // tail base
    {0, 112, 96, 72},    // ear, lower half
    {96, 112, 96, 72},   // ear, upper half
    {192, 112, 96, 72},  // thigh
    {288, 112, 64, 48},  // shin
    {352, 112, 64, 48},  // hind foot
    {416, 144, 64, 40},  // hind toes
    {0, 184, 64, 48},    // upper arm
    {64, 184, 64, 48},   // forearm
    {128, 184, 48, 40},  // wrist
    {176, 184, 64, 40},  // front paw
};

constexpr int kGutter = 3;  // texels around each rectangle that repeat its edge, so filtering never bleeds

// Starts a part with neutral shape values: with taper, bend, droop, cup and fluff at 0 and both
// powers at 1, PartPoint gives a plain ellipsoid. Centre-line parts are made here too; mirrorOf =
// -1 marks any part that is not a reflected copy.
PartDef Right(const char* name, int joint, int group, int region, SurfaceKind kind, V3 a, V3 b, V3 up, double rx,
              double ry, int lon, int lat) {
    PartDef p{};
    p.name = name;
    p.joint = joint;
    p.group = group;
    p.region = region;
    p.mirrorOf = -1;
    p.kind = kind;
    p.a = a;
    p.b = b;
    p.upHint = up;
    p.rx = rx;
    p.ry = ry;
    p.taper = 0.0;
    p.endPower = 1.0;
    p.crossPower = 1.0;
    p.bend = 0.0;
    p.droop = 0.0;
    p.cup = 0.0;
    p.fluff = 0.0;
    p.lon = lon;
    p.lat = lat;
    return p;
}

// Joints on the centre line map to themselves, which is why both eyes stay on kHead.
int MirrorJoint(int joint) {
    switch (joint) {
        case kEarR1: return kEarL1;
        case kEarR2: return kEarL2;
        case kArmR1: return kArmL1;
        case kArmR2: return kArmL2;
        case kArmR3: return kArmL3;
        case kArmR4: return kArmL4;
        case kLegR1: return kLegL1;
        case kLegR2: return kLegL2;
        case kLegR3: return kLegL3;
        case kToeR: return kToeL;
        default: return joint;
    }
}

// Reflects a part across the x = 0 plane by negating x in its end points and up hint; size, shape
// and atlas region carry over unchanged. rightIndex must be the position of the original in the
// final part list, since it is stored as mirrorOf.
PartDef Mirror(const PartDef& right, int rightIndex, const char* name) {
    PartDef p = right;
    p.name = name;
    p.joint = MirrorJoint(right.joint);
    p.mirrorOf = rightIndex;
    p.a.x = -p.a.x;
    p.b.x = -p.b.x;
    p.upHint.x = -p.upHint.x;
    return p;
}

// The push order decides each part's index, and the mirrorOf links depend on it. Each pair's
// original goes in before its mirror, with its index taken from the list size just before the
// push.
std::vector<PartDef> MakeParts() {
    std::vector<PartDef> parts;
    const V3 up{0, 1, 0};
    const V3 fwd{0, 0, 1};

    PartDef rump = Right("rump", kSpine1, 0, kRegRump, kFur, {0, 3.5, -7.7}, {0, 3.9, 0.6}, up, 3.25, 3.3, 14, 8);
    rump.endPower = 0.85;
    parts.push_back(rump);

    PartDef chest = Right("chest", kSpine2, 0, kRegChest, kFur, {0, 3.35, -2.4}, {0, 4.05, 4.6}, up, 2.7, 2.9, 12, 7);
    chest.taper = -0.1;
    chest.endPower = 0.85;
    parts.push_back(chest);

    PartDef neck = Right("neck", kNeck, 1, kRegNeck, kFur, {0, 4.6, 2.0}, {0, 6.9, 5.0}, up, 1.9, 1.8, 8, 4);
    parts.push_back(neck);

    PartDef head = Right("head", kHead, 1, kRegHead, kFur, {0, 7.6, 3.2}, {0, 6.8, 8.3}, up, 2.3, 2.15, 14, 9);
    head.taper = -0.32;
    head.endPower = 0.8;
    head.droop = -0.1;
    parts.push_back(head);

    PartDef nose = Right("nose", kNose, 1, kRegNose, kNoseTip, {0, 6.95, 6.7}, {0, 6.75, 8.55}, up, 0.95, 0.78, 8, 4);
    nose.taper = -0.25;
    parts.push_back(nose);

    PartDef jaw = Right("jaw", kJaw, 1, kRegJaw, kFur, {0, 6.15, 5.6}, {0, 6.05, 7.7}, up, 0.75, 0.45, 6, 3);
    jaw.taper = -0.2;
    parts.push_back(jaw);

    // Read before the push, so this is the index the right eye is about to receive.
    int eyeIndex = static_cast<int>(parts.size());
    PartDef eye = Right("eye right", kHead, 1, kRegEye, kEye, {-1.82, 7.55, 5.45}, {-1.82, 7.55, 6.75}, up, 0.52, 0.7,
                        8, 4);
    parts.push_back(eye);
    parts.push_back(Mirror(eye, eyeIndex, "eye left"));

    int earLowIndex = static_cast<int>(parts.size());
    // The ear's axis is nearly vertical, so the up hint is forward; a vertical hint would leave
    // almost nothing once its part along the axis is removed. It also makes the positive side of
    // the section, the one cup hollows, face forward.
    PartDef earLow = Right("ear right lower", kEarR1, 1, kRegEarLow, kEar, {-0.8, 8.3, 4.4}, {-1.2, 11.9, 3.7}, fwd,
                           0.85, 0.32, 8, 5);
    earLow.cup = 1.3;
    earLow.taper = 0.1;
    parts.push_back(earLow);
    int earHighIndex = static_cast<int>(parts.size());
    PartDef earHigh = Right("ear right upper", kEarR2, 1, kRegEarHigh, kEar, {-1.05, 10.9, 3.9}, {-1.55, 13.7, 3.25},
                            fwd, 0.85, 0.3, 8, 5);
    earHigh.cup = 1.3;
    earHigh.taper = -0.15;
    earHigh.endPower = 0.75;
    parts.push_back(earHigh);
    // Both right halves are already in the list, so the saved indices are needed here; the current
    // list size no longer points at either.
    parts.push_back(Mirror(earLow, earLowIndex, "ear left lower"));
    parts.push_back(Mirror(earHigh, earHighIndex, "ear left upper"));

    PartDef tailBase = Right("tail base", kTail1, 0, kRegTailBase, kFur, {0, 3.5, -6.8}, {0, 4.1, -8.0}, up, 0.7, 0.7,
                             6, 3);
    parts.push_back(tailBase);
    PartDef tailPuff = Right("tail puff", kTail2, 0, kRegTailPuff, kTail, {0, 4.3, -9.2}, {0, 4.3, -6.7}, up, 1.3,
                             1.3, 8, 5);
    tailPuff.fluff = 0.2;
    parts.push_back(tailPuff);

    // The mirrors below use armStart + 0 to 3, so the four right-hand parts must be pushed in
    // exactly the order upper arm, forearm, wrist, paw.
    int armStart = static_cast<int>(parts.size());
    PartDef upperArm = Right("right upper arm", kArmR1, 0, kRegUpperArm, kFur, {-1.5, 4.3, 2.7}, {-1.55, 1.8, 1.9},
                             fwd, 0.85, 0.95, 6, 4);
    PartDef forearm = Right("right forearm", kArmR2, 0, kRegForearm, kFur, {-1.5, 2.2, 1.8}, {-1.45, 0.7, 3.3}, fwd,
                            0.68, 0.68, 6, 4);
    PartDef wrist = Right("right wrist", kArmR3, 0, kRegWrist, kFur, {-1.45, 1.0, 3.1}, {-1.42, 0.35, 4.0}, fwd, 0.52,
                          0.5, 6, 3);
    PartDef paw = Right("right front paw", kArmR4, 0, kRegPaw, kFur, {-1.42, 0.43, 3.3}, {-1.4, 0.38, 5.1}, up, 0.66,
                        0.4, 8, 4);
    paw.endPower = 0.85;
    parts.push_back(upperArm);
    parts.push_back(forearm);
    parts.push_back(wrist);
    parts.push_back(paw);
    parts.push_back(Mirror(upperArm, armStart, "left upper arm"));
    parts.push_back(Mirror(forearm, armStart + 1, "left forearm"));
    parts.push_back(Mirror(wrist, armStart + 2, "left wrist"));
    parts.push_back(Mirror(paw, armStart + 3, "left front paw"));

    // As with the arms, the offsets 0 to 3 used by the mirrors rely on the push order thigh, shin,
    // foot, toes.
    int legStart = static_cast<int>(parts.size());
    // The haunch is nearly as thick as it is deep, so it stays round from any side when the leg swings up.
    PartDef thigh = Right("right thigh", kLegR1, 0, kRegThigh, kFur, {-2.5, 4.2, -5.7}, {-2.6, 1.2, -1.5}, up, 1.7,
                          1.95, 10, 5);
    PartDef shin = Right("right shin", kLegR2, 0, kRegShin, kFur, {-2.35, 1.8, -1.7}, {-2.35, 0.75, -5.1}, up, 0.82, 0.86,
                         6, 4);
    shin.taper = -0.18;  // thicker at the knee
    PartDef foot = Right("right hind foot", kLegR3, 0, kRegFoot, kFur, {-2.35, 0.7, -5.9}, {-2.3, 0.42, -1.3}, up,
                         0.8, 0.52, 8, 4);
    foot.endPower = 0.85;
    foot.taper = 0.1;  // a broad heel narrowing to the toes
    PartDef toe = Right("right hind toes", kToeR, 0, kRegToe, kFur, {-2.3, 0.36, -1.6}, {-2.25, 0.3, 0.7}, up, 0.72,
                        0.32, 8, 4);
    toe.endPower = 0.8;
    parts.push_back(thigh);
    parts.push_back(shin);
    parts.push_back(foot);
    parts.push_back(toe);
    parts.push_back(Mirror(thigh, legStart, "left thigh"));
    parts.push_back(Mirror(shin, legStart + 1, "left shin"));
    parts.push_back(Mirror(foot, legStart + 2, "left hind foot"));
    parts.push_back(Mirror(toe, legStart + 3, "left hind toes"));
    return parts;
}

// The local static is built on the first call and never changed afterwards, so references handed
// out by Part stay valid.
const std::vector<PartDef>& Parts() {
    static const std::vector<PartDef> parts = MakeParts();
    return parts;
}

// Raises the magnitude and puts the sign back, because std::pow of a negative base with a
// fractional exponent gives NaN. For example, -0.25 with p = 0.5 gives -0.5.
double SignedPow(double v, double p) {
    if (p == 1.0) return v;
    return v < 0.0 ? -std::pow(-v, p) : std::pow(v, p);
}

// A part's local axes, all of unit length and at right angles. They are right-handed for an
// ordinary part and left-handed for a mirrored one.
struct Frame {
    V3 centre;       // midpoint of the axis
    V3 xAxis;        // across
    V3 yAxis;        // the section's up
    V3 zAxis;        // from a to b
    double half;     // half the axis length
};

// Derives the axes from the two end points and the up hint. The hint only needs to lean the right
// way, but it must not be parallel to the axis: Normalize would then return a zero vector and the
// section would collapse.
Frame PartFrame(const PartDef& part) {
    Frame f;
    f.centre = (part.a + part.b) * 0.5;
    V3 axis = part.b - part.a;
    f.half = Length(axis) * 0.5;
    f.zAxis = Normalize(axis);
    // Removes the hint's component along the axis, so that what is left is perpendicular to it.
    f.yAxis = Normalize(part.upHint - f.zAxis * Dot(part.upHint, f.zAxis));
    // With up = +y and the axis along +z this gives +x. On a right-hand part that points to the
    // midline, and the flip for mirrored parts makes it point to the midline on the left as well.
    f.xAxis = Cross(f.yAxis, f.zAxis);
    // A mirrored part keeps its partner's parameters at mirror-image places, so one painting serves both.
    if (part.mirrorOf >= 0) f.xAxis = f.xAxis * -1.0;
    return f;
}

}  // namespace

// These accessors do not check their index. Valid ranges end at kJointCount, kClipCount,
// PartCount() and RegionCount().
const JointDef& Joint(int index) { return kJoints[index]; }
const ClipDef& Clip(int index) { return kClips[index]; }
int PartCount() { return static_cast<int>(Parts().size()); }
const PartDef& Part(int index) { return Parts()[static_cast<size_t>(index)]; }
const AtlasRect& Region(int index) { return kRegions[index]; }
int RegionCount() { return kRegCount; }

// Maps (u, v) to a model-space point. v runs from end a at 0 to end b at 1, and u goes once round
// the section, starting at the frame's yAxis. At v = 0.5, ring is 1 and axial is 0, the full
// section at the middle of the axis; at the ends ring falls to 0 and the surface closes.
V3 PartPoint(const PartDef& part, double u, double v) {
    Frame f = PartFrame(part);
    u -= std::floor(u);  // u = 1 is the same place as u = 0, exactly, so the seam closes
    double theta = kPi * v;
    double phi = 2.0 * kPi * u;
    // A power below 1 makes the ends blunter: where the sine is 0.5, endPower 0.8 gives a radius
    // factor of about 0.57.
    double ring = SignedPow(std::sin(theta), part.endPower);
    // A v slightly outside 0..1 makes the sine negative; clamping closes the section instead of
    // turning it inside out.
    if (ring < 0.0) ring = 0.0;
    double axial = -std::cos(theta);
    // Scales the section linearly along the axis. The head's taper of -0.32 gives 1.32 at end a
    // and 0.68 at end b, the muzzle.
    double k = 1.0 + part.taper * axial;
    double cs = SignedPow(std::sin(phi), part.crossPower);
    double cc = SignedPow(std::cos(phi), part.crossPower);
    double lx = part.rx * ring * k * cs;
    double ly = part.ry * ring * k * cc;
    // Pushes in only the half facing yAxis. With cup 1.3 in the middle of an ear, cc = 1 becomes 1
    // - 1.3 = -0.3, so the front wall lies behind the axis while the back stays at -1. The push
    // fades to nothing at the rim (cc = 0) and at the ends (ring = 0), so no step appears.
    if (part.cup > 0.0 && cc > 0.0) ly = part.ry * ring * k * (cc - part.cup * cc * ring);
    // Shifts whole sections, whatever their radius, so the end points move too. The head's droop
    // of -0.1 with ry 2.15 raises end a by 0.215 and lowers end b by the same amount.
    ly += part.ry * (part.bend * axial * axial + part.droop * axial);
    double lz = f.half * axial;
    // The noise is sampled by direction from the centre, not by u and v, so the seam and the ends
    // stay closed. The weights 0.7 and 0.3 keep n within -1..1, so a fluff of 0.2 scales the point
    // by 0.8 to 1.2.
    if (part.fluff > 0.0) {
        V3 dir{std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), axial};
        double n = ValueNoise3(dir.x * 2.7 + 5.0, dir.y * 2.7 + 5.0, dir.z * 2.7 + 5.0, 917u) * 0.7 +
                   ValueNoise3(dir.x * 6.1, dir.y * 6.1, dir.z * 6.1, 311u) * 0.3;
        double scale = 1.0 + part.fluff * n;
        lx *= scale;
        ly *= scale;
        lz *= scale;
    }
    return f.centre + f.xAxis * lx + f.yAxis * ly + f.zAxis * lz;
}

// Estimates the normal at a surface point from central differences of PartPoint. BuildRabbitMesh
// does not use it; mesh normals come from the triangles instead.
V3 PartNormal(const PartDef& part, double u, double v) {
    const double e = 1e-4;
    // At the very ends a step in u does not move the point, so the cross product would vanish;
    // staying 0.02 away keeps it usable. u needs no clamp because PartPoint wraps it.
    double vc = Clamp(v, 0.02, 0.98);
    V3 du = PartPoint(part, u + e, vc) - PartPoint(part, u - e, vc);
    V3 dv = PartPoint(part, u, vc + e) - PartPoint(part, u, vc - e);
    V3 n = Normalize(Cross(du, dv));
    V3 outward = PartPoint(part, u, vc) - (part.a + part.b) * 0.5;
    if (Dot(n, outward) < 0.0) n = n * -1.0;
    return n;
}

// Maps u and v into the rectangle inside its gutter: for the rump, 160 texels wide at x = 0, u = 0
// lands on 3 and u = 1 on 157. u is deliberately not wrapped here, unlike in PartPoint, so the two
// sides of the seam get different texture coordinates at the same place.
static void RegionTexCoord(const AtlasRect& r, double u, double v, double* s, double* t) {
    double x = r.x + kGutter + u * (r.w - 2 * kGutter);
    double y = r.y + kGutter + v * (r.h - 2 * kGutter);
    *s = x / kAtlasWidth;
    *t = y / kAtlasHeight;
}

// Each part yields 2 + (lat - 1) * (lon + 1) vertices and 2 * lon * (lat - 1) triangles; the rump,
// 14 by 8, gives 107 and 196. lat must be at least 2, since both end fans attach to an inner ring.
RabbitMesh BuildRabbitMesh() {
    RabbitMesh mesh;
    for (int pi = 0; pi < PartCount(); ++pi) {
        const PartDef& part = Part(pi);
        const AtlasRect& rect = kRegions[part.region];
        // Triangle corners index the whole mesh's vertex list, so every index below is offset by
        // the part's first vertex.
        const int base = static_cast<int>(mesh.vertices.size());
        const int lon = part.lon;
        const int lat = part.lat;
        auto addVertex = [&](double u, double v) {
            MeshVertex mv;
            mv.position = PartPoint(part, u, v);
            RegionTexCoord(rect, u, v, &mv.s, &mv.t);
            mv.joint = part.joint;
            mv.part = pi;
            mesh.vertices.push_back(mv);
        };
        // Vertex order: the v = 0 end, rings 1 .. lat-1 with lon+1 vertices each (the last repeats the first
        // place with u = 1), then the v = 1 end.
        addVertex(0.5, 0.0);
        for (int j = 1; j < lat; ++j) {
            for (int i = 0; i <= lon; ++i) addVertex(static_cast<double>(i) / lon, static_cast<double>(j) / lat);
        }
        // The end is a single point, so u does not affect its place; 0.5 puts its texture
        // coordinate midway across the rectangle.
        addVertex(0.5, 1.0);
        const int first = base;
        const int last = base + 1 + (lat - 1) * (lon + 1);
        // Valid for j from 1 to lat - 1 and i from 0 to lon, where i = lon is the duplicate at the
        // seam.
        auto ring = [&](int j, int i) { return base + 1 + (j - 1) * (lon + 1) + i; };

        // Kept apart from the mesh until the winding is settled, so that a flip touches this part
        // alone.
        std::vector<MeshTriangle> tris;
        auto addTri = [&](int a, int b, int c) {
            MeshTriangle t;
            t.v[0] = a;
            t.v[1] = b;
            t.v[2] = c;
            t.group = part.group;
            t.part = pi;
            tris.push_back(t);
        };
        for (int i = 0; i < lon; ++i) addTri(first, ring(1, i), ring(1, i + 1));
        // Splits each cell between neighbouring rings into two triangles. They wind the same way
        // as the end fans, which lets the test below flip the part as a whole.
        for (int j = 1; j < lat - 1; ++j) {
            for (int i = 0; i < lon; ++i) {
                addTri(ring(j, i), ring(j + 1, i), ring(j + 1, i + 1));
                addTri(ring(j, i), ring(j + 1, i + 1), ring(j, i + 1));
            }
        }
        for (int i = 0; i < lon; ++i) addTri(last, ring(lat - 1, i + 1), ring(lat - 1, i));

        // Wind every triangle counter-clockwise seen from outside: a closed surface so wound encloses a
        // positive volume.
        double volume = 0.0;
        for (const MeshTriangle& t : tris) {
            const V3& a = mesh.vertices[t.v[0]].position;
            const V3& b = mesh.vertices[t.v[1]].position;
            const V3& c = mesh.vertices[t.v[2]].position;
            // Summed over a closed surface, these triple products give six times the signed
            // volume, wherever the origin lies. Only the sign matters here.
            volume += Dot(a, Cross(b, c));
        }
        // A mirrored part has a reflected frame, so its sign is opposite to its partner's.
        // Swapping two corners reverses a triangle.
        if (volume < 0.0) {
            for (MeshTriangle& t : tris) std::swap(t.v[1], t.v[2]);
        }

        // Smooth normals: area-weighted face normals gathered per place, so the seam where u wraps and the two
        // ends do not show.
        const int placeCount = 2 + (lat - 1) * lon;
        // Gives vertices at the same position the same slot. In the rump, local vertices 1 and 15
        // (i = 0 and i = 14 of the first ring) both map to slot 1, so the 107 vertices share 100
        // places.
        auto place = [&](int vertex) {
            int k = vertex - base;
            if (k == 0) return 0;
            if (vertex == last) return placeCount - 1;
            int j = (k - 1) / (lon + 1);
            int i = (k - 1) % (lon + 1);
            return 1 + j * lon + (i % lon);
        };
        std::vector<V3> sums(static_cast<size_t>(placeCount));
        for (const MeshTriangle& t : tris) {
            const V3& a = mesh.vertices[t.v[0]].position;
            const V3& b = mesh.vertices[t.v[1]].position;
            const V3& c = mesh.vertices[t.v[2]].position;
            // Left unnormalised on purpose: its length is twice the triangle's area, which
            // provides the weighting. Its direction follows the corner order, so this must come
            // after the winding step.
            V3 n = Cross(b - a, c - a);
            for (int k = 0; k < 3; ++k) {
                V3& s = sums[static_cast<size_t>(place(t.v[k]))];
                s = s + n;
            }
        }
        for (int v = base; v <= last; ++v) mesh.vertices[v].normal = Normalize(sums[static_cast<size_t>(place(v))]);
        mesh.triangles.insert(mesh.triangles.end(), tris.begin(), tris.end());
    }
    return mesh;
}

// Fills absolute with one model-space matrix per joint; the array must hold kJointCount entries.
// Parents are read from the same array, so the loop relies on their coming first. With all keys
// zero, each joint lands on its table position: spine2 is 3.9 + 0.2 = 4.1 high.
void ComputeAbsolute(const Pose& pose, M4 absolute[kJointCount]) {
    for (int j = 0; j < kJointCount; ++j) {
        const JointDef& def = kJoints[j];
        V3 bindRelative = def.position;
        if (def.parent >= 0) bindRelative = def.position - kJoints[def.parent].position;
        M4 bindLocal;
        bindLocal.m[12] = bindRelative.x;
        bindLocal.m[13] = bindRelative.y;
        bindLocal.m[14] = bindRelative.z;
        M4 key = MatFromEulerTranslation(pose.keys[j].rotation, pose.keys[j].translation);
        // Mul applies its second argument first, so the key rotates about the joint's own origin
        // before the offset from the parent is added. Swapping the two would swing the joint
        // around its parent.
        M4 relative = Mul(bindLocal, key);
        absolute[j] = def.parent >= 0 ? Mul(absolute[def.parent], relative) : relative;
    }
}

namespace {

// Appends values byte by byte, low byte first, so the output has no padding and does not depend on
// the machine's byte order. U16(0x1234) writes 34 then 12.
struct Writer {
    std::vector<uint8_t> bytes;

    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v & 0xff);
        U8((v >> 8) & 0xff);
    }
    void U32(uint32_t v) {
        U16(v & 0xffff);
        U16(v >> 16);
    }
    // Narrows to a 32-bit float, then copies its bit pattern as an integer; memcpy avoids the
    // undefined behaviour of a pointer cast.
    void F32(double v) {
        float f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // Writes exactly width bytes, padded with zeros. The last byte is kept for the terminator, so
    // a 32-byte field holds at most 31 characters and longer text is cut.
    void Text(const char* s, size_t width) {
        size_t n = std::strlen(s);
        for (size_t i = 0; i < width; ++i) U8(i < n && i + 1 < width ? static_cast<uint8_t>(s[i]) : 0);
    }
};

}  // namespace

// Writes the sections in the fixed order the format requires. It holds no offsets, so a reader
// finds each section by walking through the previous ones, and any wrong count or field width
// shifts everything after it. Vertex and triangle counts and indices are 16 bits wide, so each
// list must stay within 65535 entries.
std::vector<uint8_t> EncodeMs3d(const RabbitMesh& mesh) {
    Writer w;
    const char id[] = "MS3D000000";
    for (int i = 0; i < 10; ++i) w.U8(static_cast<uint8_t>(id[i]));  // exactly ten bytes, no terminator
    w.U32(4);

    // Counts how many triangle corners use each vertex. The file keeps this in one byte, hence the
    // cap at 255 below.
    std::vector<int> references(mesh.vertices.size(), 0);
    for (const MeshTriangle& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) ++references[static_cast<size_t>(t.v[k])];

    w.U16(static_cast<uint32_t>(mesh.vertices.size()));
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const MeshVertex& v = mesh.vertices[i];
        w.U8(0);
        w.F32(v.position.x);
        w.F32(v.position.y);
        w.F32(v.position.z);
        w.U8(static_cast<uint32_t>(v.joint) & 0xff);
        w.U8(static_cast<uint32_t>(references[i] > 255 ? 255 : references[i]));
    }

    w.U16(static_cast<uint32_t>(mesh.triangles.size()));
    for (const MeshTriangle& t : mesh.triangles) {
        w.U16(0);
        for (int k = 0; k < 3; ++k) w.U16(static_cast<uint32_t>(t.v[k]));
        // The format stores normals per triangle corner, not per vertex, so shared vertices have
        // theirs repeated.
        for (int k = 0; k < 3; ++k) {
            const V3& n = mesh.vertices[static_cast<size_t>(t.v[k])].normal;
            w.F32(n.x);
            w.F32(n.y);
            w.F32(n.z);
        }
        // All three s values come first, then all three t values, not s and t in pairs.
        for (int k = 0; k < 3; ++k) w.F32(mesh.vertices[static_cast<size_t>(t.v[k])].s);
        for (int k = 0; k < 3; ++k) w.F32(mesh.vertices[static_cast<size_t>(t.v[k])].t);
        w.U8(1);
        // Must match the position in groupNames below: 0 for body, 1 for head. A triangle with
        // another value would be listed in neither group.
        w.U8(static_cast<uint32_t>(t.group));
    }

    const char* groupNames[2] = {"body", "head"};
    w.U16(2);
    for (int g = 0; g < 2; ++g) {
        std::vector<int> members;
        for (size_t i = 0; i < mesh.triangles.size(); ++i)
            if (mesh.triangles[i].group == g) members.push_back(static_cast<int>(i));
        w.U8(0);
        w.Text(groupNames[g], 32);
        w.U16(static_cast<uint32_t>(members.size()));
        // These are positions in the triangle section above, so both loops must walk
        // mesh.triangles in the same order.
        for (int m : members) w.U16(static_cast<uint32_t>(m));
        w.U8(0);  // material 0, the fur skin
    }

    w.U16(1);
    w.Text("fur", 32);
    const double ambient[4] = {0.35, 0.35, 0.35, 1.0};
    const double diffuse[4] = {0.85, 0.85, 0.85, 1.0};
    const double specular[4] = {0.0, 0.0, 0.0, 1.0};
    const double emissive[4] = {0.0, 0.0, 0.0, 1.0};
    for (double c : ambient) w.F32(c);
    for (double c : diffuse) w.F32(c);
    for (double c : specular) w.F32(c);
    for (double c : emissive) w.F32(c);
    w.F32(0.0);  // shininess
    w.F32(1.0);  // transparency: opaque
    w.U8(0);     // mode: plain texture coordinates
    w.Text("fur01.jpg", 128);
    w.Text("", 128);

    w.F32(kFramesPerSecond);
    w.F32(0.0);  // current time
    w.U32(kTotalFrames);

    // Samples the animation once per frame, both ends included, before the joint loop, because the
    // file groups keys by joint rather than by frame.
    std::vector<Pose> poses;
    for (int f = kFirstKeyFrame; f <= kLastKeyFrame; ++f) poses.push_back(PoseAtFrame(f));

    w.U16(kJointCount);
    for (int j = 0; j < kJointCount; ++j) {
        const JointDef& def = kJoints[j];
        w.U8(0);
        w.Text(def.name, 32);
        // The file links joints by parent name, not index, so names must be unique and survive the
        // 32-byte limit.
        w.Text(def.parent >= 0 ? kJoints[def.parent].name : "", 32);
        V3 rel = def.parent >= 0 ? def.position - kJoints[def.parent].position : def.position;
        // The bind rotation is zero, matching ComputeAbsolute, where bindLocal is a pure
        // translation. Changing one without the other would make the file pose differently from
        // the generator.
        for (int k = 0; k < 3; ++k) w.F32(0.0);
        w.F32(rel.x);
        w.F32(rel.y);
        w.F32(rel.z);
        // The rotation and translation key counts are written together, ahead of both lists.
        w.U16(static_cast<uint32_t>(poses.size()));
        w.U16(static_cast<uint32_t>(poses.size()));
        for (size_t k = 0; k < poses.size(); ++k) {
            const V3& r = poses[k].keys[j].rotation;
            // Key times are in seconds, the frame number divided by the frame rate, so the first
            // key is at kFirstKeyFrame's time rather than at zero.
            w.F32(static_cast<float>(kFirstKeyFrame + static_cast<int>(k)) / static_cast<float>(kFramesPerSecond));
            w.F32(r.x);
            w.F32(r.y);
            w.F32(r.z);
        }
        // Translations are relative to the joint's bind offset, like the rotations, and follow
        // only after this joint's whole rotation list.
        for (size_t k = 0; k < poses.size(); ++k) {
            const V3& t = poses[k].keys[j].translation;
            w.F32(static_cast<float>(kFirstKeyFrame + static_cast<int>(k)) / static_cast<float>(kFramesPerSecond));
            w.F32(t.x);
            w.F32(t.y);
            w.F32(t.z);
        }
    }

    // The usual trailing sections of version 4 files, so other MS3D tools read the whole file: no comments,
    // every vertex wholly on its one joint, joint colours, and the model's drawing extras.
    w.U32(1);
    // Zero comments for groups, materials, joints and the model. The 1 before them is this
    // section's own version number, as are the 2 and the 1s that open the sections below.
    for (int k = 0; k < 4; ++k) w.U32(0);
    w.U32(2);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        // 0xff reads as -1 in the format's signed joint slots, meaning no further joint; the three
        // weights and one extra value that follow are zero.
        for (int k = 0; k < 3; ++k) w.U8(0xff);
        for (int k = 0; k < 3; ++k) w.U8(0);
        w.U32(0);
    }
    w.U32(1);
    for (int j = 0; j < kJointCount; ++j) {
        w.F32(1.0);
        w.F32(1.0);
        w.F32(0.0);
    }
    w.U32(1);
    w.F32(0.5);  // joint size
    w.U32(0);    // transparency mode
    w.F32(0.0);  // alpha reference
    return w.bytes;
}

}  // namespace gen
