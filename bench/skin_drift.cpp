// How far skinning in place drifts. Each frame unskins the vertices with the previous frame's matrices and skins
// them with this frame's, so rounding may pile up over a rabbit's life. This runs rabbits through the clip table
// for a simulated time at 60 frames a second and compares their vertices with skinning the welded rest copy
// directly with the same matrices.
//
//   skin_drift [minutes]   (default 60)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/rabbit_population.h"

namespace {

using namespace qv;

struct Drift {
    double position = 0.0;  // largest distance, model units
    double normal = 0.0;    // largest difference of a normal (unit length at rest)
};

Drift Measure(const Rabbit& r, const std::vector<MeshVertex>& rest) {
    Drift d;
    for (uint32_t i = 0; i < r.vertexCount; ++i) {
        const MeshVertex& v = r.vertices[i];
        if (v.joint < 0) continue;
        const Mat4& a = r.poses[v.joint].absolute;
        const Vec3 p = Mat4TranslateVector(a, Mat4RotateVector(a, rest[i].position));
        const Vec3 n = Mat4RotateVector(a, rest[i].normal);
        d.position = std::fmax(d.position, std::sqrt(Vec3DistanceSq(p, v.position)));
        d.normal = std::fmax(d.normal, std::sqrt(Vec3DistanceSq(n, v.normal)));
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rabbits = 4;
    Population population;
    if (!population.Build(rabbits)) return 1;
    const std::vector<MeshVertex> rest(population.Template().vertices,
                                       population.Template().vertices + population.Template().vertexCount);
    // Each rabbit walks the clip table in its own order, the hops more often, as the behaviour plays them:
    // a clip from its start to its end, then the next, each entered with a blend.
    int row[rabbits] = {0, 1, 2, 7};
    for (int i = 0; i < rabbits; ++i) {
        const AnimationClip& c = kClips[row[i]];
        population.rabbits[i].StartClip(c.startFrame, c.endFrame, 1000.0, false, true);
    }
    const long frames = static_cast<long>(minutes * 60.0 * 60.0);
    double size = 0.0;  // the rabbit's extent, for scale
    for (uint32_t i = 0; i < population.Template().vertexCount; ++i) {
        size = std::fmax(size, std::sqrt(Vec3LengthSq(rest[i].position)));
    }
    std::printf("%d rabbits, %ld frames at 60 fps (%.0f simulated minutes); vertices within %.2f units of their "
                "joints\n",
                rabbits, frames, minutes, size);
    std::printf("%10s %22s %22s\n", "minutes", "worst position drift", "worst normal drift");
    Drift worst;
    long report = 60L * 60;  // first after a minute, then every ten
    for (long f = 1; f <= frames; ++f) {
        for (int i = 0; i < rabbits; ++i) {
            Rabbit& r = population.rabbits[i];
            Population::Frame(r, 1.0 / 60.0);
            if (!(r.animTime < r.clipEnd)) {
                static const int kOrder[] = {0, 1, 0, 2, 1, 3, 4, 5, 0, 1, 6, 7, 8, 1, 9, 0, 10, 1, 11, 0, 12};
                row[i] = kOrder[(f / 7 + i) % (sizeof kOrder / sizeof kOrder[0])];
                const AnimationClip& c = kClips[row[i]];
                r.StartClip(c.startFrame, c.endFrame, 1000.0, false, true);
            }
        }
        if (f == report || f == frames) {
            for (int i = 0; i < rabbits; ++i) {
                const Drift d = Measure(population.rabbits[i], rest);
                worst.position = std::fmax(worst.position, d.position);
                worst.normal = std::fmax(worst.normal, d.normal);
            }
            std::printf("%10.1f %22.3g %22.3g\n", f / 3600.0, worst.position, worst.normal);
            report = f == 3600 ? 10L * 3600 : report + 10L * 3600;
        }
    }
    return 0;
}
