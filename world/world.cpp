// world/: the scene the module draws: the rabbits and their behaviour, footprints, sparkles and the camera.
#include <cmath>
#include <new>

#include "math/random.h"
#include "model/ms3d.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "world/population.h"
#include "world/behaviour.h"
#include "world/world.h"

namespace qv {

const AnimationClip kClips[kClipCount] = {
    {2, 18, true, true, -1},       // short hop
    {24, 40, true, true, -1},      // long hop
    {50, 58, true, true, -1},      // idle
    {60, 64, false, true, 4},      // idle, first of a chain
    {64, 72, true, false, 5},      // idle, chain
    {72, 76, false, false, -1},    // idle, end of chain
    {80, 85, false, true, 7},      // idle, first of a chain
    {85, 109, true, false, 8},     // idle, chain
    {109, 114, false, false, -1},  // idle, end of chain
    {115, 125, true, true, -1},    // idle
    {130, 145, true, true, -1},    // idle
    {150, 180, false, true, -1},   // idle
    {184, 192, true, true, -1},    // idle
};

const int32_t kIdleClips[kIdleClipCount] = {2, 3, 6, 9, 10, 11, 12};

// Right front paw, left front paw, right hind toe, left hind toe of the embedded model.
const int32_t kPawJoints[4] = {12, 16, 25, 26};

namespace {

constexpr float kCullRadius = 2.75f;  // rabbit culling sphere, times rabbitScale

int32_t ClampCount(int32_t value, int32_t most) {
    if (value < 0) return 0;
    return value > most ? most : value;
}

bool SkinTakenBefore(const Rabbit* rabbits, int32_t count, int32_t skin) {
    for (int32_t k = 0; k < count; ++k) {
        if (rabbits[k].skinIndex == skin) return true;
    }
    return false;
}

// Reads the embedded model and builds it, the template wearing a skin drawn at random. The model file is needed
// only here and is released on every path.
bool BuildEmbeddedModel(RabbitModel& model, float rabbitScale, const uint32_t* skinTextures) {
    Ms3dFile file;
    bool built = false;
    if (file.LoadFromResource(kModelResourceId)) {
        built = BuildRabbitModel(model, file, rabbitScale, skinTextures[Random() % kSkinCount]);
    }
    file.Release();
    return built;
}

}  // namespace

PopulationSizes SizePopulation(const Settings& settings) {
    PopulationSizes sizes;
    const int32_t rabbits = ClampCount(settings.NumRabbits, kMaxRabbitSlots);
    const int32_t keptPrints = ClampCount(settings.NumFootprints, kMostFootprintsKept);
    sizes.rabbitCapacity = rabbits;
    sizes.rabbitScale = settings.RabbitScale > 0.0f && std::isfinite(settings.RabbitScale) ? settings.RabbitScale
                                                                                           : kSmallestRabbitScale;
    sizes.footprintCapacity = keptPrints + 5 * rabbits;
    // With no footprints kept at full strength the fade slot would start one past the ring's end. It starts on
    // the ring's last slot instead, just behind the write slot: every print then begins to fade at the very next
    // stamp, the nearest the ring comes to keeping none. (On the write slot itself a print would be aged and then
    // overwritten at once, so prints would never fade at all.)
    if (sizes.footprintCapacity <= 0) {
        sizes.footprintFade = 0;
    } else if (5 * rabbits >= sizes.footprintCapacity) {
        sizes.footprintFade = sizes.footprintCapacity - 1;
    } else {
        sizes.footprintFade = 5 * rabbits;
    }
    const int32_t waiting = 2 - static_cast<int32_t>(std::trunc(rabbits * static_cast<double>(-0.1f)));
    sizes.activeRabbitCount = waiting < rabbits ? waiting : rabbits;
    return sizes;
}

bool WorldState::Populate(const Settings& settings) {
    const PopulationSizes sizes = SizePopulation(settings);
    rabbitCapacity = sizes.rabbitCapacity;
    rabbitScale = sizes.rabbitScale;
    footprintCapacity = sizes.footprintCapacity;
    footprintWrite = 0;
    footprintFade = sizes.footprintFade;
    activeRabbitCount = sizes.activeRabbitCount;

    footprints = new (std::nothrow) Footprint[footprintCapacity];  // every slot free: corners at 0, life -1
    if (!footprints) return false;

    models = new (std::nothrow) RabbitModel[1];
    if (!models) return false;
    modelCount = 1;
    if (!BuildEmbeddedModel(models[0], rabbitScale, skinTextures)) return false;
    const Rabbit& source = *models[0].templateRabbit;

    rabbits = new (std::nothrow) Rabbit[rabbitCapacity];  // constructed, so every slot starts dormant
    if (!rabbits) return false;
    for (int32_t j = 0; j < rabbitCapacity; ++j) {
        Rabbit& rabbit = rabbits[j];
        if (!rabbit.InitFromTemplate(source)) return false;
        if (rabbitCapacity >= kSkinCount) {
            rabbit.skinIndex = j % kSkinCount;
        } else {
            // A small population wears different skins; with fewer than 15 rabbits a free one always exists.
            do {
                rabbit.skinIndex = Random() % kSkinCount;
            } while (SkinTakenBefore(rabbits, j, rabbit.skinIndex));
        }
        WearSkin(rabbit, skinTextures);
    }

    // The first rabbits wait off stage and each walks on at a random frame of its own.
    for (int32_t k = 0; k < activeRabbitCount; ++k) {
        Appear(rabbits[k], *this);
        rabbits[k].state = kRabbitWaiting;
    }

    particles = new (std::nothrow) Particle[kParticleCount];
    if (!particles) return false;
    for (int i = 0; i < kParticleCount; ++i) particles[i].Construct();
    return true;
}

void WorldState::SetView(const float projection[16], const float modelview[16]) {
    viewVolume.Extract(projection, modelview);
    if (!groundExtentsReady) {
        const GroundExtents extents = ComputeGroundExtents(projection);
        // A degenerate projection (a window of no width) has no ground to speak of; a ground of size 0 keeps
        // every later position a number.
        groundHalfWidth = std::isfinite(extents.halfWidth) ? extents.halfWidth : 0.0f;
        groundHalfDepth = std::isfinite(extents.halfDepth) ? extents.halfDepth : 0.0f;
        groundExtentsReady = true;
    }
}

void WorldState::Update(double frameTime) {
    if (!rabbits) return;
    for (int32_t j = 0; j < rabbitCapacity; ++j) {
        Rabbit& rabbit = rabbits[j];
        if (rabbit.state >= kRabbitAppeared) {
            UpdateRabbit(rabbit, frameTime, *this);
        } else if (rabbit.state == kRabbitWaiting) {
            if (Random() % 4 == 0) Appear(rabbit, *this);
        }
    }
}

float WorldState::CullRadius() const { return ToFloat(static_cast<double>(rabbitScale) * kCullRadius); }

void WorldState::Release() {
    if (rabbits) {
        for (int32_t j = 0; j < rabbitCapacity; ++j) rabbits[j].Destroy();
        delete[] rabbits;
        rabbits = nullptr;
    }
    rabbitCapacity = 0;
    activeRabbitCount = 0;
    if (models) {
        for (int32_t m = 0; m < modelCount; ++m) models[m].Release();
        delete[] models;
        models = nullptr;
    }
    modelCount = 0;
    delete[] footprints;
    footprints = nullptr;
    footprintCapacity = 0;
    footprintWrite = 0;
    footprintFade = 0;
    delete[] particles;
    particles = nullptr;
}

}  // namespace qv
