/*
 * Decides whether the desktop may be the floor, from the option first, then from the configuration
 * file, with the environment only locating that file.
 */
#include "programs/wayland/desktop_floor_posix.h"

#include <cstdlib>
#include <string>

#include "platform/bounded_file_posix.h"
#include "programs/linux/xscreensaver_prefs_posix.h"

bool WaylandDesktopFloorAllowed(const HostOptions& o) {
    if (o.desktopFloor.given) return o.desktopFloor.value != 0;
    std::string folder;
    // Only absolute paths count: with XDG_CONFIG_HOME=conf and HOME=/home/u, the file is
    // /home/u/.config/quorvain/wayland.conf.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.config";
    } else {
        return true;
    }
    std::string text;
    const std::string path = folder + "/quorvain/wayland.conf";
    switch (qv::ReadBoundedFile(path, 65536, &text)) {
        case qv::FileRead::kMissing:
            return true;
        case qv::FileRead::kRead:
            // Every preference but kForbidden allows it.
            return ReadGrabPreference(text) != GrabPreference::kForbidden;
        case qv::FileRead::kUnreadable:
            break;
    }
    return false;  // there but unreadable: the user's choice is unknown
}
