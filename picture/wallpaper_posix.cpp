// The wallpaper of the desktop we run on: each desktop asked in turn, in the order the session suggests, by the
// reader for where that desktop keeps it (wallpaper_tool_posix.cpp, wallpaper_files_posix.cpp).
#include "picture/wallpaper_posix.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "picture/display_posix.h"
#include "platform/borrow_posix.h"
#include "settings/settings.h"

namespace qv {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsPictureFile(const std::string& path) {
    struct stat info {};
    return path.size() < static_cast<size_t>(kPathCapacity) && HasPictureName(path) &&
           stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int DesktopOrder(const char* names, Desktop order[kDesktopCount]) {
    static const struct {
        const char* name;
        Desktop desktop;
    } kNames[] = {{"GNOME", Desktop::kGnome}, {"MATE", Desktop::kMate},   {"X-Cinnamon", Desktop::kCinnamon},
                  {"Cinnamon", Desktop::kCinnamon}, {"XFCE", Desktop::kXfce}, {"KDE", Desktop::kPlasma},
                  {"sway", Desktop::kSway},   {"weston", Desktop::kWeston}};
    bool taken[kDesktopCount] = {};
    int n = 0;
    const std::string list = names ? names : "";
    size_t at = 0;
    while (at <= list.size() && n < kDesktopCount) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(at, end - at);
        for (const auto& k : kNames) {
            const int d = static_cast<int>(k.desktop);
            if (strcasecmp(name.c_str(), k.name) == 0 && !taken[d]) {
                taken[d] = true;
                order[n++] = k.desktop;
            }
        }
        at = end + 1;
    }
    for (int d = 0; d <= static_cast<int>(Desktop::kPlasma); ++d) {
        if (!taken[d]) order[n++] = static_cast<Desktop>(d);
    }
    return n;
}

bool FindDesktopWallpaper(std::string* path) {
    // The compositor we run under says so in its own variables, which its programs inherit even where no
    // session manager set XDG_CURRENT_DESKTOP: sway's socket, and the configuration file weston read.
    std::string names = Variable("XDG_CURRENT_DESKTOP");
    if (!Variable("SWAYSOCK").empty()) names += ":sway";
    if (!Variable("WESTON_CONFIG_FILE").empty()) names += ":weston";
    Desktop order[kDesktopCount];
    const int count = DesktopOrder(names.c_str(), order);
    int width = 0, height = 0;
    // A host that speaks for the screen names its size, and may name its output; the first monitor's settings
    // are taken for the rest.
    MonitorPlace place;
    if (HostScreenSize(&width, &height)) {
        place.xfceNames = {"monitor0"};
        place.outputName = HostOutputName();
    } else {
        place = CurrentMonitor(&width, &height);
    }
    const std::string config = ConfigFolder();
    const long long deadline = SettingsToolDeadline();
    for (int i = 0; i < count; ++i) {
        const Desktop desktop = order[i];
        std::string found;
        std::string text;
        switch (desktop) {
            case Desktop::kGnome:
                if (!GnomeWallpaper(deadline, &found)) continue;
                break;
            case Desktop::kMate:
                if (!SettingsToolPath("org.mate.background", "picture-filename", deadline, &found)) continue;
                break;
            case Desktop::kCinnamon:
                if (!SettingsToolPath("org.cinnamon.desktop.background", "picture-uri", deadline, &found)) continue;
                break;
            case Desktop::kXfce:
                if (config.empty() ||
                    !ReadSettingsFile(config + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml", &text) ||
                    !XfceWallpaper(text, place, &found))
                    continue;
                break;
            case Desktop::kPlasma:
                if (config.empty() || !ReadSettingsFile(config + "/plasma-org.kde.plasma.desktop-appletsrc", &text) ||
                    !PlasmaWallpaper(text, place.plasmaScreen, width, height, &found))
                    continue;
                break;
            case Desktop::kSway: {
                const std::string file = SwayConfigPath();
                if (file.empty() || !SwayWallpaper(file, place.outputName, &found)) continue;
                break;
            }
            case Desktop::kWeston: {
                const std::string file = WestonConfigPath();
                if (file.empty() || !ReadSettingsFile(file, &text) || !WestonWallpaper(text, &found)) continue;
                break;
            }
        }
        // A setting that names anything but a picture file we can show counts as none: the next desktop's, or
        // the picture folder, is better than an empty floor.
        if (IsPictureFile(found)) {
            *path = found;
            return true;
        }
    }
    return false;
}

}  // namespace qv
