#pragma once
#include <string>

#include "programs/linux/xscreensaver_prefs_posix.h"

// XScreenSaver's grabDesktopImages preference where X keeps it: the X resource database, the user's resources
// over the system's defaults for the daemon, beneath the user's own ~/.xscreensaver.

// What the X resource database says: the user's resources (what xrdb loaded into the server) merged over the
// app-defaults file's (`*grabDesktopImages: value`, `XScreenSaver.grabDesktopImages: value`), the more specific
// entry winning as X resources do (XScreenSaver.grabDesktopImages over *grabDesktopImages, whichever text it is
// in). A text stops at its first zero byte.
GrabPreference ReadGrabResources(const std::string& appDefaults, const std::string& userResources);

constexpr char kXScreenSaverAppDefaults[] = "/etc/X11/app-defaults/XScreenSaver";

// Where the preference is read besides ~/.xscreensaver.
struct GrabPreferenceSources {
    // The X server's resources (its RESOURCE_MANAGER text, as xrdb set it); null when the server has none, and
    // then ~/.Xdefaults stands in, as for every X client.
    const char* serverResources = nullptr;
    std::string appDefaults = kXScreenSaverAppDefaults;
};

// ~/.xscreensaver (PreferencesHome()), else the resource database, else not allowed. A preferences file that is
// there but cannot be read forbids: the user's choice is unknown.
bool DesktopGrabAllowed(const GrabPreferenceSources& sources);
