// Writes the pictures the module embeds besides the skins, into the folder given with --out:
//   pawprint.bmp  64 x 64, a white paw print on black (the footprint texture takes brightness as alpha)
//   glow.bmp      32 x 32, a soft round white glow on black (the sparkle texture)
//   product.bmp   270 x 300, 24-bit, the rabbit for the settings dialog, rendered from the model
//   desktop.jpg   1280 x 800, a made-up desktop the Linux host shows as the screen in offscreen runs
//   installer.bmp 164 x 314, 24-bit, the installer's welcome and finish pages: the rabbit on that desktop as floor
//   meadow.jpg    512 x 512, a meadow seen from above: the Linux floor when no other picture can be found

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/gen_image.h"
#include "tools/gen_rabbit_model.h"
#include "tools/gen_rabbit_render.h"
#include "tools/gen_rabbit_skins.h"

using namespace gen;

namespace {

// Signed distances (negative inside) in pixels, turned into coverage for smooth edges.
double Coverage(double distance) { return Clamp(0.5 - distance, 0.0, 1.0); }

double EllipseDistance(double x, double y, double cx, double cy, double rx, double ry, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    double dx = x - cx, dy = y - cy;
    double u = (dx * c + dy * s) / rx;
    double v = (-dx * s + dy * c) / ry;
    double k = std::sqrt(u * u + v * v);
    return (k - 1.0) * std::min(rx, ry);
}

double RoundedBoxDistance(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5;
    double hx = (x1 - x0) * 0.5 - radius, hy = (y1 - y0) * 0.5 - radius;
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    double outside = std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

void Fill(Image* img, const Rgb& c, double alpha, int x, int y) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height || alpha <= 0.0) return;
    img->At(x, y) = MixRgb(img->At(x, y), c, alpha);
}

Image PawPrint() {
    // Toes at the top: the footprint quad puts the picture's top edge towards the rabbit's front.
    Image img;
    img.Resize(64, 64, Rgb{0, 0, 0});
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            double sum = 0.0;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    double px = x + (i + 0.5) / 4.0, py = y + (j + 0.5) / 4.0;
                    double d = EllipseDistance(px, py, 32.0, 42.0, 13.5, 11.5, 0.0);
                    // The main pad is a little narrower at the top, like a rounded triangle.
                    d += std::max(0.0, 40.0 - py) * 0.12;
                    const double toes[4][3] = {{15.5, 25.0, -0.5}, {25.5, 15.0, -0.2}, {38.5, 15.0, 0.2},
                                               {48.5, 25.0, 0.5}};
                    for (const auto& t : toes) d = std::min(d, EllipseDistance(px, py, t[0], t[1], 5.2, 7.2, t[2]));
                    if (d < 0.0) sum += 1.0;
                }
            }
            double v = sum / 16.0;
            img.At(x, y) = Rgb{v, v, v};
        }
    }
    return img;
}

Image Glow() {
    Image img;
    img.Resize(32, 32, Rgb{0, 0, 0});
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            double dx = x + 0.5 - 16.0, dy = y + 0.5 - 16.0;
            double r = std::sqrt(dx * dx + dy * dy);
            double v = std::exp(-r * r / (2.0 * 5.2 * 5.2)) * SmoothStep(16.0, 11.0, r);
            v = Clamp(v * 1.05, 0.0, 1.0);
            img.At(x, y) = Rgb{v, v, v};
        }
    }
    return img;
}

