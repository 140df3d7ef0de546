// What set-up spends on pictures: the fifteen skins, a background picture file, and a grab of a 1280 x 800
// screen (the host's stand-in picture) stretched over its 2048 x 1024 texture.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "module/module_state.h"
#include "picture/background.h"
#include "picture/decode_posix.h"
#include "picture/picture.h"
#include "resources/resource.h"
#include "tests/gl_context.h"
#include "contract/host_functions.h"

#ifndef QUORVAIN_SOURCE_DIR
#define QUORVAIN_SOURCE_DIR "."
#endif

namespace {
std::string g_standInScreen;
}
// The host's stand-in for the screen, as our Linux host exports it.
extern "C" __attribute__((visibility("default"))) const char* QuorvainStandInScreen() {
    return g_standInScreen.empty() ? nullptr : g_standInScreen.c_str();
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStandInScreen);

namespace qv {
namespace {

const std::string kDesktop = std::string(QUORVAIN_SOURCE_DIR) + "/resources/desktop.jpg";

void Skins(benchmark::State& state) {
    GlContext gl;
    uint32_t size = 0;
    if (!gl.Create(64, 64) || !LockModuleResource(kFirstSkinResourceId, "IPIC", &size)) {
        state.SkipWithError("no OpenGL context or no embedded skins");
        return;
    }
    uint32_t names[kSkinCount] = {};
    for (auto _ : state) {
        for (int i = 0; i < kSkinCount; ++i) names[i] = LoadSkinTexture(kFirstSkinResourceId + i);
        glFinish();
        state.PauseTiming();
        glDeleteTextures(kSkinCount, names);
        state.ResumeTiming();
    }
}
BENCHMARK(Skins)->Unit(benchmark::kMillisecond);

void BackgroundPictureFile(benchmark::State& state) {
    GlContext gl;
    if (!gl.Create(64, 64)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    uint32_t slot = 0;
    for (auto _ : state) {
        if (!LoadBackgroundPicture(kDesktop.c_str(), &slot)) state.SkipWithError("desktop.jpg did not load");
        glFinish();
    }
    glDeleteTextures(1, &slot);
}
BENCHMARK(BackgroundPictureFile)->Unit(benchmark::kMillisecond);

void GrabOfAStandInScreen(benchmark::State& state) {
    GlContext gl;
    if (!gl.Create(64, 64)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    g_standInScreen = kDesktop;
    for (auto _ : state) {
        if (!GrabScreen(&g_backgroundTexture)) state.SkipWithError("the grab failed");
        glFinish();
    }
    glDeleteTextures(1, &g_backgroundTexture);
    g_backgroundTexture = 0;
    g_standInScreen.clear();
}
BENCHMARK(GrabOfAStandInScreen)->Unit(benchmark::kMillisecond);

// A strip thousands of pixels tall brought down to a few pixels, as a picture of that shape chosen as the
// background or met by the fuzzer is: its time should follow the small output, not the long input.
void StretchOfAStrip(benchmark::State& state) {
    RgbaImage strip;
    if (!AllocateRgbaImage(&strip, 16, static_cast<int32_t>(state.range(0)))) {
        state.SkipWithError("no memory for the strip");
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(strip.width) * strip.height * 4u; ++i)
        strip.rgba[i] = static_cast<uint8_t>(i * 7u);
    std::vector<uint8_t> out(8 * 8 * 4);
    for (auto _ : state) {
        if (!StretchToBottomUpRgba(strip, 8, 8, out.data())) state.SkipWithError("the stretch failed");
        benchmark::DoNotOptimize(out.data());
    }
    FreeRgbaImage(&strip);
}
BENCHMARK(StretchOfAStrip)->Arg(2058)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
