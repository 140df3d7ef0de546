#include "tools/gen_rabbit_skins.h"

#include <cmath>

#include "tools/gen_rabbit_model.h"

namespace gen {

namespace {

enum Pattern { kSelf, kAgouti, kDutch, kBroken, kHimalayan, kHarlequin, kSable, kTan };

struct Coat {
    const char* name;     // what the coat is called
    Pattern pattern;      // how the markings are laid out
    Rgb base;             // main colour of the back and sides
    Rgb belly;            // underside, chin and the tail's underside
    Rgb marking;          // second colour: patches, points, bands
    double bellyAmount;   // how far the underside turns to the belly colour, 0..1
    double ticking;       // density of dark-tipped and pale hairs, 0..1
    double contrast;      // strength of the strand texture
    double eyeRing;       // pale ring round the eyes, 0..1
    uint32_t seed;        // the coat's own noise
};

const Coat kCoats[kCoatCount] = {
    {"white", kSelf, {0.95, 0.94, 0.91}, {0.98, 0.98, 0.96}, {0.9, 0.88, 0.84}, 0.5, 0.0, 0.55, 0.0, 11},
    {"black", kSelf, {0.09, 0.085, 0.09}, {0.2, 0.19, 0.2}, {0.05, 0.05, 0.05}, 0.6, 0.05, 1.1, 0.0, 12},
    {"blue-grey", kSelf, {0.43, 0.46, 0.52}, {0.62, 0.64, 0.68}, {0.33, 0.36, 0.42}, 0.6, 0.08, 0.75, 0.2, 13},
    {"chocolate", kSelf, {0.3, 0.18, 0.11}, {0.45, 0.31, 0.22}, {0.22, 0.12, 0.07}, 0.6, 0.05, 0.85, 0.1, 14},
    {"chestnut agouti", kAgouti, {0.52, 0.36, 0.21}, {0.93, 0.9, 0.84}, {0.16, 0.11, 0.07}, 0.9, 0.55, 0.8, 0.8, 15},
    {"fawn", kSelf, {0.86, 0.64, 0.38}, {0.97, 0.93, 0.85}, {0.75, 0.52, 0.29}, 0.9, 0.1, 0.6, 0.8, 16},
    {"cream", kSelf, {0.93, 0.85, 0.7}, {0.98, 0.96, 0.9}, {0.86, 0.76, 0.6}, 0.75, 0.04, 0.5, 0.5, 17},
    {"Dutch black and white", kDutch, {0.1, 0.095, 0.1}, {0.96, 0.96, 0.94}, {0.97, 0.97, 0.95}, 0.3, 0.03, 1.0, 0.0,
     18},
    {"broken", kBroken, {0.96, 0.95, 0.92}, {0.97, 0.96, 0.93}, {0.62, 0.42, 0.24}, 0.2, 0.05, 0.6, 0.0, 19},
    {"Himalayan", kHimalayan, {0.95, 0.94, 0.92}, {0.97, 0.97, 0.95}, {0.16, 0.15, 0.16}, 0.3, 0.0, 0.55, 0.0, 20},
    {"harlequin", kHarlequin, {0.88, 0.55, 0.22}, {0.92, 0.7, 0.45}, {0.1, 0.09, 0.09}, 0.3, 0.05, 0.8, 0.0, 21},
    {"sable", kSable, {0.62, 0.47, 0.34}, {0.72, 0.6, 0.48}, {0.2, 0.13, 0.09}, 0.5, 0.1, 0.75, 0.0, 22},
    {"lilac", kSelf, {0.66, 0.58, 0.6}, {0.78, 0.72, 0.73}, {0.56, 0.48, 0.5}, 0.6, 0.06, 0.65, 0.2, 23},
    {"black and tan", kTan, {0.08, 0.075, 0.08}, {0.86, 0.5, 0.2}, {0.86, 0.5, 0.2}, 1.0, 0.04, 1.1, 1.0, 24},
    {"orange", kSelf, {0.93, 0.52, 0.16}, {0.98, 0.88, 0.72}, {0.82, 0.42, 0.12}, 0.85, 0.1, 0.7, 0.9, 25},
};

const Rgb kSkinPink{0.93, 0.66, 0.67};
const V3 kEyeCentre{1.82, 7.55, 6.1};  // left eye; the right one mirrors it

double EyeDistance(const V3& p) {
    double ax = std::fabs(p.x);
    return std::sqrt((ax - kEyeCentre.x) * (ax - kEyeCentre.x) + (p.y - kEyeCentre.y) * (p.y - kEyeCentre.y) +
                     (p.z - kEyeCentre.z) * (p.z - kEyeCentre.z));
}
const Rgb kNosePink{0.88, 0.52, 0.57};

double Luma(const Rgb& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }


bool IsEar(const PartDef& part) { return part.kind == kEar; }
bool IsTail(const PartDef& part) { return part.joint == kTail1 || part.joint == kTail2; }
bool IsHindLeg(const PartDef& part) {
    return part.joint == kLegR1 || part.joint == kLegR2 || part.joint == kLegR3 || part.joint == kToeR;
}
bool IsFrontLeg(const PartDef& part) {
    return part.joint == kArmR1 || part.joint == kArmR2 || part.joint == kArmR3 || part.joint == kArmR4;
}

// How much a place belongs to the Himalayan "points": ears, nose, feet and tail.
double PointsAmount(const PartDef& part, const V3& p) {
    if (IsEar(part) || IsTail(part) || part.kind == kNoseTip) return 1.0;
    if (part.joint == kHead) return SmoothStep(7.1, 7.9, p.z);
    if (part.joint == kJaw) return SmoothStep(6.6, 7.4, p.z);
    if (part.joint == kArmR4 || part.joint == kArmR3 || part.joint == kToeR || part.joint == kLegR3) return 1.0;
    if (part.joint == kArmR2) return SmoothStep(1.8, 1.1, p.y);
    if (part.joint == kLegR2) return SmoothStep(1.5, 0.9, p.y);
    return 0.0;
}

// The Dutch pattern's white: the front of the body, a blaze up the face, the muzzle and the front of the hind feet.
double DutchWhite(const PartDef& part, const V3& p, uint32_t seed) {
    if (IsEar(part) || IsTail(part)) return 0.0;
    double wobble = 0.25 * ValueNoise3(p.x * 0.6, p.y * 0.6, p.z * 0.6, seed);
    if (part.joint == kHead) {
        double ax = std::fabs(p.x);
        double blazeHalfWidth = 0.28 + 0.9 * SmoothStep(7.9, 6.3, p.y) + 0.6 * SmoothStep(6.8, 8.0, p.z);
        double blaze = SmoothStep(blazeHalfWidth + 0.12, blazeHalfWidth - 0.12, ax);
        double muzzle = SmoothStep(6.55, 6.15, p.y) * SmoothStep(5.0, 5.6, p.z);
        return std::fmax(blaze, muzzle);
    }
    if (part.joint == kNose || part.joint == kJaw || part.joint == kNeck || part.joint == kSpine2 ||
        IsFrontLeg(part)) {
        return 1.0;
    }
    if (part.joint == kSpine1) return SmoothStep(-1.6, -1.0, p.z + wobble);
    if (part.joint == kLegR3 || part.joint == kToeR) return SmoothStep(-3.2, -2.6, p.z);
    return 0.0;
}

// Patches for the broken coat: clouds of colour, coloured ears, eye circles and a butterfly on the nose.
double BrokenPatch(const PartDef& part, const V3& p, uint32_t seed) {
    if (IsEar(part)) return 1.0;
    double ax = std::fabs(p.x);
    double eye = EyeDistance(p);
    double eyeCircle = SmoothStep(1.2, 1.0, eye);
    double butterfly = 0.0;
    if (part.joint == kNose || part.joint == kHead) {
        butterfly = SmoothStep(6.7, 7.1, p.z) * SmoothStep(6.4, 6.8, p.y) *
                    SmoothStep(0.35 + 0.8 * SmoothStep(7.0, 8.2, p.z) + 0.15, 0.35 + 0.8 * SmoothStep(7.0, 8.2, p.z), ax);
        if (part.kind == kNoseTip) butterfly = std::fmax(butterfly, 0.8);
    }
    double cloud = Fbm3(p.x * 0.28 + 3.0, p.y * 0.28, p.z * 0.28, 3, seed);
    double spots = SmoothStep(0.08, 0.16, cloud);
    if (part.joint == kHead || part.joint == kNose || part.joint == kJaw) spots *= 0.2;
    if (IsFrontLeg(part) || part.joint == kLegR3 || part.joint == kToeR) spots *= 0.3;
    return std::fmax(std::fmax(eyeCircle, butterfly), spots);
}

// Harlequin bands: colour alternating along the body, swapped between the two sides.
double HarlequinDark(const PartDef& part, const V3& p) {
    double side = p.x >= 0.0 ? 1.0 : -1.0;
    if (part.joint == kHead || part.joint == kNose || part.joint == kJaw) {
        return SmoothStep(-0.15, 0.15, p.x);  // the face split down the middle
    }
    if (IsEar(part)) return p.x >= 0.0 ? 0.0 : 1.0;
    if (IsFrontLeg(part)) return side > 0 ? 1.0 : 0.0;
    if (IsHindLeg(part)) return side > 0 ? 0.0 : 1.0;
    double band = std::sin(p.z * 0.95 + (side > 0 ? 0.0 : kPi));
    return SmoothStep(-0.2, 0.2, band);
}

// The tan pattern's pale places: belly, chin, eye rings, nostrils, the ear rims, under the tail.
double TanAmount(const PartDef& part, const V3& p, const V3& n, double u) {
    double under = SmoothStep(-0.05, -0.5, n.y);
    double eye = EyeDistance(p);
    double ring = SmoothStep(1.05, 0.85, eye);
    if (part.joint == kHead) return std::fmax(ring, under * SmoothStep(5.0, 6.0, p.z));
    if (part.joint == kJaw) return 1.0;
    if (part.kind == kNoseTip) return SmoothStep(6.9, 6.5, p.y);
    if (IsEar(part)) return SmoothStep(0.15, 0.0, std::fabs(std::cos(2.0 * kPi * u))) * 0.8;
    if (IsTail(part)) return under;
    if (part.joint == kToeR || part.joint == kArmR4) return under;
    return under;
}

struct Texel {
    const PartDef* part;  // the part the texel paints
    double u;             // around the part
    double v;             // along the part
    V3 p;                 // place in the bind pose
    V3 n;                 // outward normal there
    int x;                // column
    int y;                // row
};

// Strands of hair run along v, the direction fur lies on every part; short in v, thin in u.
double Strands(int x, int y, uint32_t seed) {
    double a = ValueNoise2(x * 0.9, y * 0.16, seed);
    double b = ValueNoise2(x * 1.9 + 17.0, y * 0.33, seed + 1u);
    double c = ValueNoise2(x * 0.23, y * 0.07, seed + 2u);
    return 0.55 * a + 0.3 * b + 0.15 * c;
}

double Grain(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xffff) / 65535.0;
}

Rgb FurColour(const Coat& coat, const Texel& tx) {
    const PartDef& part = *tx.part;
    const V3& p = tx.p;
    const V3& n = tx.n;
    double under = SmoothStep(0.0, -0.65, n.y);
    if (part.joint == kSpine2) under = std::fmax(under, SmoothStep(2.6, 4.4, p.z) * SmoothStep(4.6, 2.6, p.y));
    if (part.joint == kNeck) under = std::fmax(under, SmoothStep(0.2, -0.6, n.y) * SmoothStep(5.6, 4.6, p.y));
    if (part.joint == kJaw) under = 1.0;
    if (part.joint == kHead) under *= SmoothStep(4.8, 6.0, p.z);
    if (IsFrontLeg(part) || IsHindLeg(part)) under *= 0.6;
    Rgb c = MixRgb(coat.base, coat.belly, under * coat.bellyAmount);

    // The back is a shade darker than the flanks, as on most coats.
    double top = SmoothStep(0.3, 0.95, n.y);
    c = ScaleRgb(c, 1.0 - 0.08 * top);

    if (coat.eyeRing > 0.0 && part.joint == kHead) {
        double eye = EyeDistance(p);
        double ring = SmoothStep(1.08, 0.88, eye) * coat.eyeRing;
        c = MixRgb(c, coat.belly, ring * 0.75);
    }

    switch (coat.pattern) {
        case kSelf:
            break;
        case kAgouti: {
            // A warm band at the nape and a pale underside to the tail.
            if (part.joint == kNeck) c = MixRgb(c, Rgb{0.78, 0.5, 0.26}, SmoothStep(0.1, 0.8, n.y) * 0.7);
            if (IsTail(part)) c = MixRgb(coat.belly, coat.base, SmoothStep(-0.1, 0.5, n.y));
            if (IsEar(part)) c = MixRgb(c, coat.marking, SmoothStep(0.6, 1.0, tx.v) * (part.joint == kEarR2 ? 0.8 : 0.0));
            break;
        }
        case kDutch: c = MixRgb(coat.base, coat.marking, DutchWhite(part, p, coat.seed)); break;
        case kBroken: {
            double patch = BrokenPatch(part, p, coat.seed);
            c = MixRgb(c, coat.marking, patch);
            break;
        }
        case kHimalayan: c = MixRgb(c, coat.marking, PointsAmount(part, p)); break;
        case kHarlequin: {
            double dark = HarlequinDark(part, p);
            Rgb light = MixRgb(coat.base, coat.belly, under * 0.5);
            c = MixRgb(light, coat.marking, dark);
            break;
        }
        case kSable: {
            double shade = std::fmax(SmoothStep(-0.2, 0.9, n.y) * 0.7, PointsAmount(part, p));
            c = MixRgb(c, coat.marking, shade);
            break;
        }
        case kTan: c = MixRgb(coat.base, coat.belly, TanAmount(part, p, n, tx.u)); break;
    }

    if (IsTail(part) && coat.pattern != kAgouti && coat.pattern != kHimalayan && coat.pattern != kHarlequin &&
        coat.pattern != kSable) {
        // The tail's underside is pale on most coats.
        c = MixRgb(c, coat.belly, SmoothStep(0.2, -0.6, n.y) * 0.8);
    }

    // Strands: each hair a little lighter or darker than its neighbours, plus ticking of dark and pale tips.
    double strand = Strands(tx.x, tx.y, coat.seed);
    double darkness = Luma(c);
    double contrast = coat.contrast * (0.22 + 0.18 * (1.0 - darkness));
    double k = 1.0 + contrast * strand;
    c = ScaleRgb(c, k);
    if (darkness < 0.2) c = Rgb{c.r + 0.05 * strand, c.g + 0.05 * strand, c.b + 0.055 * strand};
    double g = Grain(tx.x, tx.y, coat.seed);
    if (coat.ticking > 0.0) {
        if (g < coat.ticking * 0.22) c = MixRgb(c, coat.marking, 0.55);
        else if (g > 1.0 - coat.ticking * 0.15) c = MixRgb(c, Rgb{0.95, 0.85, 0.65}, 0.35);
    }
    double fine = (Grain(tx.x + 101, tx.y + 7, coat.seed + 3u) - 0.5) * 0.06;
    return Rgb{c.r + fine, c.g + fine, c.b + fine};
}

Rgb EarColour(const Coat& coat, const Texel& tx) {
    const PartDef& part = *tx.part;
    bool upper = part.joint == kEarR2;
    // The hollow faces forward: the side where the section's y' is positive, cos(2 pi u) > 0.
    double front = std::cos(2.0 * kPi * tx.u);
    double along = upper ? 0.5 + 0.5 * tx.v : 0.5 * tx.v;  // 0 at the base of the ear, 1 at the tip
    double inner = SmoothStep(0.35, 0.75, front) * SmoothStep(0.06, 0.2, along) * SmoothStep(0.97, 0.82, along);
    Rgb fur = FurColour(coat, tx);
    if (coat.pattern == kHimalayan || coat.pattern == kDutch || coat.pattern == kBroken) {
        fur = FurColour(coat, tx);
    }
    Rgb pink = kSkinPink;
    // A few fine hairs and a darker middle line on the pink skin.
    double vein = SmoothStep(0.16, 0.02, std::fabs(std::sin(2.0 * kPi * tx.u) * 3.0));
    pink = ScaleRgb(pink, 1.0 - 0.08 * vein + 0.06 * (Grain(tx.x, tx.y, coat.seed + 9u) - 0.5));
    Rgb rimmed = MixRgb(fur, pink, inner * 0.9);
    return rimmed;
}

Rgb EyeColour(const Texel& tx) {
    V3 outward{tx.p.x >= 0.0 ? 1.0 : -1.0, 0.05, 0.3};
    outward = Normalize(outward);
    double facing = Dot(tx.n, outward);
    // A dark rim where the eye meets the fur, a brown iris and a large pupil, with two glints of light.
    Rgb lid{0.06, 0.045, 0.04};
    Rgb iris{0.3, 0.17, 0.08};
    Rgb pupil{0.03, 0.02, 0.02};
    Rgb c = MixRgb(lid, iris, SmoothStep(0.38, 0.5, facing));
    c = MixRgb(c, pupil, SmoothStep(0.64, 0.74, facing));
    V3 glintDir = Normalize(outward * 0.8 + V3{0.0, 0.5, 0.32});
    double glint = SmoothStep(0.93, 0.955, Dot(tx.n, glintDir));
    V3 glint2Dir = Normalize(outward * 0.9 + V3{0.0, -0.28, -0.25});
    double glint2 = SmoothStep(0.975, 0.99, Dot(tx.n, glint2Dir)) * 0.6;
    c = MixRgb(c, Rgb{1.0, 1.0, 1.0}, std::fmax(glint, glint2));
    return c;
}

Rgb NoseColour(const Coat& coat, const Texel& tx) {
    Rgb fur = FurColour(coat, tx);
    const V3& p = tx.p;
    double ax = std::fabs(p.x);
    // The bare nose: a rounded pink pad on the tip with the split running down from it.
    double tipFacing = Dot(tx.n, Normalize(V3{0.0, 0.45, 0.9}));
    double pad = SmoothStep(0.55, 0.75, tipFacing) * SmoothStep(7.9, 8.2, p.z) * SmoothStep(0.55, 0.35, ax);
    Rgb c = MixRgb(fur, kNosePink, pad);
    double split = SmoothStep(0.09, 0.03, ax) * SmoothStep(6.95, 6.6, p.y) * SmoothStep(8.0, 8.3, p.z);
    c = MixRgb(c, Rgb{0.55, 0.3, 0.33}, split * 0.8);
    double nostril = SmoothStep(0.09, 0.03, std::fabs(ax - 0.26 - (p.y - 6.85) * 0.6)) *
                     SmoothStep(0.55, 0.75, tipFacing) * SmoothStep(8.05, 8.3, p.z);
    c = MixRgb(c, Rgb{0.5, 0.27, 0.3}, nostril * 0.8);
    return c;
}

}  // namespace

