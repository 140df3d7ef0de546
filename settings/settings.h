#pragma once
#include <cstdint>

namespace qv {

enum BackgroundType : int32_t {
    BGTypeGrabScreen = 0,   // a grab of the current screen
    BGTypeWallpaper = 1,    // the wallpaper named in the user's desktop settings
    BGTypeRandomImage = 2,  // a random picture from BGPath
};

constexpr int kPathCapacity = 260;  // path buffers: 259 characters and the terminator

// The ranges the settings are chosen from: the dialog's scroll bars and the Linux host's switches keep to them.
// A stored value may still be any number (the registry holds whatever was written); the world brings it into a
// range it can run with (world/population.h).
constexpr int32_t kMinNumRabbits = 10, kMaxNumRabbits = 50;
constexpr int32_t kMinRabbitSize = 50, kMaxRabbitSize = 150;  // percent
constexpr int32_t kMinNumFootprints = 0, kMaxNumFootprints = 10000;

// The module's five persisted settings (and the derived scale). Loading keeps any stored number as it is; the
// ranges above are the dialog's, and BGType's is 0..2.
struct Settings {
    int32_t NumFootprints = 0;       // newest footprints kept at full strength
    int32_t NumRabbits = 0;          // rabbit slots
    int32_t RabbitSize = 0;          // percent
    float RabbitScale = 0.0f;        // RabbitSize * 0.01, set only by LoadSettings
    int32_t BGType = 0;              // a BackgroundType, or whatever number was stored
    char BGPath[kPathCapacity] = {};  // folder for random pictures; ends in the folder separator after a load
};

extern Settings g_settings;

extern const char kRegistryName[];   // "Quorvain"
extern const char kDefaultBGPath[];  // the platform's usual wallpaper folder, ending in its separator

void LoadSettings();
void SaveSettings();

}  // namespace qv