Image Product() {
    const int ss = 3;
    RabbitMesh mesh = BuildRabbitMesh();
    Image skin = PaintSkin(4);
    Pose pose = PoseAtFrame(1.0);
    Camera cam;
    cam.target = V3{0.3, 6.3, 0.6};
    double yaw = -48.0 * kPi / 180.0, elevation = 0.16, distance = 27.5;
    cam.eye = cam.target + V3{std::sin(yaw) * std::cos(elevation), std::sin(elevation),
                              std::cos(yaw) * std::cos(elevation)} * distance;
    cam.fovY = 0.68;
    Canvas canvas;
    canvas.Begin(270 * ss, 300 * ss, cam);
    canvas.DrawFloor(Rgb{0.62, 0.78, 0.5}, Rgb{0.6, 0.76, 0.48}, 1000.0, Rgb{0.55, 0.74, 0.95},
                     Rgb{0.92, 0.95, 0.98});
    std::vector<V3> origins = JointOrigins(pose);
    canvas.DrawShadows({origins[kSpine1], origins[kSpine2], origins[kHead], origins[kToeR], origins[kToeL]}, 3.4,
                       0.35);
    canvas.lightDirection = V3{-0.3, 0.85, 0.5};
    DrawRabbit(&canvas, mesh, pose, skin, V3{});
    Image img = Downsample(canvas.color, ss);
    // A soft darkening towards the corners frames the picture.
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            double dx = (x + 0.5) / img.width - 0.5, dy = (y + 0.5) / img.height - 0.5;
            img.At(x, y) = ScaleRgb(img.At(x, y), 1.0 - 0.35 * SmoothStep(0.25, 0.75, std::sqrt(dx * dx + dy * dy)));
        }
    }
    return img;
}

// ----- desktop -------------------------------------------------------------------------------------------------

double Ridge(double x, double base, double amplitude, uint32_t seed) {
    return base - amplitude * (0.6 * (Fbm3(x * 0.004, 0.5, 0.0, 4, seed) + 0.5) +
                               0.4 * std::sin(x * 0.0045 + seed * 0.7));
}

