/*
 * Draws textured, lit triangles into a colour picture with a depth buffer, on the CPU, over an
 * optional ground plane at y = 0. Begin fixes the camera and picture size that the later calls
 * read, so it comes first. The floor calls overwrite the colour of the whole picture and
 * DrawShadows darkens whatever is there, so both belong before the triangles. DrawTriangle tests
 * and updates the depth that a floor call left, and DrawDot ignores depth, so dots go last.
 */
#include "tools/raster.h"

#include <algorithm>
#include <cmath>

namespace gen {

namespace {

// The camera's axes in world space, unit length and perpendicular to each other, so a dot product
// with one gives a coordinate along it.
struct ViewBasis {
    V3 right;
    V3 up;
    V3 forward;
};

// The camera's own up need not be perpendicular to the view, because up is rebuilt from the other
// two axes. It must not be parallel to the view, as the first cross product would then be zero.
ViewBasis Basis(const Camera& c) {
    ViewBasis b;
    b.forward = Normalize(c.target - c.eye);
    b.right = Normalize(Cross(b.forward, c.up));
    b.up = Cross(b.right, b.forward);
    return b;
}

// The unit direction from the eye through the centre of pixel (x, y) of a width x height picture.
V3 PixelRay(const Camera& c, const ViewBasis& b, int width, int height, int x, int y) {
    // fovY is the full vertical angle in radians. The formulas below invert the projection in
    // DrawTriangle, so floor and triangles line up only while both agree.
    double f = 1.0 / std::tan(c.fovY * 0.5);
    double aspect = static_cast<double>(width) / height;
    double nx = ((x + 0.5) / width * 2.0 - 1.0) * aspect / f;
    double ny = (1.0 - (y + 0.5) / height * 2.0) / f;
    return Normalize(b.forward + b.right * nx + b.up * ny);
}

}  // namespace

void Canvas::Begin(int width, int height, const Camera& cam) {
    camera = cam;
    color.Resize(width, height, Rgb{0, 0, 0});
    // Every real depth is below 1e30, so the first triangle at a pixel passes the test. RenderIcon
    // also relies on this value: it counts a depth above 1e29 as transparent.
    depth.assign(static_cast<size_t>(width) * height, 1e30);
}

void Canvas::DrawFloor(const Rgb& tileA, const Rgb& tileB, double tileSize, const Rgb& skyTop,
                       const Rgb& skyBottom) {
    ViewBasis b = Basis(camera);
    for (int y = 0; y < color.height; ++y) {
        for (int x = 0; x < color.width; ++x) {
            V3 dir = PixelRay(camera, b, color.width, color.height, x, y);
            double skyT = Clamp(0.5 + dir.y, 0.0, 1.0);
            Rgb c = MixRgb(skyBottom, skyTop, skyT);
            // Rays at or above the horizon never meet the ground, and the small margin keeps the
            // division by dir.y finite. The eye must be above y = 0 for dist to be positive.
            if (dir.y < -1e-6) {
                double dist = -camera.eye.y / dir.y;
                V3 hit = camera.eye + dir * dist;
                // Rounding down, not towards zero, keeps the tiles on both sides of the origin the
                // same width: with size 4, x = -1 falls in tile -1 and x = 1 in tile 0.
                int cx = static_cast<int>(std::floor(hit.x / tileSize));
                int cz = static_cast<int>(std::floor(hit.z / tileSize));
                Rgb tile = ((cx + cz) & 1) ? tileA : tileB;
                // The floor fades into the lower sky colour from distance 40 and is gone at 200;
                // at 120 the mix is half.
                double fog = Clamp((dist - 40.0) / 160.0, 0.0, 1.0);
                c = MixRgb(tile, skyBottom, fog);
                // Depth is measured along the view axis, not along the ray, to be comparable with
                // the z of DrawTriangle.
                depth[static_cast<size_t>(y) * color.width + x] = Dot(hit - camera.eye, b.forward);
            }
            color.At(x, y) = c;
        }
    }
}

// The picture spans the ground from (x0, z0) at s = t = 0 to (x1, z1) at 1, so the two corners
// must differ in both coordinates. Ground outside it takes the colour around.
void Canvas::DrawPictureFloor(const Image& picture, double x0, double z0, double x1, double z1, const Rgb& around,
                              const Rgb& skyTop, const Rgb& skyBottom) {
    ViewBasis b = Basis(camera);
    for (int y = 0; y < color.height; ++y) {
        for (int x = 0; x < color.width; ++x) {
            V3 dir = PixelRay(camera, b, color.width, color.height, x, y);
            Rgb c = MixRgb(skyBottom, skyTop, Clamp(0.5 + dir.y, 0.0, 1.0));
            if (dir.y < -1e-6) {
                double dist = -camera.eye.y / dir.y;
                V3 hit = camera.eye + dir * dist;
                double s = (hit.x - x0) / (x1 - x0), t = (hit.z - z0) / (z1 - z0);
                Rgb ground = s >= 0.0 && s < 1.0 && t >= 0.0 && t < 1.0 ? picture.SampleBilinear(s, t) : around;
                c = MixRgb(ground, skyBottom, Clamp((dist - 60.0) / 200.0, 0.0, 1.0));
                depth[static_cast<size_t>(y) * color.width + x] = Dot(hit - camera.eye, b.forward);
            }
            color.At(x, y) = c;
        }
    }
}

void Canvas::DrawShadows(const std::vector<V3>& points, double radius, double strength) {
    ViewBasis b = Basis(camera);
    for (int y = 0; y < color.height; ++y) {
        for (int x = 0; x < color.width; ++x) {
            V3 dir = PixelRay(camera, b, color.width, color.height, x, y);
            if (dir.y >= -1e-6) continue;
            V3 hit = camera.eye + dir * (-camera.eye.y / dir.y);
            double shade = 0.0;
            for (const V3& p : points) {
                double dx = hit.x - p.x, dz = hit.z - p.z;
                // A higher point casts a wider, fainter shadow: at height 10 the radius grows by
                // 1.4 and the shade is divided by 1.8. Taking the maximum over the points keeps
                // overlapping shadows from adding up.
                double r = radius * (1.0 + 0.04 * std::max(0.0, p.y));
                double d2 = (dx * dx + dz * dz) / (r * r);
                if (d2 < 1.0) shade = std::max(shade, (1.0 - d2) * (1.0 - d2) / (1.0 + 0.08 * std::max(0.0, p.y)));
            }
            color.At(x, y) = ScaleRgb(color.At(x, y), 1.0 - strength * shade);
        }
    }
}

void Canvas::DrawTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c,
                          const Image& texture) {
    ViewBasis basis = Basis(camera);
    double f = 1.0 / std::tan(camera.fovY * 0.5);
    double aspect = static_cast<double>(color.width) / color.height;
    const ShadedVertex* vs[3] = {&a, &b, &c};
    double sx[3], sy[3], vz[3];
    for (int k = 0; k < 3; ++k) {
        V3 d = vs[k]->position - camera.eye;
        double z = Dot(d, basis.forward);
        // There is no clipping: one corner nearer than 0.05, or behind the eye, drops the whole
        // triangle, which also keeps the divisions by z valid.
        if (z < 0.05) return;
        double px = Dot(d, basis.right) * f / aspect / z;
        double py = Dot(d, basis.up) * f / z;
        sx[k] = (px * 0.5 + 0.5) * color.width;
        sy[k] = (0.5 - py * 0.5) * color.height;
        vz[k] = z;
    }
    // Screen y grows downwards, so a counter-clockwise triangle has a negative area here.
    double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    // Drops triangles facing away, and those seen edge-on, whose zero area would be a divisor
    // below.
    if (area >= 0.0) return;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    int x1 = std::min(color.width - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    int y1 = std::min(color.height - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    V3 light = Normalize(lightDirection);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // Barycentric weights; dividing by the negative area makes them positive inside. For
            // corners (0,0), (0,4), (4,0) the area is -16, and pixel (0,0) gets 0.75, 0.125 and
            // 0.125.
            double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
            double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
            double w2 = 1.0 - w0 - w1;
            if (w0 < 0.0 || w1 < 0.0 || w2 < 0.0) continue;
            // 1/z, unlike z, is linear across the screen. Halfway between depths 2 and 6 this
            // gives z = 3, and the weights p become 0.75 and 0.25, which keeps the texture from
            // sliding in perspective.
            double iz = w0 / vz[0] + w1 / vz[1] + w2 / vz[2];
            double z = 1.0 / iz;
            size_t idx = static_cast<size_t>(y) * color.width + x;
            if (z >= depth[idx]) continue;
            double p0 = w0 / vz[0] * z, p1 = w1 / vz[1] * z, p2 = w2 / vz[2] * z;
            double s = a.s * p0 + b.s * p1 + c.s * p2;
            double t = a.t * p0 + b.t * p1 + c.t * p2;
            V3 n = Normalize(a.normal * p0 + b.normal * p1 + c.normal * p2);
            double lambert = std::max(0.0, Dot(n, light));
            V3 toEye = Normalize(camera.eye - (a.position * p0 + b.position * p1 + c.position * p2));
            // Adds up to 0.18 of white where the surface turns edge-on to the eye; the cube
            // confines it to the outline.
            double rim = std::pow(1.0 - std::max(0.0, Dot(n, toEye)), 3.0) * 0.18;
            Rgb tex = texture.SampleBilinear(s, t);
            double lit = ambient + diffuse * lambert;
            color.At(x, y) = Rgb{tex.r * lit + rim, tex.g * lit + rim, tex.b * lit + rim};
            depth[idx] = z;
        }
    }
}

// Draws over whatever is in front of the point and leaves the depth unchanged. The radius is in
// canvas pixels, so RenderView multiplies it by its supersampling factor.
void Canvas::DrawDot(const V3& p, double radiusPixels, const Rgb& colour) {
    ViewBasis basis = Basis(camera);
    double f = 1.0 / std::tan(camera.fovY * 0.5);
    double aspect = static_cast<double>(color.width) / color.height;
    V3 d = p - camera.eye;
    double z = Dot(d, basis.forward);
    if (z < 0.05) return;
    double cx = (Dot(d, basis.right) * f / aspect / z * 0.5 + 0.5) * color.width;
    double cy = (0.5 - Dot(d, basis.up) * f / z * 0.5) * color.height;
    for (int y = static_cast<int>(cy - radiusPixels - 1); y <= static_cast<int>(cy + radiusPixels + 1); ++y) {
        for (int x = static_cast<int>(cx - radiusPixels - 1); x <= static_cast<int>(cx + radiusPixels + 1); ++x) {
            if (x < 0 || y < 0 || x >= color.width || y >= color.height) continue;
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radiusPixels * radiusPixels) color.At(x, y) = colour;
        }
    }
}

}  // namespace gen
