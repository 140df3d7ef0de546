// Runs the scene from a fixed seed with fixed frame times and prints a digest of the world it ends with, so the
// Linux and the Windows builds can be compared: from the same seed and the same frame times both must make the
// same world, rabbit for rabbit and footprint for footprint.
//
// Usage: quorvain_worldrun SEED FRAMES RABBITS [EVERY]
//   Runs the real set-up stages (the generator is seeded from the clock the program exports, which reads SEED),
//   then FRAMES frames of 1/60 s each, drawing included, with RABBITS rabbit slots and the default 2000 kept
//   footprints. With EVERY > 0 a line of hashes is printed after every EVERY-th frame, which shows where two runs
//   part; the full digest follows the last frame.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module/driver.h"
#include "platform/gl.h"
#include "module/module_state.h"
#include "math/random.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "tests/parity/worldrun.h"
#include "world/world.h"

namespace qv {

uint32_t g_runSeed = 0;

namespace {

constexpr int kViewportWidth = 1024;  // pixels
constexpr int kViewportHeight = 768;
// The surface drawn to is a quarter of the viewport each way: the world depends on the viewport alone (the
// projection, and through it the view volume and the ground), and almost all of a run's time is Mesa filling
// pixels, so the pixels outside the surface are simply not filled.
constexpr int kSurfaceWidth = kViewportWidth / 4;
constexpr int kSurfaceHeight = kViewportHeight / 4;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kSetupCallLimit = 16;  // the stages take five calls; more means set-up is stuck

// The ring is hashed as the bytes it holds, so its records must hold no padding whose bytes are undefined.
static_assert(sizeof(Footprint) == 13 * sizeof(float), "a footprint is 13 floats without padding");

// 64-bit FNV-1a.
struct Fnv {
    uint64_t value = 14695981039346656037ull;