void DrawIcon(Image* img, int kind, int x0, int y0) {
    const double ox = x0, oy = y0;
    for (int y = y0 - 4; y < y0 + 76; ++y) {
        for (int x = x0 - 20; x < x0 + 68; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // A faint drop shadow under the icon.
            double shadow = RoundedBoxDistance(px, py, ox + 6, oy + 8, ox + 46, oy + 50, 8.0);
            Fill(img, Rgb{0, 0, 0}, 0.18 * Coverage(shadow / 3.0), x, y);
            switch (kind) {
                case 0: {  // a computer: monitor with a blue screen on a stand
                    Fill(img, Rgb{0.85, 0.87, 0.9}, Coverage(RoundedBoxDistance(px, py, ox + 2, oy + 4, ox + 46, oy + 36, 3)), x, y);
                    Fill(img, Rgb{0.2, 0.45, 0.8}, Coverage(RoundedBoxDistance(px, py, ox + 6, oy + 8, ox + 42, oy + 32, 1)), x, y);
                    Fill(img, Rgb{0.45, 0.7, 0.95}, 0.6 * Coverage(RoundedBoxDistance(px, py, ox + 8, oy + 10, ox + 24, oy + 20, 1)), x, y);
                    Fill(img, Rgb{0.7, 0.72, 0.76}, Coverage(RoundedBoxDistance(px, py, ox + 19, oy + 36, ox + 29, oy + 42, 0)), x, y);
                    Fill(img, Rgb{0.8, 0.82, 0.86}, Coverage(RoundedBoxDistance(px, py, ox + 10, oy + 42, ox + 38, oy + 46, 2)), x, y);
                    break;
                }
                case 1: {  // a folder
                    Fill(img, Rgb{0.86, 0.66, 0.18}, Coverage(RoundedBoxDistance(px, py, ox + 2, oy + 8, ox + 22, oy + 18, 3)), x, y);
                    Fill(img, Rgb{0.93, 0.74, 0.24}, Coverage(RoundedBoxDistance(px, py, ox + 2, oy + 13, ox + 46, oy + 44, 3)), x, y);
                    Fill(img, Rgb{0.98, 0.84, 0.4}, Coverage(RoundedBoxDistance(px, py, ox + 2, oy + 19, ox + 46, oy + 44, 3)), x, y);
                    break;
                }
                case 2: {  // a document with lines of text
                    Fill(img, Rgb{0.97, 0.97, 0.97}, Coverage(RoundedBoxDistance(px, py, ox + 8, oy + 2, ox + 40, oy + 46, 2)), x, y);
                    for (int l = 0; l < 6; ++l) {
                        double w = (l % 3 == 2) ? 14.0 : 22.0;
                        Fill(img, Rgb{0.55, 0.6, 0.7}, Coverage(RoundedBoxDistance(px, py, ox + 13, oy + 10 + l * 5.5, ox + 13 + w, oy + 12 + l * 5.5, 0.5)), x, y);
                    }
                    break;
                }
                case 3: {  // a globe
                    double d = EllipseDistance(px, py, ox + 24, oy + 24, 20, 20, 0);
                    Fill(img, Rgb{0.22, 0.55, 0.85}, Coverage(d), x, y);
                    double land = Fbm3(px * 0.09, py * 0.09, 3.0, 3, 77u);
                    if (d < -1.0 && land > 0.05) Fill(img, Rgb{0.35, 0.7, 0.35}, Coverage(d + 1.0), x, y);
                    double shine = EllipseDistance(px, py, ox + 17, oy + 15, 8, 5, -0.6);
                    Fill(img, Rgb{1, 1, 1}, 0.35 * Coverage(shine / 3.0), x, y);
                    break;
                }
                default: {  // a waste bin
                    Fill(img, Rgb{0.75, 0.78, 0.82}, Coverage(RoundedBoxDistance(px, py, ox + 10, oy + 12, ox + 38, oy + 46, 3)), x, y);
                    Fill(img, Rgb{0.62, 0.65, 0.7}, Coverage(RoundedBoxDistance(px, py, ox + 7, oy + 7, ox + 41, oy + 12, 2)), x, y);
                    for (int k = 0; k < 3; ++k)
                        Fill(img, Rgb{0.58, 0.61, 0.66}, Coverage(RoundedBoxDistance(px, py, ox + 16 + k * 7, oy + 16, ox + 18 + k * 7, oy + 42, 1)), x, y);
                    break;
                }
            }
            // The label: two short strokes standing in for a caption.
            double labelWidth = 20.0 + 6.0 * ((kind * 7) % 4);
            double label = RoundedBoxDistance(px, py, ox + 24 - labelWidth, oy + 56, ox + 24 + labelWidth, oy + 60, 1.5);
            Fill(img, Rgb{0, 0, 0}, 0.35 * Coverage(label - 1.0), x, y);
            Fill(img, Rgb{1, 1, 1}, 0.92 * Coverage(label), x, y);
        }
    }
}

