#include "programs/linux/xscreensaver_prefs_posix.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/bounded_file_posix.h"

namespace {

const char kPreference[] = "grabDesktopImages";
constexpr size_t kMostPreferenceBytes = 1u << 20;  // a daemon's preferences take a few kilobytes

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

}  // namespace

// The daemon reads a boolean as on, true or yes in any case, with blanks after it; off, false, no and every
// other word are false (get_boolean_resource in its utils/resources.c).
GrabPreference GrabPreferenceOfValue(const std::string& value) {
    const std::string word = Trim(value);
    const bool yes = SameFolded(word, "on") || SameFolded(word, "true") || SameFolded(word, "yes");
    return yes ? GrabPreference::kAllowed : GrabPreference::kForbidden;
}

GrabPreference ReadGrabPreference(const std::string& text) {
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
        answer = GrabPreferenceOfValue(entry.substr(colon + 1));
    }
    return answer;
}

std::string PreferencesHome() {
    const char* home = std::getenv("HOME");
    std::string folder = home && *home ? home : "";
    if (folder.empty()) {
        const passwd* user = getpwuid(getuid());
        if (user && user->pw_dir) folder = user->pw_dir;
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

GrabPreference UsersGrabPreference(const std::string& home) {
    std::string text;
    switch (qv::ReadBoundedFile(home + ".xscreensaver", kMostPreferenceBytes, &text)) {
        case qv::FileRead::kUnreadable:
            return GrabPreference::kForbidden;
        case qv::FileRead::kRead:
            return ReadGrabPreference(text);
        case qv::FileRead::kMissing:
            break;
    }
    return GrabPreference::kUnset;
}

bool ReadPreferenceFile(const std::string& path, std::string* text) {
    return qv::ReadBoundedFile(path, kMostPreferenceBytes, text) == qv::FileRead::kRead;
}
