#pragma once
#include <vector>

#include "tools/gen_image.h"
#include "tools/gen_math.h"

// A small software renderer for the generators: perspective camera, depth buffer, textured and lit triangles
// with back faces culled (front faces wind counter-clockwise on screen), and a ground plane with soft shadows.
// It draws the rabbit for previews and for the settings dialog's product picture.

namespace gen {

struct Camera {
    V3 eye;             // model units
    V3 target;          // looked-at point
    V3 up{0, 1, 0};     // screen up hint
    double fovY = 0.6;  // vertical field of view, radians
};

struct ShadedVertex {
    V3 position;  // world space
    V3 normal;    // world space, unit
    double s;     // texture s, 0..1 from the left
    double t;     // texture t, 0..1 from the top
};

struct Canvas {
    Image color;                // what is drawn
    std::vector<double> depth;  // view distance per pixel, large where nothing is drawn
    Camera camera;
    V3 lightDirection{0.4, 0.8, 0.45};  // towards the light
    double ambient = 0.42;              // light reaching faces turned away
    double diffuse = 0.68;              // strength of the direct light

    void Begin(int width, int height, const Camera& cam);
    // Fills every pixel with a sky gradient and, where the view meets y = 0, a tiled floor.
    void DrawFloor(const Rgb& tileA, const Rgb& tileB, double tileSize, const Rgb& skyTop, const Rgb& skyBottom);
    // Lays a picture flat on y = 0 over x0..x1 (its left to right) and z0..z1 (its top to bottom), as the scene
    // lays the desktop, on a floor of one colour that fades into the sky colour far off.
    void DrawPictureFloor(const Image& picture, double x0, double z0, double x1, double z1, const Rgb& around,
                          const Rgb& skyTop, const Rgb& skyBottom);
    // Darkens the floor under each listed point with a soft round shadow of the given radius.
    void DrawShadows(const std::vector<V3>& points, double radius, double strength);
    void DrawTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c, const Image& texture);
    void DrawDot(const V3& p, double radiusPixels, const Rgb& colour);  // always on top
};

}  // namespace gen
