// The per-frame cost of the effects at their largest: drawing a full footprint ring (10000 + 5 x 50 live prints),
// moving and drawing a full sparkle pool, and one camera update, each on Mesa's offscreen renderer.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include "math/random.h"
#include "tests/gl_context.h"
#include "world/world.h"

namespace qv {
namespace {

// The three drawing cases and the camera case need a live context; the stamping case makes no GL
// calls of its own.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kFrame = 1.0 / 60.0;

// The frame's projection and a camera looking down at the middle of the ground.
void FrameView() {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 0.5, 150.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye looks straight down the Y axis, so up has to be another axis: with the usual (0, 1,
    // 0) it would be parallel to the view direction and the matrix would be degenerate.
    gluLookAt(0, 40, 0, 0, 0, 0, 0, 0, -1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

GLuint WhiteTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const unsigned char texels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255};
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete and texturing would not apply.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return name;
}

void BM_DrawFullFootprintRing(benchmark::State& state) {
    // Declared before the world, so it is destroyed after it and the context outlives everything
    // that draws.
    GlContext gl;
    if (!gl.Create(kWidth, kHeight)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    FrameView();
    WorldState world;
    world.pawTexture = WhiteTexture();
    world.footprintCapacity = 10000 + 5 * 50;
    world.footprints = new Footprint[world.footprintCapacity];
    world.footprintFade = 5 * 50;
    Rabbit rabbit;
    // A fixed seed repeats the same random sequence on every run, which keeps timings comparable.
    SeedRandom(3);
    // One stamp per slot, 10250 in all, so the ring is full before timing begins.
    for (int32_t i = 0; i < world.footprintCapacity; ++i) {
        rabbit.orientation = Mat4FromEuler(0.0f, static_cast<float>(Random() % 360), 0.0f);
        world.StampFootprint(MakeVec3(Random() % 50 - 25.0f, 0.0f, Random() % 30 - 15.0f), rabbit.orientation, rabbit,
                             kFrame);
    }
    for (auto _ : state) {
        // Prints at full strength do not fade, so every frame draws the same full ring.
        world.DrawFootprints(kFrame);
        // Waits until the drawing is complete; otherwise the loop could time only the queueing of
        // commands.
        glFinish();
    }
    state.counters["prints"] = world.footprintCapacity;
}

void BM_StampFootprint(benchmark::State& state) {
    WorldState world;
    world.footprintCapacity = 10000 + 5 * 50;
    world.footprints = new Footprint[world.footprintCapacity];
    world.footprintFade = 5 * 50;
    Rabbit rabbit;
    rabbit.orientation = Mat4FromEuler(0.0f, 37.0f, 0.0f);
    float x = 0.0f;
    for (auto _ : state) {
        world.StampFootprint(MakeVec3(x, 0.0f, 1.0f), rabbit.orientation, rabbit, kFrame);
        // x climbs by 0.01 and jumps to -20 once past 20, so a full sweep takes about 4000 stamps
        // and the 10250-slot ring holds more than two sweeps.
        x = x > 20.0f ? -20.0f : x + 0.01f;
    }
}

void BM_SparklesFullPool(benchmark::State& state) {
    GlContext gl;
    if (!gl.Create(kWidth, kHeight)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    FrameView();
    WorldState world;
    world.glowTexture = WhiteTexture();
    world.particles = new Particle[kParticleCount];
    SeedRandom(5);
    // Every particle is constructed before the first EmitSparkles, which already works on the
    // pool.
    for (int i = 0; i < kParticleCount; ++i) world.particles[i].Construct();
    for (auto _ : state) {
        state.PauseTiming();
        // Keep the pool full: relaunch whatever has run out, outside the timing.
        world.EmitSparkles(MakeVec3(0.0f, 0.0f, 0.0f), kParticleCount, 1);
        state.ResumeTiming();
        world.UpdateAndDrawSparkles(kFrame);
        glFinish();
    }
}

void BM_CameraUpdate(benchmark::State& state) {
    GlContext gl;
    if (!gl.Create(64, 64)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    WorldState world;
    world.rabbits = new Rabbit[50];
    world.rabbitCapacity = 50;
    // Equal to the array's length, so all 50 records count as active.
    world.activeRabbitCount = 50;
    SeedRandom(9);
    // Set once, ahead of the loop: glLoadIdentity resets whichever matrix is current.
    glMatrixMode(GL_MODELVIEW);
    for (auto _ : state) {
        glLoadIdentity();
        world.camera.Update(world, kFrame);
    }
}

// Wall-clock time also covers rendering done on other threads, which this thread's processor time
// would miss.
BENCHMARK(BM_DrawFullFootprintRing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StampFootprint);
BENCHMARK(BM_SparklesFullPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qv

// Expands to main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
