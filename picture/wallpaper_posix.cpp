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

bool IsPictureFile(const std::string& path) {
    struct stat info {};
    return path.size() < static_cast<size_t>(kPathCapacity) && HasPictureName(path) &&
           stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void DesktopOrder(const char* currentDesktop, Desktop order[kDesktopCount]) {
    static const struct {
        const char* name;
        Desktop desktop;
    } kNames[] = {{"GNOME", Desktop::kGnome},       {"MATE", Desktop::kMate}, {"X-Cinnamon", Desktop::kCinnamon},
                  {"Cinnamon", Desktop::kCinnamon}, {"XFCE", Desktop::kXfce}, {"KDE", Desktop::kPlasma}};
    bool taken[kDesktopCount] = {};
    int n = 0;
    const std::string list = currentDesktop ? currentDesktop : "";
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
    for (int d = 0; d < kDesktopCount; ++d) {
        if (!taken[d]) order[n++] = static_cast<Desktop>(d);
    }
}

bool FindDesktopWallpaper(std::string* path) {
    Desktop order[kDesktopCount];
    DesktopOrder(std::getenv("XDG_CURRENT_DESKTOP"), order);
    int width = 0, height = 0;
    // A host that speaks for the screen names its size; the first monitor's settings are taken then.
    MonitorPlace place;
    if (HostScreenSize(&width, &height)) {
        place.xfceNames = {"monitor0"};
    } else {
        place = CurrentMonitor(&width, &height);
    }
    const std::string config = ConfigFolder();
    const long long deadline = SettingsToolDeadline();
    for (const Desktop desktop : order) {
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