Image Desktop() {
    const int w = 1280, h = 800;
    Image img;
    img.Resize(w, h, Rgb{});
    const Rgb skyTop{0.3, 0.52, 0.82}, skyLow{0.82, 0.89, 0.95};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double t = SmoothStep(0.0, 520.0, py);
            Rgb c = MixRgb(skyTop, skyLow, t);
            // Sun and a warm haze round it.
            double sd = std::sqrt((px - 950.0) * (px - 950.0) + (py - 190.0) * (py - 190.0));
            c = MixRgb(c, Rgb{1.0, 0.97, 0.85}, 0.55 * std::exp(-sd / 170.0));
            c = MixRgb(c, Rgb{1.0, 1.0, 0.96}, Coverage(sd - 34.0));
            // Clouds.
            double cloud = Fbm3(px * 0.0035, py * 0.009, 1.0, 5, 404u);
            double cloudAmount = SmoothStep(0.05, 0.35, cloud) * SmoothStep(470.0, 120.0, py);
            c = MixRgb(c, Rgb{0.98, 0.98, 1.0}, 0.85 * cloudAmount);
            // Three ranges of hills, paler with distance.
            struct Hill {
                double base, amplitude;
                uint32_t seed;
                Rgb top, bottom;
            };
            const Hill hills[3] = {{520.0, 120.0, 11u, {0.55, 0.68, 0.74}, {0.6, 0.72, 0.74}},
                                   {600.0, 110.0, 12u, {0.42, 0.62, 0.38}, {0.36, 0.56, 0.32}},
                                   {690.0, 90.0, 13u, {0.36, 0.6, 0.26}, {0.26, 0.48, 0.2}}};
            for (const Hill& hill : hills) {
                double edge = Ridge(px, hill.base, hill.amplitude, hill.seed);
                if (py > edge - 1.0) {
                    double k = Clamp((py - edge) / 200.0, 0.0, 1.0);
                    Rgb g = MixRgb(hill.top, hill.bottom, k);
                    double grass = Fbm3(px * 0.05, py * 0.12, hill.seed, 3, hill.seed + 5u);
                    g = ScaleRgb(g, 1.0 + 0.08 * grass);
                    c = MixRgb(c, g, Coverage(edge - py));
                }
            }
            img.At(x, y) = c;
        }
    }
    // A few round trees on the middle hills.
    const double trees[6][3] = {{300, 0, 16}, {340, 0, 12}, {720, 0, 18}, {760, 0, 13}, {1080, 0, 15}, {1115, 0, 11}};
    for (const auto& tr : trees) {
        double ground = Ridge(tr[0], 600.0, 110.0, 12u);
        double r = tr[2];
        for (int y = static_cast<int>(ground - 3.2 * r); y < static_cast<int>(ground + 2); ++y) {
            for (int x = static_cast<int>(tr[0] - r - 2); x < static_cast<int>(tr[0] + r + 2); ++x) {
                double px = x + 0.5, py = y + 0.5;
                Fill(&img, Rgb{0.35, 0.25, 0.16}, Coverage(RoundedBoxDistance(px, py, tr[0] - 2, ground - r * 1.4, tr[0] + 2, ground + 1, 1)), x, y);
                double crown = EllipseDistance(px, py, tr[0], ground - r * 1.9, r, r * 1.2, 0.0);
                Fill(&img, Rgb{0.2, 0.42, 0.18}, Coverage(crown), x, y);
                Fill(&img, Rgb{0.3, 0.55, 0.25}, 0.6 * Coverage(EllipseDistance(px, py, tr[0] - r * 0.3, ground - r * 2.2, r * 0.5, r * 0.5, 0.0)), x, y);
            }
        }
    }
    for (int k = 0; k < 5; ++k) DrawIcon(&img, k, 28, 24 + k * 100);

    // The task bar: a dark strip with a start button, three program buttons and a clock.
    const int barTop = h - 44;
    for (int y = barTop; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5;
            Rgb c = MixRgb(img.At(x, y), Rgb{0.1, 0.12, 0.18}, 0.88);
            if (y == barTop) c = Rgb{0.32, 0.36, 0.46};
            img.At(x, y) = c;
            Fill(&img, Rgb{0.25, 0.55, 0.35}, Coverage(RoundedBoxDistance(px, py, 8, barTop + 6, 44, barTop + 38, 6)), x, y);
            Fill(&img, Rgb{0.95, 0.97, 0.95}, Coverage(EllipseDistance(px, py, 26, barTop + 22, 9, 9, 0)), x, y);
            Fill(&img, Rgb{0.25, 0.55, 0.35}, Coverage(EllipseDistance(px, py, 26, barTop + 22, 4.5, 4.5, 0)), x, y);
            for (int b = 0; b < 3; ++b) {
                double bx = 60 + b * 170;
                Rgb face = b == 0 ? Rgb{0.3, 0.35, 0.47} : Rgb{0.2, 0.23, 0.31};
                Fill(&img, face, Coverage(RoundedBoxDistance(px, py, bx, barTop + 7, bx + 160, barTop + 37, 4)), x, y);
                const Rgb dots[3] = {{0.93, 0.74, 0.24}, {0.22, 0.55, 0.85}, {0.85, 0.87, 0.9}};
                Fill(&img, dots[b], Coverage(RoundedBoxDistance(px, py, bx + 8, barTop + 13, bx + 26, barTop + 31, 3)), x, y);
                Fill(&img, Rgb{0.82, 0.85, 0.9}, Coverage(RoundedBoxDistance(px, py, bx + 34, barTop + 19, bx + 34 + 70 + 20 * b, barTop + 24, 1.5)), x, y);
            }
            Fill(&img, Rgb{0.85, 0.88, 0.92}, Coverage(RoundedBoxDistance(px, py, w - 80, barTop + 12, w - 24, barTop + 18, 1.5)), x, y);
            Fill(&img, Rgb{0.65, 0.7, 0.78}, Coverage(RoundedBoxDistance(px, py, w - 90, barTop + 26, w - 20, barTop + 31, 1.5)), x, y);
        }
    }
    return img;
}

