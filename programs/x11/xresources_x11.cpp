#include "programs/x11/xresources_x11.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstring>

GrabPreference ReadGrabResources(const std::string& appDefaults, const std::string& userResources) {
    XrmInitialize();
    // Xlib's own resource manager, so that bindings, specificity and the file syntax are the daemon's: it asks
    // for its program name and class (get_string_resource in utils/resources.c), and the user's resources are
    // merged over the app-defaults as the toolkit does when it starts.
    XrmDatabase database = XrmGetStringDatabase(appDefaults.c_str());
    XrmDatabase user = XrmGetStringDatabase(userResources.c_str());
    if (user) XrmMergeDatabases(user, &database);  // takes `user` in
    GrabPreference answer = GrabPreference::kUnset;
    char* type = nullptr;
    XrmValue value{};
    if (database && XrmGetResource(database, "xscreensaver.grabDesktopImages", "XScreenSaver.Boolean", &type, &value) &&
        value.addr) {
        answer = GrabPreferenceOfValue(std::string(value.addr, strnlen(value.addr, value.size)));
    }
    if (database) XrmDestroyDatabase(database);
    return answer;
}

// The order is the daemon's, as its manual (xscreensaver(1), "Options in ~/.xscreensaver override any settings in
// the resource database or app-defaults file") and its driver/prefs.c (the file's entries are put into the
// resource database over what xrdb and the app-defaults gave) have it.
bool DesktopGrabAllowed(const GrabPreferenceSources& sources) {
    const std::string home = PreferencesHome();
    if (!home.empty()) {
        const GrabPreference said = UsersGrabPreference(home);
        if (said != GrabPreference::kUnset) return said == GrabPreference::kAllowed;
    }
    std::string user;
    if (sources.serverResources) {
        user = sources.serverResources;
    } else if (!home.empty() && !ReadPreferenceFile(home + ".Xdefaults", &user)) {
        user.clear();
    }
    std::string defaults;
    if (!ReadPreferenceFile(sources.appDefaults, &defaults)) defaults.clear();
    return ReadGrabResources(defaults, user) == GrabPreference::kAllowed;
}
