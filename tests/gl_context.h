#pragma once
// An offscreen OpenGL context for tests: Mesa's OSMesa renders into a plain RGBA buffer in memory, with a depth
// buffer, so tests run the real GL pipeline without a display.
#include <GL/osmesa.h>

#include <cstdint>
#include <vector>

namespace qv {

struct GlContext {
    OSMesaContext context = nullptr;  // null until Create succeeds
    std::vector<uint8_t> pixels;      // width * height RGBA bytes, bottom row first
    int width = 0;                    // pixels
    int height = 0;                   // pixels

    // Makes a context with an RGBA colour buffer and a 24-bit depth buffer of the given size and makes it current.
    bool Create(int w, int h) {
        Destroy();
        if (w <= 0 || h <= 0) return false;
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!context) return false;
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        if (!OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, w, h)) {
            Destroy();
            return false;
        }
        width = w;
        height = h;
        return true;
    }

    void Destroy() {
        if (context) {
            OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
            OSMesaDestroyContext(context);
            context = nullptr;
        }
        pixels.clear();
        width = height = 0;
    }

    // The colour at (x, y), y counted from the bottom row as OpenGL does; glFinish first so drawing has landed.
    const uint8_t* Pixel(int x, int y) {
        glFinish();
        return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }

    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    ~GlContext() { Destroy(); }
};

}  // namespace qv