    void Add(const void* bytes, size_t count) {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < count; ++i) {
            value ^= b[i];
            value *= 1099511628211ull;
        }
    }
    void Add(float f) { Add(&f, sizeof f); }
    void Add(int32_t n) { Add(&n, sizeof n); }
    void Add(uint32_t n) { Add(&n, sizeof n); }
    void Add(const Vec3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
};

uint32_t Bits(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// What a rabbit's digest line shows, hashed in the same order.
void AddRabbit(Fnv& hash, const Rabbit& r) {
    hash.Add(r.state);
    hash.Add(r.clipIndex);
    hash.Add(r.position);
    hash.Add(r.angles.y);
    hash.Add(r.bodyPoint);
    hash.Add(r.growth);
    hash.Add(r.skinIndex);
    hash.Add(r.animTime);
}

uint64_t RabbitsHash(const WorldState& world) {
    Fnv hash;
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) AddRabbit(hash, world.rabbits[j]);
    hash.Add(world.activeRabbitCount);
    return hash.value;
}

uint64_t FootprintsHash(const WorldState& world) {
    Fnv hash;
    if (world.footprints && world.footprintCapacity > 0) {
        hash.Add(world.footprints, sizeof(Footprint) * static_cast<size_t>(world.footprintCapacity));
    }
    hash.Add(world.footprintWrite);
    hash.Add(world.footprintFade);
    return hash.value;
}

uint64_t CameraHash(const WorldState& world) {
    Fnv hash;
    hash.Add(world.camera.eye);
    hash.Add(world.camera.lookAt);
    hash.Add(world.camera.up);
    hash.Add(world.camera.cameraMode);
    return hash.value;
}

void PrintVec3(const char* label, const Vec3& v) {
    std::printf(" %s=%08" PRIx32 ",%08" PRIx32 ",%08" PRIx32, label, Bits(v.x), Bits(v.y), Bits(v.z));
}

void PrintCheckpoint(long frame, const WorldState& world) {
    std::printf("frame %ld random=%08" PRIx32 " rabbits=%016" PRIx64 " footprints=%016" PRIx64
                " camera=%016" PRIx64 "\n",
                frame, RandomState(), RabbitsHash(world), FootprintsHash(world), CameraHash(world));
}

void PrintDigest(const WorldState& world) {
    for (int32_t j = 0; j < world.rabbitCapacity; ++j) {
        const Rabbit& r = world.rabbits[j];
        std::printf("rabbit %d state=%d clip=%d", j, r.state, r.clipIndex);
        PrintVec3("position", r.position);
        std::printf(" yaw=%08" PRIx32, Bits(r.angles.y));
        PrintVec3("body", r.bodyPoint);
        std::printf(" growth=%08" PRIx32 " skin=%d animTime=%08" PRIx32 "\n", Bits(r.growth), r.skinIndex,
                    Bits(r.animTime));
    }
    std::printf("activeRabbitCount=%d\n", world.activeRabbitCount);
    std::printf("footprints capacity=%d write=%d fade=%d ring=%016" PRIx64 "\n", world.footprintCapacity,
                world.footprintWrite, world.footprintFade, FootprintsHash(world));
    std::printf("camera mode=%d", world.camera.cameraMode);
    PrintVec3("eye", world.camera.eye);
    PrintVec3("lookAt", world.camera.lookAt);
    std::printf("\n");
    std::printf("random=%08" PRIx32 "\n", RandomState());
}

// The settings of the run, whatever the user has stored: the set-up stage that loads them has run, the ones that
// build the world have not.
void FixSettings(int32_t rabbits) {
    g_settings.NumRabbits = rabbits;
    g_settings.NumFootprints = 2000;
    g_settings.RabbitSize = 100;
    g_settings.RabbitScale = 1.0f;
    g_settings.BGType = 3;  // no floor picture: nothing the run depends on is read from disk
}

int Run(long frames, int32_t rabbits, long every) {
    RunSurface surface;
    if (!OpenRunSurface(kSurfaceWidth, kSurfaceHeight, surface)) return 1;
    g_engineInfo.viewportWidth = kViewportWidth;
    g_engineInfo.viewportHeight = kViewportHeight;
    g_engineInfo.moduleInstance = surface.moduleInstance;
    SetResourceModule(surface.moduleInstance);
    g_engineInfo.hostWindow = surface.hostWindow;
    // A screensaver host's context takes the current colour as the lit material; ours does as well.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    // Stage 0 loads the settings and seeds the generator from the host's clock, which here reads the seed.
    RunSetupStage();
    if (RandomState() != g_runSeed) {
        std::fprintf(stderr, "quorvain_worldrun: the module did not seed its generator from this program's clock\n");
        CloseRunSurface(surface);
        return 1;
    }
    FixSettings(rabbits);
    int calls = 1;
    while (!RunSetupStage() && calls < kSetupCallLimit) ++calls;
    if (!g_setupFinished || !g_theWorld) {
        std::fprintf(stderr, "quorvain_worldrun: set-up did not build a world\n");
        EndRun();
        CloseRunSurface(surface);
        return 1;
    }

    const WorldState& world = *g_theWorld;
    for (long frame = 1; frame <= frames; ++frame) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g_frameTime = kFrameSeconds;
        DrawFrame();
        if (every > 0 && frame % every == 0) PrintCheckpoint(frame, world);
    }
    glFinish();
    PrintDigest(world);
    EndRun();
    CloseRunSurface(surface);
    return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: quorvain_worldrun SEED FRAMES RABBITS [EVERY]\n");
        return 2;
    }
    qv::g_runSeed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
    const long frames = std::atol(argv[2]);
    const long rabbits = std::atol(argv[3]);
    const long every = argc > 4 ? std::atol(argv[4]) : 0;
    if (frames < 0 || rabbits < 0 || rabbits > 1000) {
        std::fprintf(stderr, "quorvain_worldrun: FRAMES must be 0 or more and RABBITS 0 .. 1000\n");
        return 2;
    }
    const int status = qv::Run(frames, static_cast<int32_t>(rabbits), every);
    std::fflush(stdout);
    return status;
}
