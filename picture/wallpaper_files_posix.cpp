// The wallpaper as the desktops that keep it in settings files tell it: Xfce (xfconf's XML channel file), KDE
// Plasma (its INI-style applets file, and the wallpaper packages it names) and weston (its weston.ini).
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/wallpaper_posix.h"
#include "platform/bounded_file_posix.h"
#include "settings/folder.h"
#include "settings/settings.h"
#include "settings/xfconf_posix.h"

namespace qv {
namespace {

constexpr size_t kMostSettingsFileBytes = 4u << 20;  // desktop settings files take kilobytes

// The string properties of an xfconf channel file, by their full property path ("/backdrop/screen0/...").
std::vector<std::pair<std::string, std::string>> XfconfStrings(const std::string& xml) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const XfconfProperty& p : XfconfProperties(xml)) {
        if (p.type == "string") found.emplace_back(p.path, p.value);
    }
    return found;
}

bool EndsWithFolded(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// The picture of a Plasma wallpaper package nearest in size ("1920x1080.png") to width x height.
bool PackagePicture(const std::string& folder, int width, int height, std::string* path) {
    const std::string images = folder + (folder.back() == '/' ? "" : "/") + "contents/images";
    DIR* dir = opendir(images.c_str());
    if (!dir) return false;
    long long best = -1;
    while (const dirent* entry = readdir(dir)) {
        int w = 0, h = 0;
        char rest[16] = {};
        if (std::sscanf(entry->d_name, "%5dx%5d%15s", &w, &h, rest) != 3 || !HasPictureName(entry->d_name)) continue;
        const long long distance = std::llabs(static_cast<long long>(w) * h - static_cast<long long>(width) * height);
        if (best < 0 || distance < best) {
            best = distance;
            *path = images + "/" + entry->d_name;
        }
    }
    closedir(dir);
    return best >= 0;
}

// A settings value naming a picture as a local file URI or an absolute path.
bool LocalPath(const std::string& value, std::string* path) {
    if (value.compare(0, 7, "file://") == 0) {
        char decoded[kPathCapacity];
        const std::string quoted = "'" + value + "'";
        if (!ParseDesktopPictureUri(quoted.c_str(), decoded)) return false;
        *path = decoded;
        return true;
    }
    if (value.empty() || value[0] != '/') return false;
    *path = value;
    return true;
}

}  // namespace

bool ReadSettingsFile(const std::string& path, std::string* text) {
    return ReadBoundedFile(path, kMostSettingsFileBytes, text) == FileRead::kRead;
}

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return home && home[0] == '/' ? std::string(home) + "/.config" : std::string();
}

// The picture kinds a picture folder is searched for, by the ending of the name, in any case.
bool HasPictureName(const std::string& path) {
    for (int i = 0; i < kPicturePatternCount; ++i) {
        if (EndsWithFolded(path, kPicturePatterns[i] + 1)) return true;  // "*.jpg" -> ".jpg"
    }
    return false;
}

bool XfceWallpaper(const std::string& channelXml, const MonitorPlace& place, std::string* path) {
    const auto strings = XfconfStrings(channelXml);
    const std::string workspace = "/workspace" + std::to_string(place.workspace) + "/last-image";
    auto find = [&](const std::string& monitorPart, const std::string& tail) {
        for (const auto& [key, value] : strings) {
            if (key.compare(0, 18, "/backdrop/screen0/") != 0 || !EndsWithFolded(key, "/last-image")) continue;
            if (!monitorPart.empty() && key.find("/" + monitorPart + "/") == std::string::npos) continue;
            if (!tail.empty() && key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail))
                continue;
            if (LocalPath(value, path)) return true;
        }
        return false;
    };
    for (const std::string& monitor : place.xfceNames) {
        if (find(monitor, workspace) || find(monitor, "")) return true;
    }
    return find("", workspace) || find("", "");
}

