#pragma once
#include <string>

// Whether the user lets screensavers show the desktop: XScreenSaver's grabDesktopImages preference, as the daemon's
// own file writes it. A lock screen that shows the desktop shows whatever was open on it, so the daemon's saved
// screenshot is used only when the user's own preferences (~/.xscreensaver), or else the X resource database
// (programs/x11/xresources_x11.h) over the system's defaults for the daemon, say yes. The same lines serve the
// Wayland saver's own preferences file.

// What one preferences text says about grabDesktopImages.
enum class GrabPreference {
    kUnset,      // the text does not name it
    kAllowed,    // its last entry says on, true or yes
    kForbidden,  // its last entry says anything else, as the daemon reads every other value as false
};

// The daemon's own file: `name: value` lines, names in any case. A line ending in a backslash goes on on the next
// one, and lines opening with #, ! or ; are comments.
GrabPreference ReadGrabPreference(const std::string& text);

// A value as the daemon reads a boolean: on, true or yes in any case, with blanks around it, allow; every other
// word forbids.
GrabPreference GrabPreferenceOfValue(const std::string& value);

// The folder the daemon keeps the user's preferences in, with a slash at its end: $HOME, else the password
// database's home; empty when there is neither.
std::string PreferencesHome();

// What the user's ~/.xscreensaver in `home` says: unset when it is missing or does not name the preference, and
// forbidden when it is there but cannot be read (not a regular file, unreadable, implausibly large), as the user's
// choice is then unknown.
GrabPreference UsersGrabPreference(const std::string& home);

// A preferences or resource file read whole: false when it is missing or cannot be read (as above).
bool ReadPreferenceFile(const std::string& path, std::string* text);
