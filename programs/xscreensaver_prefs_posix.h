#pragma once
#include <string>

// Whether the user lets screensavers show the desktop: XScreenSaver's grabDesktopImages preference. A lock screen
// that shows the desktop shows whatever was open on it, so the daemon's saved screenshot is used only when the
// user's own preferences (~/.xscreensaver), or else the X resource database (xrdb) over the system's defaults for
// the daemon, say yes.

// What one preferences text says about grabDesktopImages.
enum class GrabPreference {
    kUnset,      // the text does not name it
    kAllowed,    // its last entry says on, true or yes
    kForbidden,  // its last entry says anything else, as the daemon reads every other value as false
};

// The daemon's own file (`name: value` lines, names in any case) or, with `resourceFile`, an X resource file such
// as the app-defaults (`*grabDesktopImages: value`, `XScreenSaver.grabDesktopImages: value`). In both a line
// ending in a backslash goes on on the next one, and lines opening with #, ! or ; are comments.
GrabPreference ReadGrabPreference(const std::string& text, bool resourceFile);

// What the X resource database says: the user's resources (what xrdb loaded into the server) merged over the
// app-defaults file's, the more specific entry winning as X resources do (XScreenSaver.grabDesktopImages over
// *grabDesktopImages, whichever file it is in).
GrabPreference ReadGrabResources(const std::string& appDefaults, const std::string& userResources);

constexpr char kXScreenSaverAppDefaults[] = "/etc/X11/app-defaults/XScreenSaver";

// Where the preference is read besides ~/.xscreensaver.
struct GrabPreferenceSources {
    // The X server's resources (its RESOURCE_MANAGER text, as xrdb set it); null when the server has none, and
    // then ~/.Xdefaults stands in, as for every X client.
    const char* serverResources = nullptr;
    std::string appDefaults = kXScreenSaverAppDefaults;
};

// ~/.xscreensaver ($HOME, else the password database's home, as the daemon finds it), else the resource database,
// else not allowed. A preferences file that is there but cannot be read (not a regular file, unreadable,
// implausibly large) forbids: the user's choice is unknown.
bool DesktopGrabAllowed(const GrabPreferenceSources& sources);