const char* CoatName(int coat) { return kCoats[coat].name; }

Image PaintSkin(int coatIndex) {
    const Coat& coat = kCoats[coatIndex];
    Image img;
    img.Resize(kAtlasWidth, kAtlasHeight, coat.base);
    const int gutter = 3;
    for (int pi = 0; pi < PartCount(); ++pi) {
        const PartDef& part = Part(pi);
        if (part.mirrorOf >= 0) continue;
        const AtlasRect& r = Region(part.region);
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                Texel tx;
                tx.part = &part;
                tx.u = Clamp((x + 0.5 - r.x - gutter) / (r.w - 2 * gutter), 0.0, 1.0);
                tx.v = Clamp((y + 0.5 - r.y - gutter) / (r.h - 2 * gutter), 0.0, 1.0);
                tx.p = PartPoint(part, tx.u, tx.v);
                tx.n = PartNormal(part, tx.u, tx.v);
                tx.x = x;
                tx.y = y;
                Rgb c;
                switch (part.kind) {
                    case kEye: c = EyeColour(tx); break;
                    case kEar: c = EarColour(coat, tx); break;
                    case kNoseTip: c = NoseColour(coat, tx); break;
                    default: c = FurColour(coat, tx); break;
                }
                img.At(x, y) = c;
            }
        }
    }
    return img;
}

}  // namespace gen
