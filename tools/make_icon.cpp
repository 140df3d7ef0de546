// Writes quorvain.ico, the icon of the Windows screensaver program (resource 100), into the folder given with
// --out: the rabbit of the settings dialog's picture, rendered from the model on a transparent background at
// 16, 24, 32, 48 and 64 pixels (32-bit bitmaps with an AND mask) and 256 pixels (PNG, as Windows takes it).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tools/gen_image.h"
#include "tools/gen_rabbit_model.h"
#include "tools/gen_rabbit_render.h"
#include "tools/gen_rabbit_skins.h"

using namespace gen;

namespace {

constexpr int kSupersample = 4;
constexpr double kNothingDrawn = 1e29;  // the canvas's depth where no triangle landed is above this

// A square picture: R, G, B, A per pixel, rows from the top, not premultiplied.
struct IconImage {
    int size = 0;
    std::vector<uint8_t> rgba;
};

uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

IconImage RenderIcon(const RabbitMesh& mesh, const Image& skin, int size) {
    const Pose pose = PoseAtFrame(1.0);
    Camera cam;
    cam.target = V3{0.0, 6.0, 0.4};
    const double yaw = -48.0 * kPi / 180.0, elevation = 0.2, distance = 27.5;
    cam.eye = cam.target + V3{std::sin(yaw) * std::cos(elevation), std::sin(elevation),
                              std::cos(yaw) * std::cos(elevation)} * distance;
    cam.fovY = 0.66;
    Canvas canvas;
    const int side = size * kSupersample;
    canvas.Begin(side, side, cam);
    canvas.lightDirection = V3{-0.3, 0.85, 0.5};
    DrawRabbit(&canvas, mesh, pose, skin, V3{});

    IconImage icon;
    icon.size = size;
    icon.rgba.resize(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum;
            int covered = 0;
            for (int j = 0; j < kSupersample; ++j) {
                for (int i = 0; i < kSupersample; ++i) {
                    const int sx = x * kSupersample + i, sy = y * kSupersample + j;
                    if (canvas.depth[static_cast<size_t>(sy) * side + sx] > kNothingDrawn) continue;
                    const Rgb& p = canvas.color.At(sx, sy);
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                    ++covered;
                }
            }
            uint8_t* out = &icon.rgba[(static_cast<size_t>(y) * size + x) * 4];
            if (covered > 0) {
                const Rgb c = ScaleRgb(sum, 1.0 / covered);
                out[0] = Byte(c.r);
                out[1] = Byte(c.g);
                out[2] = Byte(c.b);
            }
            out[3] = Byte(static_cast<double>(covered) / (kSupersample * kSupersample));
        }
    }
    return icon;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// An icon image as the icon format stores a bitmap: the info header with the height doubled, the BGRA pixels
// from the bottom row up, then the AND mask (1 bit a pixel, rows padded to 4 bytes, set where fully transparent).
std::vector<uint8_t> BitmapEntry(const IconImage& icon) {
    const int n = icon.size;
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(n));
    Put32(b, static_cast<uint32_t>(n * 2));
    Put16(b, 1);
    Put16(b, 32);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) {
            const uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * n + x) * 4];
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
            b.push_back(p[3]);
        }
    }
    const int maskRow = ((n + 31) / 32) * 4;
    for (int y = n - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(maskRow), 0);
        for (int x = 0; x < n; ++x) {
            if (icon.rgba[(static_cast<size_t>(y) * n + x) * 4 + 3] == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::vector<uint8_t> PngEntry(const IconImage& icon) {
    std::vector<uint8_t> png;
    stbi_write_png_to_func(AppendBytes, &png, icon.size, icon.size, 4, icon.rgba.data(), icon.size * 4);
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string out = OutputFolder(argc, argv);
    const RabbitMesh mesh = BuildRabbitMesh();
    const Image skin = PaintSkin(4);
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    std::vector<std::vector<uint8_t>> entries;
    for (int size : sizes) {
        const IconImage icon = RenderIcon(mesh, skin, size);
        entries.push_back(size == 256 ? PngEntry(icon) : BitmapEntry(icon));
        if (entries.back().empty()) {
            std::fprintf(stderr, "make_icon: cannot encode the %d-pixel picture\n", size);
            return 1;
        }
    }
    // The icon directory: a header, one 16-byte entry per picture, then the pictures.
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const int size = sizes[i];
        file.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));  // 0 stands for 256
        file.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<uint32_t>(entries[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    for (const auto& e : entries) file.insert(file.end(), e.begin(), e.end());
    if (!WriteFileBytes(out + "/quorvain.ico", file)) {
        std::fprintf(stderr, "make_icon: cannot write into %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: quorvain.ico\n", out.c_str());
    return 0;
}
