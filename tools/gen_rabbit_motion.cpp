// The rabbit's timeline. Each clip is authored as a handful of whole-body poses and curves: the body joints get
// their angles directly, and each leg is given where its paw should be (on the ground, or somewhere on the
// body), which a planar two-bone solve turns into leg angles. Paws that stand on the ground therefore stay put
// while the body moves over them.
//
// A leg in the air swings joint by joint instead: its angles blend from the solution where the paw leaves to the
// solution where it arrives, plus a swing of its own. Moving the paw's target in a straight line through the air
// would drag the hock or wrist target across the hip or shoulder, where the solve has to turn the whole leg
// round between two frames; the scene then sweeps the limb through the floor on its way between the keys.

#include <algorithm>
#include <cmath>

#include "tools/gen_rabbit_model.h"

namespace gen {

namespace {

enum Leg { kFrontRight = 0, kFrontLeft = 1, kHindRight = 2, kHindLeft = 3, kLegCount = 4 };

struct LegChain {
    int joints[4];  // upper, middle, lower, paw
    int parent;     // the body joint the leg hangs from
};

const LegChain kChains[kLegCount] = {
    {{kArmR1, kArmR2, kArmR3, kArmR4}, kSpine2},
    {{kArmL1, kArmL2, kArmL3, kArmL4}, kSpine2},
    {{kLegR1, kLegR2, kLegR3, kToeR}, kSpine1},
    {{kLegL1, kLegL2, kLegL3, kToeL}, kSpine1},
};

// A leg's keys: how far each of its four joints turns about its own X axis (the plane the leg bends in) and how
// far the upper joint turns the whole leg out of that plane.
struct LegAngles {
    double bend[4] = {0.0, 0.0, 0.0, 0.0};  // radians, upper joint first, paw last
    double splay = 0.0;                     // radians, upper joint only, about the body's up axis
    double abduct = 0.0;                    // radians, upper joint only, about the body's forward axis
    double pawTurn = 0.0;                   // radians, paw only, about Y: keeps a planted paw level
    double pawTilt = 0.0;                   // radians, paw only, about Z
};

// Where a leg's paw joint should be and how the last two segments should lie; or, for a leg swinging through
// the air, its angles outright.
struct LegGoal {
    V3 world;              // target in model space
    int anchor = -1;       // joint whose frame `local` is in, -1 for none
    V3 local;              // target in the anchor joint's frame
    double anchored = 0;   // 0 uses `world`, 1 uses the anchored place
    V3 footDir;            // model-space direction from the lower joint to the paw joint
    double pawPitch = 0;   // paw turn about X in model space, radians; 0 keeps it as in the bind pose
    double splay = 0;      // the upper joint's turn about the body's up axis, radians
    double abduct = 0;     // the upper joint's turn about the body's forward axis, radians
    bool swinging = false;  // true: `angles` are the keys, nothing is solved
    LegAngles angles;       // the keys of a swinging leg
    // How a paw travels between the ground and a place on the body (see Raise).
    double lag = 0;   // how far the lower joints trail the upper ones, as a part of the way
    LegAngles tuck;   // extra bend on the way, most halfway, none at either end
};

struct Body {
    V3 root;        // root translation
    V3 spine1;      // rotations, radians
    V3 spine1Move;  // translation of spine1
    V3 spine2;
    V3 spine2Move;
    V3 neck;
    V3 head;
    V3 ears[4];  // earr1, earr2, earl1, earl2
    V3 tail1;
    V3 tail2;
    V3 nose;
    V3 jaw;
    LegGoal legs[kLegCount];
};

V3 BindDirection(int from, int to) { return Normalize(Joint(to).position - Joint(from).position); }

// Turns unit direction a towards b at an even rate (a vector blend would rush through the middle of a wide turn).
V3 SlerpDirection(const V3& a, const V3& b, double t) {
    double c = Clamp(Dot(a, b), -1.0, 1.0);
    double angle = std::acos(c);
    if (angle < 1e-6) return b;
    double s = std::sin(angle);
    return Normalize(a * (std::sin((1.0 - t) * angle) / s) + b * (std::sin(t * angle) / s));
}

LegGoal StandingLeg(int leg) {
    const LegChain& c = kChains[leg];
    LegGoal g;
    g.world = Joint(c.joints[3]).position;
    g.footDir = BindDirection(c.joints[2], c.joints[3]);
    return g;
}

Body Standing() {
    Body b;
    for (int l = 0; l < kLegCount; ++l) b.legs[l] = StandingLeg(l);
    return b;
}

double Wrap(double a) {
    while (a > kPi) a -= 2.0 * kPi;
    while (a <= -kPi) a += 2.0 * kPi;
    return a;
}

double Bump(double t, double t0, double t1) {
    if (t <= t0 || t >= t1) return 0.0;
    double s = (t - t0) / (t1 - t0);
    return std::sin(kPi * s);
}

double Ease(double t) { return SmoothStep(0.0, 1.0, t); }

// Each joint takes the shorter way round from a to b.
LegAngles MixAngles(const LegAngles& a, const LegAngles& b, double t) {
    LegAngles r;
    for (int k = 0; k < 4; ++k) r.bend[k] = a.bend[k] + Wrap(b.bend[k] - a.bend[k]) * t;
    r.splay = Mix(a.splay, b.splay, t);
    r.abduct = Mix(a.abduct, b.abduct, t);
    r.pawTurn = Mix(a.pawTurn, b.pawTurn, t);
    r.pawTilt = Mix(a.pawTilt, b.pawTilt, t);
    return r;
}

LegGoal LerpLeg(const LegGoal& a, const LegGoal& b, double t) {
    LegGoal g;
    g.world = Lerp(a.world, b.world, t);
    g.anchor = b.anchored > 0.0 ? b.anchor : a.anchor;
    const V3& la = a.anchored > 0.0 ? a.local : b.local;
    const V3& lb = b.anchored > 0.0 ? b.local : a.local;
    g.local = Lerp(la, lb, t);
    g.anchored = Mix(a.anchored, b.anchored, t);
    g.footDir = SlerpDirection(a.footDir, b.footDir, t);
    g.pawPitch = Mix(a.pawPitch, b.pawPitch, t);
    g.splay = Mix(a.splay, b.splay, t);
    g.abduct = Mix(a.abduct, b.abduct, t);
    return g;
}

Body LerpBody(const Body& a, const Body& b, double t) {
    Body r;
    r.root = Lerp(a.root, b.root, t);
    r.spine1 = Lerp(a.spine1, b.spine1, t);
    r.spine1Move = Lerp(a.spine1Move, b.spine1Move, t);
    r.spine2 = Lerp(a.spine2, b.spine2, t);
    r.spine2Move = Lerp(a.spine2Move, b.spine2Move, t);
    r.neck = Lerp(a.neck, b.neck, t);
    r.head = Lerp(a.head, b.head, t);
    for (int e = 0; e < 4; ++e) r.ears[e] = Lerp(a.ears[e], b.ears[e], t);
    r.tail1 = Lerp(a.tail1, b.tail1, t);
    r.tail2 = Lerp(a.tail2, b.tail2, t);
    r.nose = Lerp(a.nose, b.nose, t);
    r.jaw = Lerp(a.jaw, b.jaw, t);
    for (int l = 0; l < kLegCount; ++l) r.legs[l] = LerpLeg(a.legs[l], b.legs[l], t);
    return r;
}

// Angle of a direction in a joint's y-z plane, measured so that a turn about X by q adds q.
double PlaneAngle(double y, double z) { return std::atan2(z, y); }

V3 TurnAboutZ(const V3& v, double a) {
    double c = std::cos(a), s = std::sin(a);
    return V3{v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

V3 TurnAboutY(const V3& v, double a) {
    double c = std::cos(a), s = std::sin(a);
    return V3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

V3 TurnAboutX(const V3& v, double a) {
    double c = std::cos(a), s = std::sin(a);
    return V3{v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}

M4 Rotation(double x, double y, double z) { return MatFromEulerTranslation(V3{x, y, z}, V3{}); }

M4 Transposed(const M4& m) {
    M4 r;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) r.m[4 * c + k] = m.m[4 * k + c];
    return r;
}

// A paw on the ground lies as in the bind pose (turned `pawPitch` about X) whatever the body above does: its key
// takes out the turns of the joints above it, including any the body makes about the up and forward axes.
void LevelPaw(const M4& parent, double pawPitch, LegAngles* a) {
    M4 above = Mul(parent, Rotation(a->bend[0], a->splay, a->abduct));
    above = Mul(above, Rotation(a->bend[1], 0.0, 0.0));
    above = Mul(above, Rotation(a->bend[2], 0.0, 0.0));
    for (int k = 12; k < 15; ++k) above.m[k] = 0.0;
    M4 key = Mul(Transposed(above), Rotation(pawPitch, 0.0, 0.0));
    // The key is Rz * Ry * Rx; row r, column c is m[4c + r]. A paw never turns near a quarter turn about Y.
    a->bend[3] = std::atan2(key.m[6], key.m[10]);
    a->pawTurn = std::asin(Clamp(-key.m[2], -1.0, 1.0));
    a->pawTilt = std::atan2(key.m[1], key.m[0]);
}

// The four keys of one leg that bring its paw joint to the goal: the leg bends in its upper joint's y-z plane
// (after the splay and abduction turns), the lower segment takes the asked direction, the knee or elbow stays on
// the side it has in the bind pose, and a target out of reach is approached as closely as the leg allows.
LegAngles SolveLeg(int leg, const LegGoal& goal, const M4 absolute[kJointCount]) {
    const LegChain& c = kChains[leg];
    const M4& parent = absolute[c.parent];
    V3 b[4];
    for (int k = 0; k < 4; ++k) b[k] = Joint(c.joints[k]).position;
    V3 upperOffset = b[0] - Joint(c.parent).position;

    V3 target = goal.world;
    if (goal.anchored > 0.0 && goal.anchor >= 0) {
        V3 anchoredPlace = TransformPoint(absolute[goal.anchor], goal.local);
        target = Lerp(goal.world, anchoredPlace, goal.anchored);
    }
    V3 tp = InverseTransformPoint(parent, target) - upperOffset;
    V3 dp = InverseRotateVector(parent, goal.footDir);
    V3 fp = InverseRotateVector(parent, TurnAboutX(V3{0, 0, 1}, goal.pawPitch));
    double abduct = goal.abduct;
    if (goal.anchored <= 0.0) {
        // A paw on the ground must land on its spot even when the body leans or turns: lean the leg sideways
        // until the spot lies in its plane, at the paw's own offset across it (the nearer of the two leans).
        double across = b[3].x - b[0].x;
        double need = (across + tp.z * std::sin(goal.splay)) / std::cos(goal.splay);
        double r = std::hypot(tp.x, tp.y);
        if (r > std::fabs(need)) {
            double phi = std::atan2(tp.y, tp.x), spread = std::acos(need / r);
            double a1 = Wrap(phi + spread), a2 = Wrap(phi - spread);
            abduct = std::fabs(Wrap(a1 - goal.abduct)) < std::fabs(Wrap(a2 - goal.abduct)) ? a1 : a2;
        }
    }
    // The key turns about X, then Y, then Z; undo the last two to work in the plane the leg bends in.
    V3 tf = TurnAboutY(TurnAboutZ(tp, -abduct), -goal.splay);
    V3 df = TurnAboutY(TurnAboutZ(dp, -abduct), -goal.splay);
    V3 ff = TurnAboutY(TurnAboutZ(fp, -abduct), -goal.splay);

    auto seg = [&](int k) { return V3{0.0, b[k + 1].y - b[k].y, b[k + 1].z - b[k].z}; };
    V3 s1 = seg(0), s2 = seg(1), s3 = seg(2);
    double l1 = Length(s1), l2 = Length(s2), l3 = Length(s3);
    double bendSign = (s1.y * s2.z - s1.z * s2.y) >= 0.0 ? 1.0 : -1.0;

    V3 d3 = Normalize(V3{0.0, df.y, df.z});
    V3 h{0.0, tf.y - l3 * d3.y, tf.z - l3 * d3.z};
    double dist = Length(h);
    double lo = std::fabs(l1 - l2) * 1.001 + 1e-6;
    double hi = (l1 + l2) * 0.999;
    double clamped = Clamp(dist, lo, hi);
    V3 e = dist > 1e-9 ? h * (1.0 / dist) : V3{0.0, -1.0, 0.0};
    double cosA = Clamp((l1 * l1 + clamped * clamped - l2 * l2) / (2.0 * l1 * clamped), -1.0, 1.0);
    double alpha = std::acos(cosA);
    V3 reach = e * clamped;
    V3 u1, u2;
    for (int side = 0; side < 2; ++side) {
        double a = side == 0 ? alpha : -alpha;
        u1 = TurnAboutX(e, a);
        V3 knee = u1 * l1;
        u2 = Normalize(reach - knee);
        double cross = u1.y * u2.z - u1.z * u2.y;
        if ((cross >= 0.0 ? 1.0 : -1.0) == bendSign) break;
    }
    double q1 = Wrap(PlaneAngle(u1.y, u1.z) - PlaneAngle(s1.y, s1.z));
    double q2 = Wrap(PlaneAngle(u2.y, u2.z) - PlaneAngle(s2.y, s2.z) - q1);
    double q3 = Wrap(PlaneAngle(d3.y, d3.z) - PlaneAngle(s3.y, s3.z) - q1 - q2);
    double q4 = Wrap(PlaneAngle(ff.y, ff.z) - PlaneAngle(0.0, 1.0) - q1 - q2 - q3);
    LegAngles r;
    r.bend[0] = q1;
    r.bend[1] = q2;
    r.bend[2] = q3;
    r.bend[3] = q4;
    r.splay = goal.splay;
    r.abduct = abduct;
    if (goal.anchored <= 0.0) LevelPaw(parent, goal.pawPitch, &r);
    return r;
}

void SetLegKeys(int leg, const LegAngles& a, Pose* pose) {
    const LegChain& c = kChains[leg];
    pose->keys[c.joints[0]].rotation = V3{a.bend[0], a.splay, a.abduct};
    for (int k = 1; k < 3; ++k) pose->keys[c.joints[k]].rotation = V3{a.bend[k], 0.0, 0.0};
    pose->keys[c.joints[3]].rotation = V3{a.bend[3], a.pawTurn, a.pawTilt};
}

// The keys of every joint that is not part of a leg.
Pose BodyKeys(const Body& body) {
    Pose pose;
    pose.keys[kRoot].translation = body.root;
    pose.keys[kSpine1].rotation = body.spine1;
    pose.keys[kSpine1].translation = body.spine1Move;
    pose.keys[kSpine2].rotation = body.spine2;
    pose.keys[kSpine2].translation = body.spine2Move;
    pose.keys[kNeck].rotation = body.neck;
    pose.keys[kHead].rotation = body.head;
    pose.keys[kEarR1].rotation = body.ears[0];
    pose.keys[kEarR2].rotation = body.ears[1];
    pose.keys[kEarL1].rotation = body.ears[2];
    pose.keys[kEarL2].rotation = body.ears[3];
    pose.keys[kTail1].rotation = body.tail1;
    pose.keys[kTail2].rotation = body.tail2;
    pose.keys[kNose].rotation = body.nose;
    pose.keys[kJaw].rotation = body.jaw;
    return pose;
}

Pose Assemble(const Body& body) {
    Pose pose = BodyKeys(body);
    M4 absolute[kJointCount];
    ComputeAbsolute(pose, absolute);
    for (int l = 0; l < kLegCount; ++l)
        SetLegKeys(l, body.legs[l].swinging ? body.legs[l].angles : SolveLeg(l, body.legs[l], absolute), &pose);
    return pose;
}

// One leg's angles as the solve gives them for a whole pose. Legs hang from the body joints only, so the other
// legs do not matter.
LegAngles SolvedAngles(const Body& body, int leg) {
    if (body.legs[leg].swinging) return body.legs[leg].angles;
    M4 absolute[kJointCount];
    ComputeAbsolute(BodyKeys(body), absolute);
    return SolveLeg(leg, body.legs[leg], absolute);
}

bool OnGround(const LegGoal& g) { return g.anchored <= 0.0 && !g.swinging; }

// A leg lifting off the ground towards the angles `reach` of the goal `how`, `raised` of the way there. The joints
// near the body lead and the paw follows `how.lag` of the way behind, and the leg folds by `how.tuck` on the way,
// so that a long foot clears the ground before it turns and is flat again before it comes down.
LegAngles Raise(const LegAngles& ground, const LegAngles& reach, const LegGoal& how, double raised) {
    LegAngles r;
    double fold = std::sin(kPi * Clamp(raised, 0.0, 1.0));
    for (int k = 0; k < 4; ++k) {
        double p = Clamp((raised - how.lag * k / 3.0) / (1.0 - how.lag), 0.0, 1.0);
        r.bend[k] = ground.bend[k] + Wrap(reach.bend[k] - ground.bend[k]) * p + how.tuck.bend[k] * fold;
        if (k == 0) {
            r.splay = Mix(ground.splay, reach.splay, p);
            r.abduct = Mix(ground.abduct, reach.abduct, p);
        }
        if (k == 3) {
            r.pawTurn = Mix(ground.pawTurn, reach.pawTurn, p);
            r.pawTilt = Mix(ground.pawTilt, reach.pawTilt, p);
        }
    }
    return r;
}

// From one pose to another. Paws on the ground in both stay on the ground (their targets blend and are solved);
// a paw that reaches for a place on the body swings there joint by joint.
Body Blend(const Body& from, const Body& to, double t) {
    Body b = LerpBody(from, to, t);
    for (int l = 0; l < kLegCount; ++l) {
        const LegGoal& a = from.legs[l];
        const LegGoal& c = to.legs[l];
        if (OnGround(a) && OnGround(c)) continue;
        LegAngles fromAngles = SolvedAngles(from, l), toAngles = SolvedAngles(to, l);
        b.legs[l] = LegGoal{};
        b.legs[l].swinging = true;
        if (OnGround(a)) b.legs[l].angles = Raise(fromAngles, toAngles, c, t);
        else if (OnGround(c)) b.legs[l].angles = Raise(toAngles, fromAngles, a, 1.0 - t);
        else b.legs[l].angles = MixAngles(fromAngles, toAngles, t);
    }
    return b;
}

// A smooth curve through (time, value) keys with Catmull-Rom tangents; flat before the first and after the last.
struct Curve {
    const double* keys;  // time, value pairs in time order
    int count;           // number of pairs

    double At(double t) const {
        if (t <= keys[0]) return keys[1];
        if (t >= keys[2 * (count - 1)]) return keys[2 * count - 1];
        int i = 0;
        while (keys[2 * (i + 1)] < t) ++i;
        double t0 = keys[2 * i], t1 = keys[2 * (i + 1)];
        double v0 = keys[2 * i + 1], v1 = keys[2 * i + 3];
        double vm = i > 0 ? keys[2 * i - 1] : v0;
        double tm = i > 0 ? keys[2 * i - 2] : t0 - (t1 - t0);
        double vp = i + 2 < count ? keys[2 * i + 5] : v1;
        double tq = i + 2 < count ? keys[2 * i + 4] : t1 + (t1 - t0);
        double m0 = (v1 - vm) / (t1 - tm) * (t1 - t0);
        double m1 = (vp - v0) / (tq - t0) * (t1 - t0);
        if (i == 0) m0 = 0.0;
        if (i + 2 >= count) m1 = 0.0;
        double s = (t - t0) / (t1 - t0);
        double s2 = s * s, s3 = s2 * s;
        return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * m1;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Hops. The root alone carries the travel: it starts over the origin and ends `travel` ahead, at standing
// height, with the legs back in the standing pose, so the next cycle continues seamlessly.

struct HopShape {
    double travel;      // forward distance of one cycle
    double height;      // root height at the top
    double peakAt;      // phase of the top
    double downAt;      // phase at which the root is back at standing height
    double frontLift;   // phases of the front paws leaving and touching the ground
    double frontLand;
    double hindLift;    // phases of the hind toes leaving and touching the ground
    double hindLand;
    double pitchScale;  // how strongly the body tips
    double stretch;     // how far the legs reach out in the air
};

const HopShape kShortHop = {19.5, 3.8, 0.625, 0.95, 0.0, 0.84, 0.28, 0.92, 1.0, 1.0};
const HopShape kLongHop = {28.4, 9.0, 0.5, 1.0, 0.0, 0.9, 0.2, 0.95, 1.35, 1.4};

double HopForward(const HopShape& h, double t) {
    // Slow while the paws are on the ground, fast in the air; the same speed at both ends of the cycle.
    const double a = 0.75;
    return h.travel * (t - a * std::sin(2.0 * kPi * t) / (2.0 * kPi));
}

double HopHeight(const HopShape& h, double t) {
    if (t <= 0.0 || t >= h.downAt) return 0.0;
    if (t <= h.peakAt) return h.height * 0.5 * (1.0 - std::cos(kPi * t / h.peakAt));
    return h.height * 0.5 * (1.0 + std::cos(kPi * (t - h.peakAt) / (h.downAt - h.peakAt)));
}

// The body of a hop, every leg standing where it stood.
Body HopBody(const HopShape& h, double t) {
    Body b = Standing();
    b.root = V3{0.0, HopHeight(h, t), HopForward(h, t)};
    static const double pitchKeys[] = {0.0, 0.0, 0.12, -0.3, 0.3, -0.22, 0.5, 0.0, 0.68, 0.3, 0.8, 0.3, 0.9, 0.14,
                                       1.0, 0.0};
    static const double flexKeys[] = {0.0, 0.0, 0.14, -0.12, 0.45, 0.04, 0.75, 0.14, 0.9, 0.05, 1.0, 0.0};
    double pitch = Curve{pitchKeys, 8}.At(t) * h.pitchScale;
    double flex = Curve{flexKeys, 6}.At(t) * h.pitchScale;
    b.spine1 = V3{pitch, 0.0, 0.0};
    b.spine2 = V3{flex, 0.0, 0.0};
    // The legs take the landing: the hips sink a little as the hind feet come down.
    b.spine1Move = V3{0.0, -0.35 * Bump(t, h.hindLand - 0.04, 1.0), 0.0};
    // The head stays nearly level while the body tips.
    b.neck = V3{-0.35 * (pitch + flex), 0.0, 0.0};
    b.head = V3{-0.3 * (pitch + flex), 0.0, 0.0};
    double flight = SmoothStep(h.hindLift - 0.15, h.hindLift + 0.1, t) * (1.0 - SmoothStep(h.frontLand - 0.05, 1.0, t));
    double flightLag = SmoothStep(h.hindLift - 0.08, h.hindLift + 0.18, t) * (1.0 - SmoothStep(h.frontLand, 1.0, t));
    b.ears[0] = V3{-0.5 * flight, 0.0, 0.0};
    b.ears[1] = V3{-0.35 * flightLag, 0.0, 0.0};
    b.ears[2] = b.ears[0];
    b.ears[3] = b.ears[1];
    b.tail1 = V3{0.45 * flight, 0.0, 0.0};
    b.tail2 = V3{0.2 * flightLag, 0.0, 0.0};
    return b;
}

bool IsFront(int leg) { return leg == kFrontRight || leg == kFrontLeft; }
int Side(int leg) { return leg == kFrontLeft || leg == kHindLeft ? 1 : 0; }

// The phases at which a paw leaves the ground and lands again; the left paws follow the right ones a little.
double HopLift(const HopShape& h, int leg) {
    return IsFront(leg) ? h.frontLift + 0.02 * Side(leg) : h.hindLift + 0.012 * Side(leg);
}
double HopLand(const HopShape& h, int leg) {
    return IsFront(leg) ? h.frontLand + 0.025 * Side(leg) : h.hindLand + 0.02 * Side(leg);
}

// A paw on the ground: where it stood until it lifts, `travel` further on once it has landed. The hind foot
// rolls up onto its toes as the leg pushes off.
LegGoal HopStance(const HopShape& h, int leg, double t) {
    LegGoal g = StandingLeg(leg);
    if (t >= HopLand(h, leg)) {
        g.world = g.world + V3{0.0, 0.0, h.travel};
    } else if (!IsFront(leg)) {
        V3 heelUp = Normalize(V3{0.0, -0.78, 0.62});
        g.footDir = SlerpDirection(g.footDir, heelUp, SmoothStep(0.0, HopLift(h, leg), t));
    }
    return g;
}

// How a paw swings through the air on top of the blend from its take-off angles to its landing angles, by joint
// (upper first) at swing phase s. The hind legs stretch out behind, then fold and come forward under the body
// to land; the front legs tuck up, then reach forward and down for the ground.
LegAngles HopSwing(const HopShape& h, int leg, double s) {
    LegAngles a;
    double early = Bump(s, 0.0, 0.6);
    double late = Bump(s, 0.35, 1.0);
    if (IsFront(leg)) {
        a.bend[0] = -0.35 * late * h.stretch;
        a.bend[1] = -0.9 * early + 0.25 * late * h.stretch;
        a.bend[2] = 0.8 * early - 0.3 * late;
        a.bend[3] = 0.3 * early;
    } else {
        // The hip swings back at once; the knee, hock and toes stretch only once the foot is clear.
        double extend = Bump(s, 0.12, 0.62);
        a.bend[0] = 0.45 * early * h.stretch - 0.2 * late;
        a.bend[1] = -0.35 * extend * h.stretch + 0.15 * late;
        a.bend[2] = 0.3 * extend * h.stretch - 0.1 * late;
        a.bend[3] = 0.5 * extend + 0.2 * late;
    }
    return a;
}

Body Hop(const HopShape& h, double t) {
    Body b = HopBody(h, t);
    for (int l = 0; l < kLegCount; ++l) {
        double lift = HopLift(h, l), land = HopLand(h, l);
        if (t <= lift || t >= land) {
            b.legs[l] = HopStance(h, l, t);
            continue;
        }
        Body atLift = HopBody(h, lift), atLand = HopBody(h, land);
        atLift.legs[l] = HopStance(h, l, lift);
        atLand.legs[l] = HopStance(h, l, land);
        double s = (t - lift) / (land - lift);
        LegAngles a = MixAngles(SolvedAngles(atLift, l), SolvedAngles(atLand, l), Ease(s));
        LegAngles swing = HopSwing(h, l, s);
        for (int k = 0; k < 4; ++k) a.bend[k] += swing.bend[k];
        b.legs[l].swinging = true;
        b.legs[l].angles = a;
    }
    return b;
}

// ---------------------------------------------------------------------------------------------------------------
// Idle poses.

// Sitting up on the haunches, front paws held in front of the chest.
Body Upright() {
    Body b = Standing();
    b.root = V3{0.0, 0.52, 0.0};
    b.spine1Move = V3{0.0, 0.0, -0.3};
    b.spine1 = V3{-0.95, 0.0, 0.0};
    b.spine2 = V3{-0.2, 0.0, 0.0};
    b.neck = V3{0.45, 0.0, 0.0};
    b.head = V3{0.55, 0.0, 0.0};
    b.ears[0] = V3{0.15, 0.0, -0.05};
    b.ears[2] = V3{0.15, 0.0, 0.05};
    b.tail1 = V3{0.6, 0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
        LegGoal& g = b.legs[side];
        g.anchor = kSpine2;
        g.local = V3{side == 0 ? -1.4 : 1.4, -3.6, 0.4};
        g.anchored = 1.0;
        g.footDir = Normalize(V3{0.0, -1.0, 0.6});
        g.pawPitch = 1.3;
    }
    return b;
}

// Lying flat like a loaf, ears laid along the back.
Body Lying() {
    Body b = Standing();
    b.root = V3{0.0, -0.4, 0.0};
    b.spine1 = V3{0.04, 0.0, 0.0};
    b.spine2 = V3{0.06, 0.0, 0.0};
    b.neck = V3{0.18, 0.0, 0.0};
    b.head = V3{-0.1, 0.0, 0.0};
    b.ears[0] = V3{-1.15, 0.0, -0.22};
    b.ears[1] = V3{-0.25, 0.0, 0.0};
    b.ears[2] = V3{-1.15, 0.0, 0.22};
    b.ears[3] = V3{-0.25, 0.0, 0.0};
    // The paws stay where they stood (they would slide if moved while down); the legs fold under the body.
    return b;
}

// Sitting back with both front paws up at the face.
Body Grooming(double wipe) {
    Body b = Standing();
    b.root = V3{0.0, 0.2, 0.0};
    b.spine1Move = V3{0.0, 0.0, -0.2};
    b.spine1 = V3{-0.6, 0.0, 0.0};
    b.spine2 = V3{-0.05, 0.0, 0.0};
    b.neck = V3{0.6, 0.0, 0.0};
    b.head = V3{0.65 + 0.25 * wipe, 0.0, 0.0};
    b.ears[0] = V3{-0.25, 0.0, 0.0};
    b.ears[2] = V3{-0.25, 0.0, 0.0};
    b.tail1 = V3{0.3, 0.0, 0.0};
    for (int side = 0; side < 2; ++side) {
        double x = side == 0 ? -1.0 : 1.0;
        LegGoal& g = b.legs[side];
        g.anchor = kHead;
        // The stroke runs from beside the ear down over the eye to the nose.
        g.local = Lerp(V3{x * 1.25, 0.5, 3.5}, V3{x * 0.55, -0.9, 4.4}, wipe);
        g.anchored = 1.0;
        g.footDir = Normalize(V3{0.0, 0.1, 1.0});
        g.pawPitch = -0.9;
    }
    return b;
}

// Curled round to the right and leaning on the left side: the head comes down and back along the right flank
// to meet the right hind foot, which swings forward beside the body with its toes at the back of the ear.
Body Scratching(double stroke) {
    Body b = Standing();
    b.spine1Move = V3{0.0, -0.1, -0.1};
    b.spine1 = V3{-0.05, 0.0, -0.08};
    b.spine2 = V3{0.3, -0.3, 0.0};
    b.neck = V3{0.6, -1.0, 0.2};
    b.head = V3{0.1, -0.4, 0.6};
    // The front legs turn back against the chest's turn, so the front paws stay flat and pointing ahead.
    b.legs[kFrontRight].splay = 0.3;
    b.legs[kFrontLeft].splay = 0.3;
    b.ears[0] = V3{-0.3, 0.0, -0.2};
    b.ears[1] = V3{-0.2, 0.0, 0.0};
    b.ears[2] = V3{0.05, 0.0, 0.1};
    LegGoal& g = b.legs[kHindRight];
    g.anchor = kEarR1;
    g.local = V3{-0.6, -0.9 + 0.5 * stroke, -0.9 + 0.3 * stroke};
    g.anchored = 1.0;
    g.footDir = Normalize(V3{0.0, 0.8, 0.6});
    g.pawPitch = -0.3;
    g.splay = -0.3;
    g.abduct = 0.1;
    // On the way up the knee folds and the foot stays level, so the heel does not scrape the ground.
    g.lag = 0.25;
    g.tuck.bend[1] = 0.7;
    g.tuck.bend[2] = -0.7;
    return b;
}

// Small motions laid over a pose: nose twitching, ear turning, chewing.
void TwitchNose(Body* b, double amount, double t, double rate) {
    b->nose = b->nose + V3{0.1 * amount * std::sin(2.0 * kPi * rate * t), 0.0, 0.0};
    b->jaw = b->jaw + V3{0.07 * amount * std::max(0.0, std::sin(2.0 * kPi * rate * 0.5 * t)), 0.0, 0.0};
}

Body SniffClip(double t) {
    Body b = Standing();
    double w = std::sin(kPi * t);
    w *= w;
    b.neck = V3{0.18 * w, 0.05 * std::sin(2.0 * kPi * t), 0.0};
    b.head = V3{0.32 * w, 0.12 * std::sin(2.0 * kPi * t), 0.0};
    b.ears[0] = V3{0.12 * w, 0.0, 0.0};
    b.ears[2] = b.ears[0];
    TwitchNose(&b, w, t, 3.0);
    return b;
}

Body UprightLookClip(double t) {
    Body b = Upright();
    double look = std::sin(2.0 * kPi * t);
    b.neck = b.neck + V3{0.0, 0.2 * look, 0.0};
    b.head = b.head + V3{0.0, 0.5 * look, 0.08 * look};
    double sway = std::sin(4.0 * kPi * t);
    b.ears[0] = b.ears[0] + V3{0.1 * sway, 0.25 * look, 0.0};
    b.ears[2] = b.ears[2] + V3{-0.1 * sway, 0.25 * look, 0.0};
    TwitchNose(&b, 1.0, t, 2.0);
    return b;
}

Body RestClip(double t) {
    Body b = Lying();
    // Two slow breaths per loop.
    double breath = 0.5 - 0.5 * std::cos(2.0 * kPi * 2.0 * t);
    b.spine2Move = V3{0.0, 0.06 * breath, 0.0};
    b.spine1Move = V3{0.0, 0.04 * breath, 0.0};
    b.spine2 = b.spine2 + V3{0.02 * breath, 0.0, 0.0};
    // The right ear twitches up once, later the nose.
    double flick = Bump(t, 0.25, 0.45);
    b.ears[0] = b.ears[0] + V3{0.5 * flick, 0.3 * flick, 0.0};
    b.ears[1] = b.ears[1] + V3{0.3 * flick, 0.0, 0.0};
    double sniff = Bump(t, 0.6, 0.9);
    TwitchNose(&b, sniff, t, 4.0);
    return b;
}

Body EarFlickClip(double t) {
    Body b = Standing();
    double right = Bump(t, 0.05, 0.4);
    double left = Bump(t, 0.5, 0.85);
    double rightQuick = std::sin(kPi * Clamp((t - 0.05) / 0.35, 0.0, 1.0) * 2.0);
    double leftQuick = std::sin(kPi * Clamp((t - 0.5) / 0.35, 0.0, 1.0) * 2.0);
    b.ears[0] = V3{-0.45 * right, 0.35 * rightQuick, -0.25 * right};
    b.ears[1] = V3{-0.35 * right, 0.0, 0.0};
    b.ears[2] = V3{-0.45 * left, -0.35 * leftQuick, 0.25 * left};
    b.ears[3] = V3{-0.35 * left, 0.0, 0.0};
    b.head = V3{0.0, 0.0, 0.12 * right - 0.12 * left};
    return b;
}

Body GroomClip(double t) {
    // Up to the face, one wipe down from the ears to the nose, and back down.
    double up = SmoothStep(0.0, 0.36, t) * (1.0 - SmoothStep(0.7, 1.0, t));
    double wipe = SmoothStep(0.3, 0.7, t);
    Body b = Blend(Standing(), Grooming(wipe), up);
    TwitchNose(&b, up, t, 2.0);
    return b;
}

Body ScratchClip(double t) {
    double in = SmoothStep(0.0, 0.26, t) * (1.0 - SmoothStep(0.76, 1.0, t));
    double strokes = SmoothStep(0.22, 0.32, t) * (1.0 - SmoothStep(0.68, 0.78, t));
    double stroke = 0.5 + 0.5 * std::sin(2.0 * kPi * 4.0 * (t - 0.2) / 0.6) * strokes;
    Body b = Blend(Standing(), Scratching(stroke), in);
    return b;
}

Body LookClip(double t) {
    Body b = Standing();
    double look = std::sin(2.0 * kPi * t);
    b.neck = V3{0.0, 0.2 * look, 0.0};
    b.head = V3{0.05 * std::fabs(look), 0.45 * look, 0.06 * look};
    b.ears[0] = V3{0.0, 0.3 * look, 0.0};
    b.ears[2] = V3{0.0, 0.3 * look, 0.0};
    return b;
}

Body BodyAtFrame(double frame) {
    for (int c = 0; c < kClipCount; ++c) {
        const ClipDef& clip = Clip(c);
        if (frame < clip.startFrame || frame > clip.endFrame) continue;
        double t = (frame - clip.startFrame) / (clip.endFrame - clip.startFrame);
        switch (c) {
            case 0: return Hop(kShortHop, t);
            case 1: return Hop(kLongHop, t);
            case 2: return SniffClip(t);
            case 3: return Blend(Standing(), Upright(), Ease(t));
            case 4: return UprightLookClip(t);
            case 5: return Blend(Upright(), Standing(), Ease(t));
            case 6: return Blend(Standing(), Lying(), Ease(t));
            case 7: return RestClip(t);
            case 8: return Blend(Lying(), Standing(), Ease(t));
            case 9: return EarFlickClip(t);
            case 10: return GroomClip(t);
            case 11: return ScratchClip(t);
            case 12: return LookClip(t);
            default: break;
        }
    }
    return Standing();
}

}  // namespace

Pose PoseAtFrame(double frame) { return Assemble(BodyAtFrame(frame)); }

}  // namespace gen
