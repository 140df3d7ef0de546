#pragma once
#include <cstdint>

// How large the world is made from the settings. The settings come from the registry, where any number can be
// stored, so every size is brought into a range the scene can run with before anything is allocated.

namespace qv {

struct Settings;

constexpr int32_t kMaxRabbitSlots = 1000;     // rabbit slots at most; the dialog offers 10 .. 50
// Full-strength footprints kept at most, whatever is stored. Ten times what the dialog offers
// (kMaxNumFootprints), so a hand-edited larger value still takes effect, while the ring (52 bytes a footprint,
// about 5 MB here) and the time to fade it stay bounded against any number in the registry.
constexpr int32_t kMostFootprintsKept = 100000;
constexpr float kSmallestRabbitScale = 0.01f;  // stands in for a size of 0 % or less (the dialog offers 50 .. 150 %)

struct PopulationSizes {
    int32_t rabbitCapacity = 0;     // rabbit slots: NumRabbits, 0 .. kMaxRabbitSlots
    int32_t activeRabbitCount = 0;  // rabbits waiting at the start: 2 + NumRabbits / 10, at most the slots
    int32_t footprintCapacity = 0;  // ring slots: NumFootprints + 5 per rabbit slot
    int32_t footprintFade = 0;      // starting fade slot: 5 per rabbit slot, always inside the ring (0 when empty)
    float rabbitScale = 1.0f;       // RabbitScale, or kSmallestRabbitScale when that is not a positive number
};

PopulationSizes SizePopulation(const Settings& settings);

}  // namespace qv
