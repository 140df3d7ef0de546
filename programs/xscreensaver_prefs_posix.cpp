#include "programs/xscreensaver_prefs_posix.h"

#include "platform/bounded_file_posix.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char kPreference[] = "grabDesktopImages";
constexpr size_t kMostPreferenceBytes = 1u << 20;  // a daemon's preferences take a few kilobytes

qv::FileRead ReadPreferenceFile(const std::string& path, std::string* text) {
    return qv::ReadBoundedFile(path, kMostPreferenceBytes, text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

bool SameFolded(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// The daemon reads a boolean as on, true or yes in any case, with blanks after it; off, false, no and every
// other word are false (get_boolean_resource in its utils/resources.c).
GrabPreference FromBoolean(const std::string& value) {
    const std::string word = Trim(value);
    const bool yes = SameFolded(word, "on") || SameFolded(word, "true") || SameFolded(word, "yes");
    return yes ? GrabPreference::kAllowed : GrabPreference::kForbidden;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    if (folder.empty()) {
        const passwd* user = getpwuid(getuid());
        if (user && user->pw_dir) folder = user->pw_dir;
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

GrabPreference ReadGrabPreference(const std::string& text, bool resourceFile) {
    if (resourceFile) return ReadGrabResources(text, std::string());
    GrabPreference answer = GrabPreference::kUnset;
    size_t at = 0;
    while (at < text.size()) {
        // One logical line: physical lines ending in a backslash go on with the next.
        std::string line;
        for (;;) {
            const size_t end = text.find('\n', at);
            const size_t stop = end == std::string::npos ? text.size() : end;
            line.append(text, at, stop - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.back() != '\\' || at >= text.size()) break;
            line.pop_back();
        }
        const std::string entry = Trim(line);
        if (entry.empty() || entry[0] == '#' || entry[0] == '!' || entry[0] == ';') continue;
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        // The daemon's file takes the name as written up to the colon.
        if (!SameFolded(entry.substr(0, colon), kPreference)) continue;
        answer = FromBoolean(entry.substr(colon + 1));
    }
    return answer;
}

GrabPreference ReadGrabResources(const std::string& appDefaults, const std::string& userResources) {
    XrmInitialize();
    // Xlib's own resource manager, so that bindings, specificity and the file syntax are the daemon's: it asks
    // for its program name and class (get_string_resource in utils/resources.c), and the user's resources are
    // merged over the app-defaults as the toolkit does when it starts. A text stops at its first zero byte.
    XrmDatabase database = XrmGetStringDatabase(appDefaults.c_str());
    XrmDatabase user = XrmGetStringDatabase(userResources.c_str());
    if (user) XrmMergeDatabases(user, &database);  // takes `user` in
    GrabPreference answer = GrabPreference::kUnset;
    char* type = nullptr;
    XrmValue value{};
    if (database && XrmGetResource(database, "xscreensaver.grabDesktopImages", "XScreenSaver.Boolean", &type, &value) &&
        value.addr) {
        answer = FromBoolean(std::string(value.addr, strnlen(value.addr, value.size)));
    }
    if (database) XrmDestroyDatabase(database);
    return answer;
}

// The order is the daemon's, as its manual (xscreensaver(1), "Options in ~/.xscreensaver override any settings in
// the resource database or app-defaults file") and its driver/prefs.c (the file's entries are put into the
// resource database over what xrdb and the app-defaults gave) have it.
bool DesktopGrabAllowed(const GrabPreferenceSources& sources) {
    const std::string home = HomeFolder();
    if (!home.empty()) {
        std::string text;
        switch (ReadPreferenceFile(home + ".xscreensaver", &text)) {
            case qv::FileRead::kUnreadable:
                return false;
            case qv::FileRead::kRead: {
                const GrabPreference said = ReadGrabPreference(text, false);
                if (said != GrabPreference::kUnset) return said == GrabPreference::kAllowed;
                break;
            }
            case qv::FileRead::kMissing:
                break;
        }
    }
    std::string user;
    if (sources.serverResources) {
        user = sources.serverResources;
    } else if (!home.empty() && ReadPreferenceFile(home + ".Xdefaults", &user) != qv::FileRead::kRead) {
        user.clear();
    }
    std::string defaults;
    if (ReadPreferenceFile(sources.appDefaults, &defaults) != qv::FileRead::kRead) defaults.clear();
    return ReadGrabResources(defaults, user) == GrabPreference::kAllowed;
}