// The tall panel beside the installer's welcome and finish text: what the screensaver does, in one picture - the
// rabbit standing on the desktop, which lies flat as the floor and runs away towards the top.
Image Installer(const Image& desktop) {
    const int ss = 3;
    RabbitMesh mesh = BuildRabbitMesh();
    Image skin = PaintSkin(4);
    Pose pose = PoseAtFrame(1.0);
    const V3 spot{-6.0, 0.0, -14.0};  // where the rabbit stands: on the desktop, near its icons
    Camera cam;
    cam.target = V3{-8.0, 0.0, -20.0};
    double yaw = 30.0 * kPi / 180.0, elevation = 0.9, distance = 50.0;
    cam.eye = cam.target + V3{std::sin(yaw) * std::cos(elevation), std::sin(elevation),
                              std::cos(yaw) * std::cos(elevation)} * distance;
    cam.fovY = 1.0;
    Canvas canvas;
    canvas.Begin(164 * ss, 314 * ss, cam);
    canvas.DrawPictureFloor(desktop, -40.0, -50.0, 40.0, 0.0, Rgb{0.2, 0.22, 0.27}, Rgb{0.16, 0.2, 0.3},
                            Rgb{0.3, 0.34, 0.42});
    const std::vector<V3> origins = JointOrigins(pose);
    std::vector<V3> shadows;
    for (int joint : {kSpine1, kSpine2, kHead, kToeR, kToeL}) shadows.push_back(origins[joint] + spot);
    canvas.DrawShadows(shadows, 3.4, 0.4);
    canvas.lightDirection = V3{-0.3, 0.85, 0.5};
    DrawRabbit(&canvas, mesh, pose, skin, spot);
    return Downsample(canvas.color, ss);
}

// ----- meadow --------------------------------------------------------------------------------------------------