bool PlasmaWallpaper(const std::string& appletsrc, int screen, int width, int height, std::string* path) {
    // [Containments][N] groups carry lastScreen; [Containments][N][Wallpaper][org.kde.image][General] the Image.
    struct Containment {
        std::string id;
        int screen = -1;
        std::string image;
    };
    std::vector<Containment> containments;
    auto containment = [&](const std::string& id) -> Containment& {
        for (Containment& c : containments) {
            if (c.id == id) return c;
        }
        containments.push_back(Containment{id, -1, ""});
        return containments.back();
    };
    std::string group;
    size_t at = 0;
    while (at < appletsrc.size()) {
        size_t end = appletsrc.find('\n', at);
        if (end == std::string::npos) end = appletsrc.size();
        std::string line = appletsrc.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            group = line;
            continue;
        }
        if (group.compare(0, 14, "[Containments]") != 0) continue;
        const size_t idEnd = group.find(']', 15);
        if (group.size() < 16 || group[14] != '[' || idEnd == std::string::npos) continue;
        const std::string id = group.substr(15, idEnd - 15);
        const std::string inner = group.substr(idEnd + 1);
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (inner.empty() && key == "lastScreen") {
            char* stop = nullptr;
            const long s = std::strtol(value.c_str(), &stop, 10);
            if (*stop == '\0' && s >= 0 && s < 1024) containment(id).screen = static_cast<int>(s);
        } else if (inner == "[Wallpaper][org.kde.image][General]" && key == "Image") {
            containment(id).image = value;
        }
    }
    for (const bool anyScreen : {false, true}) {
        for (const Containment& c : containments) {
            if (c.image.empty() || (!anyScreen && c.screen != screen)) continue;
            std::string local;
            if (!LocalPath(c.image, &local)) continue;
            struct stat info {};
            if (stat(local.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                if (PackagePicture(local, width, height, path)) return true;
                continue;
            }
            *path = local;
            return true;
        }
    }
    return false;
}

std::string WestonConfigPath() {
    const char* named = std::getenv("WESTON_CONFIG_FILE");
    const std::string name = named && *named ? named : "weston.ini";
    if (name[0] == '/') return name;
    std::vector<std::string> places;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        places.push_back(std::string(config) + "/" + name);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        places.push_back(std::string(home) + "/.config/" + name);
    }
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) places.push_back(list.substr(at, end - at) + "/weston/" + name);
        at = end + 1;
    }
    for (const std::string& path : places) {
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return "";
}

bool WestonWallpaper(const std::string& ini, std::string* path) {
    // weston reads lines of at most 511 bytes; a longer one is not a line it would take as written.
    constexpr size_t kMostLineBytes = 511;
    int shellSections = 0;  // [shell] sections so far: only the first one counts
    bool inSection = false;
    bool inFirstShell = false;
    bool found = false;  // the first background-image entry is the one weston takes, even an empty one
    std::string image;
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        const bool newline = end != std::string::npos;
        if (!newline) end = ini.size();
        const std::string line = ini.substr(at, end - at);
        at = end + 1;
        if (line.size() + (newline ? 1 : 0) > kMostLineBytes) return false;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The name runs to the first ']', which must end the line.
            const size_t close = line.find(']');
            if (close == std::string::npos || close + 1 != line.size() || !newline) return false;
            inSection = true;
            inFirstShell = line.compare(1, close - 1, "shell") == 0 && ++shellSections == 1;
            continue;
        }
        // Any other line is KEY=VALUE inside a section, or the whole file is refused, as weston refuses it.
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || !inSection) return false;
        if (!inFirstShell || found || line.compare(0, equals, "background-image") != 0) continue;
        size_t begin = equals + 1, stop = line.size();
        while (begin < stop && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
        while (stop > begin && std::isspace(static_cast<unsigned char>(line[stop - 1]))) --stop;
        image = line.substr(begin, stop - begin);
        found = true;
    }
    // weston's shell opens a relative path from wherever it was started, which we cannot know.
    if (image.empty() || image[0] != '/') return false;
    *path = image;
    return true;
}

}  // namespace qv
