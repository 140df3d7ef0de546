// The world's update pass, as the frame driver runs it every frame, at the settings dialog's defaults (30 rabbits,
// 2000 footprints) and at its largest values (50 rabbits, 10000 footprints).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "module/driver.h"
#include "module/module_state.h"
#include "math/random.h"
#include "settings/settings.h"
#include "tests/gl_context.h"
#include "world/world.h"

namespace qv {
namespace {

constexpr double kFrame = 1.0 / 60.0;

void UpdatePass(benchmark::State& state, int32_t rabbits, int32_t footprints, int warmFrames) {
    GlContext gl;
    if (!gl.Create(640, 480)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    g_engineInfo.viewportWidth = 640;
    g_engineInfo.viewportHeight = 480;
    Settings settings;
    settings.NumRabbits = rabbits;
    settings.NumFootprints = footprints;
    settings.RabbitSize = 100;
    settings.RabbitScale = 1.0f;
    SeedRandom(2024);
    WorldState world;
    world.LoadTextures();
    if (!world.Populate(settings)) {
        state.SkipWithError("population failed");
        world.Release();
        return;
    }
    auto frame = [&world]() {
        ApplyProjection();
        world.camera.Update(world, kFrame);
        ApplyCamera(world.camera);
        float projection[16];
        float modelview[16];
        ReadViewMatrices(projection, modelview);
        world.SetView(projection, modelview);
        world.Update(kFrame);
    };
    // Let the first rabbits walk on (and, given time, breed) so the pass works on a lived-in scene.
    for (int i = 0; i < warmFrames; ++i) frame();
    for (auto _ : state) {
        world.Update(kFrame);
    }
    int32_t inPlay = 0;
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) inPlay += world.rabbits[j].state >= kRabbitAppeared;
    state.counters["rabbits_in_play"] = inPlay;
    world.ReleaseTextures();
    world.Release();
}

void BM_WorldUpdateDefault(benchmark::State& state) { UpdatePass(state, 30, 2000, 600); }
void BM_WorldUpdateLargest(benchmark::State& state) { UpdatePass(state, 50, 10000, 600); }
// A full house: the largest settings after ten simulated minutes, when births have filled most slots.
void BM_WorldUpdateLargestFull(benchmark::State& state) { UpdatePass(state, 50, 10000, 36000); }

BENCHMARK(BM_WorldUpdateDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldUpdateLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldUpdateLargestFull)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