// A lawn seen from straight above, with a worn path, clover and daisies: what the rabbits stand on when no
// picture of the user's can be found. Lively enough that no-one takes it for a blank floor.
Image Meadow() {
    const int side = 512;
    Image img;
    img.Resize(side, side, Rgb{});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double patch = Fbm3(px * 0.006, py * 0.006, 2.0, 4, 811u);
            const double blades = Fbm3(px * 0.35, py * 0.09, 5.0, 2, 812u);
            Rgb c = MixRgb(Rgb{0.16, 0.34, 0.1}, Rgb{0.36, 0.55, 0.16}, Clamp(0.5 + patch * 1.4, 0.0, 1.0));
            c = ScaleRgb(c, 0.82 + 0.36 * Clamp(0.5 + blades, 0.0, 1.0));
            // Broad mown stripes.
            c = ScaleRgb(c, 0.93 + 0.07 * std::sin(px * 0.05 + 0.8 * patch));
            // A path of bare earth that wanders across from the lower left.
            const double along = py - (330.0 + 70.0 * std::sin(px * 0.011) + 30.0 * Fbm3(px * 0.01, 0.0, 7.0, 3, 813u));
            const double width = 20.0 + 6.0 * std::sin(px * 0.03);
            const double onPath = SmoothStep(width + 6.0, width - 4.0, std::fabs(along));
            const double grit = Fbm3(px * 0.2, py * 0.2, 9.0, 3, 814u);
            const Rgb earth = ScaleRgb(Rgb{0.5, 0.38, 0.24}, 0.85 + 0.3 * Clamp(0.5 + grit, 0.0, 1.0));
            c = MixRgb(c, earth, onPath * 0.92);
            // Clover: darker round leaves in clumps.
            const double clump = Fbm3(px * 0.02, py * 0.02, 11.0, 3, 815u);
            const double leaf = Fbm3(px * 0.16, py * 0.16, 12.0, 2, 816u);
            if (clump > 0.18 && onPath < 0.3) c = MixRgb(c, Rgb{0.12, 0.4, 0.14}, SmoothStep(0.0, 0.15, leaf) * 0.7);
            img.At(x, y) = c;
        }
    }
    // Daisies on a jittered grid, none on the path.
    const int cell = 40;
    for (int gy = 0; gy < side / cell; ++gy) {
        for (int gx = 0; gx < side / cell; ++gx) {
            // Value noise runs from -1 to 1; these want 0 to 1.
            const double jx = 0.5 + 0.5 * ValueNoise2(gx * 3.1 + 0.5, gy * 1.7 + 0.5, 817u);
            const double jy = 0.5 + 0.5 * ValueNoise2(gx * 2.3 + 0.5, gy * 2.9 + 0.5, 818u);
            const double keep = 0.5 + 0.5 * ValueNoise2(gx * 1.3 + 0.5, gy * 3.7 + 0.5, 819u);
            if (keep < 0.35) continue;
            const double cx = (gx + 0.2 + 0.6 * jx) * cell, cy = (gy + 0.2 + 0.6 * jy) * cell;
            const double along = cy - (330.0 + 70.0 * std::sin(cx * 0.011) + 30.0 * Fbm3(cx * 0.01, 0.0, 7.0, 3, 813u));
            if (std::fabs(along) < 34.0) continue;
            const double radius = 5.0 + 3.0 * keep;
            for (int y = static_cast<int>(cy - radius - 2); y <= static_cast<int>(cy + radius + 2); ++y) {
                for (int x = static_cast<int>(cx - radius - 2); x <= static_cast<int>(cx + radius + 2); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    const double angle = std::atan2(py - cy, px - cx);
                    const double petals = radius * (0.75 + 0.25 * std::cos(angle * 11.0));
                    const double r = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
                    Fill(&img, Rgb{0.97, 0.96, 0.92}, Coverage(r - petals), x, y);
                    Fill(&img, Rgb{0.95, 0.75, 0.1}, Coverage(r - radius * 0.32), x, y);
                }
            }
        }
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = OutputFolder(argc, argv);
    bool ok = WriteBmp24(out + "/pawprint.bmp", PawPrint());
    ok = WriteBmp24(out + "/glow.bmp", Glow()) && ok;
    ok = WriteBmp24(out + "/product.bmp", Product()) && ok;
    const Image desktop = Desktop();
    ok = WriteJpeg(out + "/desktop.jpg", desktop, 90) && ok;
    ok = WriteBmp24(out + "/installer.bmp", Installer(desktop)) && ok;
    ok = WriteJpeg(out + "/meadow.jpg", Meadow(), 90) && ok;
    if (!ok) {
        std::fprintf(stderr, "make_bitmaps: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: pawprint.bmp glow.bmp product.bmp desktop.jpg installer.bmp meadow.jpg\n", out.c_str());
    return 0;
}
