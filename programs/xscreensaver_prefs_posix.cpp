#include "programs/xscreensaver_prefs_posix.h"

#include "platform/bounded_file_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char kPreference[] = "grabDesktopImages";
const char kSystemDefaults[] = "/etc/X11/app-defaults/XScreenSaver";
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

// A resource name that reaches the daemon's grabDesktopImages: the bare name behind a loose binding, or behind
// the daemon's own name or class. Resource names are compared exactly.
bool NamesPreferenceAsResource(const std::string& name) {
    static const char* const kPrefixes[] = {"*", "XScreenSaver.", "XScreenSaver*", "xscreensaver.", "xscreensaver*"};
    for (const char* prefix : kPrefixes) {
        if (name == std::string(prefix) + kPreference) return true;
    }
    return false;
}

}  // namespace

GrabPreference ReadGrabPreference(const std::string& text, bool resourceFile) {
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
        // The daemon's file takes the name as written up to the colon; a resource file allows blanks before it.
        const std::string name = resourceFile ? Trim(entry.substr(0, colon)) : entry.substr(0, colon);
        if (resourceFile ? !NamesPreferenceAsResource(name) : !SameFolded(name, kPreference)) continue;
        const std::string value = Trim(entry.substr(colon + 1));
        const bool yes = SameFolded(value, "on") || SameFolded(value, "true") || SameFolded(value, "yes");
        answer = yes ? GrabPreference::kAllowed : GrabPreference::kForbidden;
    }
    return answer;
}

bool DesktopGrabAllowed() {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    if (folder.empty()) {
        const passwd* user = getpwuid(getuid());
        if (user && user->pw_dir) folder = user->pw_dir;
    }
    if (!folder.empty()) {
        std::string text;
        switch (ReadPreferenceFile(folder + (folder.back() == '/' ? "" : "/") + ".xscreensaver", &text)) {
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
    std::string defaults;
    return ReadPreferenceFile(kSystemDefaults, &defaults) == qv::FileRead::kRead &&
           ReadGrabPreference(defaults, true) == GrabPreference::kAllowed;
}
