/*
 * Builds pictures in memory as floating-point RGB and writes them out as BMP, JPEG or PNG. Colours
 * stay unrounded through sampling and shrinking; the three writers turn them into bytes through
 * the same conversion, encode the whole file in memory and hand it to one function that puts it on
 * disk. Beside this stand a seeded random generator, whose state advances with each draw, and
 * noise functions that keep no state, so equal arguments give equal values. The folder helpers
 * prepare the place for the output and do not touch the images.
 */
#include "tools/gen_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace gen {

// Discards the old contents and fills every pixel; nothing is scaled. The width is widened to
// size_t before multiplying, so a large product does not overflow an int.
void Image::Resize(int w, int h, const Rgb& fill) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, fill);
}

Rgb Image::SampleBilinear(double s, double t) const {
    double fx = s * width - 0.5;
    double fy = t * height - 0.5;
    // floor rather than a plain cast, which rounds towards zero: at s = 0, fx is -0.5 and must
    // give column -1 with a weight of 0.5, not column 0 with a negative weight.
    int x0 = static_cast<int>(std::floor(fx));
    int y0 = static_cast<int>(std::floor(fy));
    double ax = fx - x0;
    double ay = fy - y0;
    auto clampX = [this](int x) { return x < 0 ? 0 : (x >= width ? width - 1 : x); };
    auto clampY = [this](int y) { return y < 0 ? 0 : (y >= height ? height - 1 : y); };
    const Rgb& p00 = At(clampX(x0), clampY(y0));
    const Rgb& p10 = At(clampX(x0 + 1), clampY(y0));
    const Rgb& p01 = At(clampX(x0), clampY(y0 + 1));
    const Rgb& p11 = At(clampX(x0 + 1), clampY(y0 + 1));
    return MixRgb(MixRgb(p00, p10, ax), MixRgb(p01, p11, ax), ay);
}

// Clamps, then rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 floors from
// 255.5 to 255.
static uint8_t Quantise(double v) {
    double c = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return static_cast<uint8_t>(std::floor(c * 255.0 + 0.5));
}

std::vector<uint8_t> Image::ToBytes() const {
    std::vector<uint8_t> out;
    out.reserve(pixels.size() * 3);
    for (const Rgb& p : pixels) {
        out.push_back(Quantise(p.r));
        out.push_back(Quantise(p.g));
        out.push_back(Quantise(p.b));
    }
    return out;
}

// Averages each factor by factor block into one pixel. Sizes divide downwards, so a width of 10
// with factor 4 gives 2 columns and the last 2 source columns are ignored. The factor must be at
// least 1.
Image Downsample(const Image& src, int factor) {
    Image out;
    out.Resize(src.width / factor, src.height / factor, Rgb{});
    double inv = 1.0 / (factor * factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            Rgb sum;
            for (int j = 0; j < factor; ++j) {
                for (int i = 0; i < factor; ++i) {
                    const Rgb& p = src.At(x * factor + i, y * factor + j);
                    sum.r += p.r;
                    sum.g += p.g;
                    sum.b += p.b;
                }
            }
            out.At(x, y) = ScaleRgb(sum, inv);
        }
    }
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may only fail to reach the disk at that point.
    bool ok = std::fclose(f) == 0 && written == bytes.size();
    return ok;
}

// BMP stores numbers low byte first. Shifting the bytes out gives that order whatever the host's
// own is.
static void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v & 0xff));
    b->push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}
static void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}

bool WriteBmp24(const std::string& path, const Image& image) {
    // Each BMP row is padded to a multiple of four bytes: a width of 5 needs 15, which rounds up
    // to 16. The padding loop below must add exactly this difference, or the sizes in the header
    // would be wrong.
    const uint32_t rowBytes = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(image.height);
    std::vector<uint8_t> b;
    b.reserve(54 + dataBytes);
    b.push_back('B');
    b.push_back('M');
    Put32(&b, 54 + dataBytes);  // file size
    Put32(&b, 0);               // reserved
    Put32(&b, 54);              // offset of the pixels
    Put32(&b, 40);              // info header size
    Put32(&b, static_cast<uint32_t>(image.width));
    Put32(&b, static_cast<uint32_t>(image.height));  // positive: rows bottom-up
    Put16(&b, 1);                                    // planes
    Put16(&b, 24);                                   // bits per pixel
    Put32(&b, 0);                                    // BI_RGB
    Put32(&b, dataBytes);
    Put32(&b, 2835);  // 72 dpi
    Put32(&b, 2835);
    Put32(&b, 0);
    Put32(&b, 0);
    std::vector<uint8_t> rgb = image.ToBytes();
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = rgb.data() + static_cast<size_t>(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x) {
            // BMP keeps each pixel as blue, green, red, the reverse of what ToBytes gives.
            b.push_back(row[x * 3 + 2]);
            b.push_back(row[x * 3 + 1]);
            b.push_back(row[x * 3 + 0]);
        }
        for (uint32_t pad = static_cast<uint32_t>(image.width) * 3; pad < rowBytes; ++pad) b.push_back(0);
    }
    return WriteFileBytes(path, b);
}

