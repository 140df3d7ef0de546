#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "math/random.h"
#include "picture/background.h"
#include "picture/last_floor.h"
#include "settings/settings.h"

namespace qv {
namespace {

// Where distributions keep the wallpapers they ship, mostly one folder per theme or picture.
constexpr const char* kDistributionPlaces[] = {"/usr/share/backgrounds/", "/usr/share/wallpapers/",
                                               "/usr/share/images/desktop-base/"};
constexpr char kPlacesVariable[] = "QUORVAIN_PICTURE_PLACES";
constexpr char kOwnPicture[] = "meadow.jpg";  // installed beside the module, and put there by the build

// Our meadow, beside whatever file holds this code: the module, or a program it is linked into.
bool OwnPicturePath(char* path) {
    Dl_info self = {};
    if (dladdr(reinterpret_cast<void*>(&LoadLastFloor), &self) == 0 || self.dli_fname == nullptr) return false;
    const char* slash = std::strrchr(self.dli_fname, '/');
    const size_t folder = slash ? static_cast<size_t>(slash - self.dli_fname) + 1 : 0;
    if (folder + sizeof kOwnPicture > static_cast<size_t>(kPathCapacity)) return false;
    std::memcpy(path, self.dli_fname, folder);
    std::memcpy(path + folder, kOwnPicture, sizeof kOwnPicture);
    return true;
}

// Tries each place of a ':'-separated list in turn; a place too long to be a path is passed over.
bool LoadFromPlaceList(const char* places, uint32_t* slot) {
    while (*places != '\0') {
        const char* end = std::strchr(places, ':');
        const size_t length = end ? static_cast<size_t>(end - places) : std::strlen(places);
        if (length > 0 && length < static_cast<size_t>(kPathCapacity)) {
            char place[kPathCapacity];
            std::memcpy(place, places, length);
            place[length] = '\0';
            if (LoadBackgroundPicture(place, slot)) return true;
        }
        if (!end) break;
        places = end + 1;
    }
    return false;
}

}  // namespace

bool LoadLastFloor(uint32_t* slot) {
    if (!slot) return false;
    // The pick among the distribution's pictures draws from the generator, which Windows, having no such step,
    // never does here: the draw is given back, so the same seed still makes the same world on both.
    const uint32_t generator = RandomState();
    bool loaded = false;
    if (const char* places = std::getenv(kPlacesVariable)) {
        loaded = LoadFromPlaceList(places, slot);
    } else {
        for (const char* place : kDistributionPlaces) {
            if ((loaded = LoadBackgroundPicture(place, slot))) break;
        }
    }
    SeedRandom(generator);
    if (loaded) return true;
    char own[kPathCapacity];
    return OwnPicturePath(own) && LoadBackgroundPicture(own, slot);
}

}  // namespace qv
