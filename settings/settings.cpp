// settings/: the settings record and its ranges, where the settings are stored (the registry on Windows, our
// hive file on Linux), the settings dialog, and the search of the picture folder.
#include "settings/settings.h"

#include <cstring>

#include "settings/folder.h"
#include "settings/registry.h"

namespace qv {

Settings g_settings;
const char kRegistryName[] = "Quorvain";

namespace {

constexpr uint32_t kDefaultNumRabbits = 30;
constexpr uint32_t kDefaultNumFootprints = 2000;
constexpr uint32_t kDefaultRabbitSize = 100;
constexpr uint32_t kDefaultBGType = BGTypeGrabScreen;

// Gives the folder its closing separator. A text that has no room left for one cannot name a folder we can
// search, so the usual wallpaper folder stands in for it.
void EndWithSeparator(char* path) {
    size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == kFolderSeparator) return;
    if (length + 1 >= static_cast<size_t>(kPathCapacity)) {
        std::strcpy(path, kDefaultBGPath);
        return;
    }
    path[length] = kFolderSeparator;
    path[length + 1] = '\0';
}

// A random background needs a folder that holds at least one picture (of its own or in its subfolders) and that
// could be made the current folder; failing either, the wallpaper stands in. The process's current folder stays
// where it is: pictures are named by the whole path.
void CheckPictureFolder(Settings& settings) {
    bool hasPictures = false;
    for (int k = 0; k < kPicturePatternCount; ++k) {
        if (CountFolderMatches(settings.BGPath, kPicturePatterns[k]) >= 1) {
            hasPictures = true;
            break;
        }
    }
    if (!hasPictures && CountPicturesBelow(settings.BGPath) < 1) settings.BGType = BGTypeWallpaper;

    if (CanEnterFolder(settings.BGPath)) return;
    // A current folder too long to name keeps the stored path rather than leaving it undefined.
    char current[kPathCapacity];
    if (GetCurrentFolder(current)) std::memcpy(settings.BGPath, current, sizeof(current));
    settings.BGType = BGTypeWallpaper;
}

}  // namespace

void LoadSettings() {
    Settings& s = g_settings;
    // A missing key needs no handling of its own: every read below then falls back to its default.
    OpenSettingsKey(kRegistryName);
    s.NumRabbits = static_cast<int32_t>(ReadSettingDword("NumRabbits", kDefaultNumRabbits));
    s.NumFootprints = static_cast<int32_t>(ReadSettingDword("NumFootprints", kDefaultNumFootprints));
    s.RabbitSize = static_cast<int32_t>(ReadSettingDword("RabbitSize", kDefaultRabbitSize));
    s.RabbitScale = static_cast<float>(static_cast<double>(s.RabbitSize) * 0.01);
    s.BGType = static_cast<int32_t>(ReadSettingDword("BGType", kDefaultBGType));
    char path[kPathCapacity];
    ReadSettingString("BGPath", kDefaultBGPath, path);
    std::memcpy(s.BGPath, path, sizeof(path));
    EndWithSeparator(s.BGPath);
    if (s.BGType == BGTypeRandomImage) CheckPictureFolder(s);
    CloseSettingsKey();
}

void SaveSettings() {
    const Settings& s = g_settings;
    if (!CreateSettingsKey(kRegistryName)) return;
    WriteSettingDword("RabbitSize", static_cast<uint32_t>(s.RabbitSize));
    WriteSettingDword("NumRabbits", static_cast<uint32_t>(s.NumRabbits));
    WriteSettingDword("NumFootprints", static_cast<uint32_t>(s.NumFootprints));
    WriteSettingDword("BGType", static_cast<uint32_t>(s.BGType));
    WriteSettingString("BGPath", s.BGPath);
    CloseSettingsKey();
}

}  // namespace qv
