// Renders the rabbit to PNG pictures for looking at: the standing pose from four sides and a strip of frames for
// every clip, from the side and from three quarters. Paw joints show as dots, red while the paw counts as down
// at the default rabbit size.
//
//   preview_rabbit --out DIR [--coat N] [--frame F] [--stats 1] [--coats 1]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/gen_image.h"
#include "tools/rabbit_model.h"
#include "tools/rabbit_render.h"
#include "tools/rabbit_skins.h"

using namespace gen;

namespace {

const int kPaws[4] = {kArmR4, kArmL4, kToeR, kToeL};

Image RenderView(const RabbitMesh& mesh, const Image& skin, const Pose& pose, const Camera& cam, int w, int h,
                 bool dots) {
    const int ss = 2;
    Canvas canvas;
    canvas.Begin(w * ss, h * ss, cam);
    canvas.DrawFloor(Rgb{0.72, 0.78, 0.62}, Rgb{0.66, 0.72, 0.56}, 4.0, Rgb{0.62, 0.75, 0.92},
                     Rgb{0.9, 0.93, 0.97});
    std::vector<V3> origins = JointOrigins(pose);
    std::vector<V3> shadowPoints = {origins[kSpine1], origins[kSpine2], origins[kHead]};
    for (int p : kPaws) shadowPoints.push_back(origins[static_cast<size_t>(p)]);
    canvas.DrawShadows(shadowPoints, 3.2, 0.35);
    DrawRabbit(&canvas, mesh, pose, skin, V3{});
    if (dots) {
        for (int p : kPaws) {
            const V3& o = origins[static_cast<size_t>(p)];
            bool down = o.y < 0.5;  // 0.125 / 0.25 at the default size
            canvas.DrawDot(o, 2.5 * ss, down ? Rgb{0.9, 0.1, 0.1} : Rgb{0.1, 0.3, 0.95});
        }
    }
    return Downsample(canvas.color, ss);
}

void Paste(Image* dst, const Image& src, int ox, int oy) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) dst->At(ox + x, oy + y) = src.At(x, y);
}

Camera ViewAt(const V3& focus, double yawDegrees, double elevation, double distance) {
    double yaw = yawDegrees * kPi / 180.0;
    Camera c;
    c.target = focus;
    c.eye = focus + V3{std::sin(yaw) * std::cos(elevation), std::sin(elevation), std::cos(yaw) * std::cos(elevation)} *
                        distance;
    c.fovY = 0.62;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = OutputFolder(argc, argv);
    int coat = 4;
    double single = -1.0;
    bool stats = false;
    bool coats = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--coat") == 0) coat = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--frame") == 0) single = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--stats") == 0) stats = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--coats") == 0) coats = std::atoi(argv[i + 1]) != 0;
    }
    RabbitMesh mesh = BuildRabbitMesh();
    if (stats) {
        // Per frame: lowest vertex, farthest vertex from the ground point under the root (across and in 3D),
        // root height and the four paw heights.
        for (int f = kFirstKeyFrame; f <= kLastKeyFrame; ++f) {
            Pose pose = PoseAtFrame(f);
            std::vector<ShadedVertex> vs;
            PoseVertices(mesh, pose, V3{}, &vs);
            std::vector<V3> o = JointOrigins(pose);
            double low = 1e9, across = 0, full = 0;
            for (const ShadedVertex& v : vs) {
                low = std::min(low, v.position.y);
                double dx = v.position.x - o[0].x, dz = v.position.z - o[0].z;
                across = std::max(across, std::sqrt(dx * dx + dz * dz));
                full = std::max(full, std::sqrt(dx * dx + dz * dz + v.position.y * v.position.y));
            }
            std::printf("%3d low %6.2f across %5.2f full %5.2f root %5.2f %6.2f paws %5.2f %5.2f %5.2f %5.2f\n", f, low,
                        across, full, o[0].y, o[0].z, o[kArmR4].y, o[kArmL4].y, o[kToeR].y, o[kToeL].y);
        }
        return 0;
    }
    if (coats) {
        // Every coat on the standing rabbit, three quarters from the front, and the head close up.
        Image sheet;
        sheet.Resize(5 * 300, 3 * 260, Rgb{});
        Image heads;
        heads.Resize(5 * 200, 3 * 200, Rgb{});
        Pose pose = PoseAtFrame(1.0);
        for (int c = 0; c < kCoatCount; ++c) {
            Image coatSkin = PaintSkin(c);
            Image view = RenderView(mesh, coatSkin, pose, ViewAt(V3{0, 5.5, 0}, -50.0, 0.25, 30.0), 300, 260, false);
            Paste(&sheet, view, (c % 5) * 300, (c / 5) * 260);
            Image head = RenderView(mesh, coatSkin, pose, ViewAt(V3{0, 7.5, 5.5}, -30.0, 0.15, 12.0), 200, 200, false);
            Paste(&heads, head, (c % 5) * 200, (c / 5) * 200);
        }
        WritePng(out + "/coats.png", sheet);
        WritePng(out + "/heads.png", heads);
        return 0;
    }
    Image skin = PaintSkin(coat);
    std::printf("vertices %zu triangles %zu\n", mesh.vertices.size(), mesh.triangles.size());

    // Standing pose (or one chosen frame) from four sides.
    {
        Pose pose = PoseAtFrame(single >= 0.0 ? single : 1.0);
        std::vector<V3> origins = JointOrigins(pose);
        V3 focus{origins[0].x, 5.5, origins[0].z};
        const double yaws[4] = {-90.0, -40.0, 20.0, -140.0};
        Image sheet;
        sheet.Resize(800, 600, Rgb{});
        for (int k = 0; k < 4; ++k) {
            Image view = RenderView(mesh, skin, pose, ViewAt(focus, yaws[k], 0.25, 34.0), 400, 300, true);
            Paste(&sheet, view, (k % 2) * 400, (k / 2) * 300);
        }
        char name[64];
        if (single >= 0.0) std::snprintf(name, sizeof name, "/frame%03d.png", static_cast<int>(single));
        else std::snprintf(name, sizeof name, "/stand.png");
        WritePng(out + name, sheet);
        if (single >= 0.0) return 0;
    }

    // Each clip: six frames across from the side (top row) and from three quarters front (bottom row).
    for (int c = 0; c < kClipCount; ++c) {
        const ClipDef& clip = Clip(c);
        Image sheet;
        sheet.Resize(6 * 260, 2 * 220, Rgb{});
        for (int k = 0; k < 6; ++k) {
            double frame = clip.startFrame + (clip.endFrame - clip.startFrame) * k / 5.0;
            Pose pose = PoseAtFrame(frame);
            std::vector<V3> origins = JointOrigins(pose);
            V3 focus{origins[0].x, 5.5, origins[0].z};
            Image side = RenderView(mesh, skin, pose, ViewAt(focus, -90.0, 0.12, 40.0), 260, 220, true);
            Image front = RenderView(mesh, skin, pose, ViewAt(focus, -35.0, 0.3, 40.0), 260, 220, true);
            Paste(&sheet, side, k * 260, 0);
            Paste(&sheet, front, k * 260, 220);
        }
        char name[64];
        std::snprintf(name, sizeof name, "/clip%02d.png", c);
        WritePng(out + name, sheet);
    }
    return 0;
}
