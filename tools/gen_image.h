#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Pictures, files and the fixed-seed randomness shared by the asset generators. Everything here is deterministic:
// the same inputs give the same bytes on every run.

namespace gen {

struct Rgb {
    double r = 0.0;  // 0..1
    double g = 0.0;  // 0..1
    double b = 0.0;  // 0..1
};

inline Rgb MakeRgb(double r, double g, double b) { return Rgb{r, g, b}; }
inline Rgb MixRgb(const Rgb& a, const Rgb& b, double t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb ScaleRgb(const Rgb& a, double s) { return Rgb{a.r * s, a.g * s, a.b * s}; }

// A picture with rows from the top down, linear 0..1 channels, quantised only when written.
struct Image {
    int width = 0;            // pixels
    int height = 0;           // pixels
    std::vector<Rgb> pixels;  // width * height, row 0 at the top

    void Resize(int w, int h, const Rgb& fill);
    Rgb& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Rgb SampleBilinear(double s, double t) const;  // s, t in 0..1 from the top-left corner, clamped
    std::vector<uint8_t> ToBytes() const;          // R, G, B per pixel, rows top down, rounded and clamped
};

// Averages factor x factor blocks (for supersampled renders).
Image Downsample(const Image& src, int factor);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteBmp24(const std::string& path, const Image& image);       // uncompressed, bottom-up rows
bool WriteJpeg(const std::string& path, const Image& image, int quality);  // baseline
bool WritePng(const std::string& path, const Image& image);

// The generators' one random source: SplitMix64 from a fixed seed.
struct Random {
    uint64_t state = 0;  // advances by the SplitMix64 constant on every draw

    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next();
    double Uniform();                        // 0 <= value < 1
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
};

// Smooth value noise on a lattice hashed from a seed; 2D and 3D, values in -1..1.
double ValueNoise2(double x, double y, uint32_t seed);
double ValueNoise3(double x, double y, double z, uint32_t seed);
double Fbm3(double x, double y, double z, int octaves, uint32_t seed);

// Reads "--out DIR" from the command line; "." when absent. Creates the folder (and parents) if needed.
std::string OutputFolder(int argc, char** argv);
bool MakeFolders(const std::string& path);

}  // namespace gen
