#pragma once
#include <string>

// Whether the user lets screensavers show the desktop: XScreenSaver's grabDesktopImages preference. A lock screen
// that shows the desktop shows whatever was open on it, so the daemon's saved screenshot is used only when the
// user's own preferences (~/.xscreensaver), or else the system's defaults for the daemon, say yes.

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

// ~/.xscreensaver ($HOME, else the password database's home, as the daemon finds it), else the system's
// /etc/X11/app-defaults/XScreenSaver, else not allowed. A preferences file that is there but cannot be read (not a
// regular file, unreadable, implausibly large) forbids: the user's choice is unknown.
bool DesktopGrabAllowed();