// The encoder may deliver its output in several pieces, so each is appended to the vector passed
// as context.
static void AppendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

bool WriteJpeg(const std::string& path, const Image& image, int quality) {
    std::vector<uint8_t> rgb = image.ToBytes();
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(AppendToVector, &out, image.width, image.height, 3, rgb.data(), quality)) return false;
    return WriteFileBytes(path, out);
}

bool WritePng(const std::string& path, const Image& image) {
    std::vector<uint8_t> rgb = image.ToBytes();
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(AppendToVector, &out, image.width, image.height, 3, rgb.data(), image.width * 3)) {
        return false;
    }
    return WriteFileBytes(path, out);
}

// This is the SplitMix64 generator: the state moves by a fixed odd step and a mixed copy is
// returned, so the same starting state replays the same sequence.
uint64_t Random::Next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd. The
// result can be 0 but stays below 1.
double Random::Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

// The rotations between coordinates make their order count, so swapped x and y do not simply
// cancel out. Negative coordinates are safe to cast, as unsigned arithmetic wraps.
static uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    uint32_t h = seed * 0x27d4eb2du;
    h ^= static_cast<uint32_t>(x) * 0x85ebca6bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h = (h << 11) | (h >> 21);
    h ^= static_cast<uint32_t>(z) * 0x165667b1u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Maps 24 hash bits to -1 to 1: 0 gives -1, and 16777215 / 8388607.5 - 1 gives 1.
static double Lattice(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    return static_cast<double>(Hash(x, y, z, seed) & 0xffffff) / 8388607.5 - 1.0;
}

// Eases 0 to 1 with a flat slope at both ends, so neighbouring noise cells join without visible
// creases.
static double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double ValueNoise2(double x, double y, uint32_t seed) { return ValueNoise3(x, y, 0.0, seed); }

// Blends the eight corner values of the surrounding cell along x, then y, then z. Flooring keeps
// negative positions right: -0.25 lies in cell -1 at 0.75. The floored coordinates must fit in an
// int32_t.
double ValueNoise3(double x, double y, double z, uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy), iz = static_cast<int32_t>(fz);
    double tx = Fade(x - fx), ty = Fade(y - fy), tz = Fade(z - fz);
    double c[2][2][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) c[k][j][i] = Lattice(ix + i, iy + j, iz + k, seed);
    double a0 = c[0][0][0] + (c[0][0][1] - c[0][0][0]) * tx;
    double a1 = c[0][1][0] + (c[0][1][1] - c[0][1][0]) * tx;
    double a2 = c[1][0][0] + (c[1][0][1] - c[1][0][0]) * tx;
    double a3 = c[1][1][0] + (c[1][1][1] - c[1][1][0]) * tx;
    double b0 = a0 + (a1 - a0) * ty;
    double b1 = a2 + (a3 - a2) * ty;
    return b0 + (b1 - b0) * tz;
}

double Fbm3(double x, double y, double z, int octaves, uint32_t seed) {
    double sum = 0.0, amp = 0.5, norm = 0.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * ValueNoise3(x, y, z, seed + static_cast<uint32_t>(o) * 7919u);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return true;
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Running one step past the end creates the last folder too. For "a/b" this makes "a",
        // then "a/b"; a name that already exists is accepted.
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && partial != "/") {
                if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        }
        if (i < path.size()) partial.push_back(path[i]);
    }
    return true;
}

std::string OutputFolder(int argc, char** argv) {
    std::string out = ".";
    // Stopping one short of the end means a final --out without a value is ignored. When it is
    // given twice, the later folder wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    }
    MakeFolders(out);
    return out;
}

}  // namespace gen
