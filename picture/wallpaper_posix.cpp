#include "picture/wallpaper_posix.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/decode_posix.h"
#include "picture/display_x11.h"
#include "platform/text_file_posix.h"
#include "settings/settings.h"

extern char** environ;

namespace qv {
namespace {

constexpr int kSettingsToolMilliseconds = 2000;  // for all its answers: gsettings gives each in a few milliseconds
constexpr size_t kSettingsToolOutput = 2048;       // a setting longer than this is not a path we could use
constexpr size_t kMostSettingsFileBytes = 4u << 20; // desktop settings files take kilobytes

long long MillisecondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// --- The settings tool (GNOME, MATE, Cinnamon) ------------------------------------------------------------------

// Runs `gsettings get SCHEMA KEY` (found on PATH, no shell) and collects at most capacity - 1 bytes of its output
// before the deadline (milliseconds on the monotonic clock). False when it cannot run, fails or says too much.
// The tool reads the settings database files directly; the session bus is only needed to change them. Its
// address is set to one that cannot be reached, so that a session without a bus does not get one started for it
// (a bus daemon that would outlive us).
bool RunSettingsTool(const char* schema, const char* key, char* output, size_t capacity, long long deadline) {
    int fds[2];
    if (MillisecondsNow() >= deadline || pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.push_back(*e);
    }
    char noBus[] = "DBUS_SESSION_BUS_ADDRESS=disabled:";
    env.push_back(noBus);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char tool[] = "gsettings";
    char verb[] = "get";
    std::string schemaText = schema;
    std::string keyText = key;
    char* argv[] = {tool, verb, &schemaText[0], &keyText[0], nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, tool, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    size_t used = 0;
    bool complete = false;
    for (;;) {
        const long long left = deadline - MillisecondsNow();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (used + 1 >= capacity) break;
        const ssize_t n = read(fds[0], output + used, capacity - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
            complete = true;
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fds[0]);
    output[used] = '\0';
    // The tool closes its output as it exits; give it what is left of the time to be gone, then end it.
    int status = 0;
    pid_t waited = 0;
    for (;;) {
        waited = waitpid(child, &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited != 0 || MillisecondsNow() >= deadline) break;
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    if (waited == 0) {
        kill(child, SIGKILL);
        complete = false;
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    // A host that ignores SIGCHLD has the child reaped for it; its output is all we have then.
    const bool succeeded = waited == child ? (WIFEXITED(status) && WEXITSTATUS(status) == 0) : true;
    return complete && succeeded;
}

bool SettingsToolPath(const char* schema, const char* key, long long deadline, std::string* path) {
    char output[kSettingsToolOutput];
    char found[kPathCapacity];
    if (!RunSettingsTool(schema, key, output, sizeof output, deadline) || !ParseDesktopPictureUri(output, found)) {
        return false;
    }
    *path = found;
    return true;
}

bool GnomeWallpaper(long long deadline, std::string* path) {
    char scheme[kSettingsToolOutput];
    const bool dark =
        RunSettingsTool("org.gnome.desktop.interface", "color-scheme", scheme, sizeof scheme, deadline) &&
        std::strncmp(scheme, "'prefer-dark'", 13) == 0;
    return (dark && SettingsToolPath("org.gnome.desktop.background", "picture-uri-dark", deadline, path)) ||
           SettingsToolPath("org.gnome.desktop.background", "picture-uri", deadline, path);
}

// --- Settings files (Xfce, Plasma) -------------------------------------------------------------------------------

bool ReadSettingsFile(const std::string& path, std::string* text) {
    return ReadTextFile(path, kMostSettingsFileBytes, text) == TextFileRead::kRead;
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

// The value of name="..." in an XML start tag, with the five predefined entities and character references undone.
bool XmlAttribute(const std::string& tag, const char* name, std::string* value) {
    const std::string wanted = std::string(" ") + name + "=";
    size_t at = 0;
    for (;;) {
        at = tag.find(wanted, at);
        if (at == std::string::npos) return false;
        at += wanted.size();
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) break;
    }
    const char quote = tag[at];
    const size_t end = tag.find(quote, at + 1);
    if (end == std::string::npos) return false;
    value->clear();
    for (size_t i = at + 1; i < end; ++i) {
        if (tag[i] != '&') {
            value->push_back(tag[i]);
            continue;
        }
        const size_t semi = tag.find(';', i);
        if (semi == std::string::npos || semi > end) return false;
        const std::string entity = tag.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            char c;
        } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& e : kEntities) {
            if (entity == e.name) {
                value->push_back(e.c);
                known = true;
            }
        }
        if (!known && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            char* stop = nullptr;
            const unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
            if (*stop != '\0' || code == 0 || code > 0x7F) return false;  // paths we use are ASCII-escaped only
            value->push_back(static_cast<char>(code));
            known = true;
        }
        if (!known) return false;
        i = semi;
    }
    return true;
}

// The string properties of an xfconf channel file, by their full property path ("/backdrop/screen0/...").
std::vector<std::pair<std::string, std::string>> XfconfStrings(const std::string& xml) {
    std::vector<std::pair<std::string, std::string>> found;
    std::vector<std::string> open;  // the names of the enclosing properties
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = xml.substr(at, end - at + 1);
        at = end + 1;
        if (tag.compare(0, 10, "</property") == 0) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (tag.compare(0, 10, "<property ") != 0 || open.size() > 64) continue;
        std::string name;
        if (!XmlAttribute(tag, "name", &name)) name.clear();
        std::string path;
        for (const std::string& n : open) path += "/" + n;
        path += "/" + name;
        std::string type, value;
        if (XmlAttribute(tag, "type", &type) && type == "string" && XmlAttribute(tag, "value", &value)) {
            found.emplace_back(path, value);
        }
        if (tag.size() < 2 || tag[tag.size() - 2] != '/') open.push_back(name);
    }
    return found;
}

bool EndsWithFolded(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

bool HasPictureName(const std::string& path) {
    static const char* const kNames[] = {".jpg", ".jpeg", ".gif", ".bmp", ".png", ".webp"};
    for (const char* name : kNames) {
        if (EndsWithFolded(path, name)) return true;
    }
    return false;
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

bool IsPictureFile(const std::string& path) {
    struct stat info {};
    return path.size() < static_cast<size_t>(kPathCapacity) && HasPictureName(path) &&
           stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void DesktopOrder(const char* currentDesktop, Desktop order[kDesktopCount]) {
    static const struct {
        const char* name;
        Desktop desktop;
    } kNames[] = {{"GNOME", Desktop::kGnome},       {"MATE", Desktop::kMate}, {"X-Cinnamon", Desktop::kCinnamon},
                  {"Cinnamon", Desktop::kCinnamon}, {"XFCE", Desktop::kXfce}, {"KDE", Desktop::kPlasma}};
    bool taken[kDesktopCount] = {};
    int n = 0;
    const std::string list = currentDesktop ? currentDesktop : "";
    size_t at = 0;
    while (at <= list.size() && n < kDesktopCount) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(at, end - at);
        for (const auto& k : kNames) {
            const int d = static_cast<int>(k.desktop);
            if (strcasecmp(name.c_str(), k.name) == 0 && !taken[d]) {
                taken[d] = true;
                order[n++] = k.desktop;
            }
        }
        at = end + 1;
    }
    for (int d = 0; d < kDesktopCount; ++d) {
        if (!taken[d]) order[n++] = static_cast<Desktop>(d);
    }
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

bool FindDesktopWallpaper(std::string* path) {
    Desktop order[kDesktopCount];
    DesktopOrder(std::getenv("XDG_CURRENT_DESKTOP"), order);
    int width = 0, height = 0;
    const MonitorPlace place = CurrentMonitor(&width, &height);
    const std::string config = ConfigFolder();
    const long long deadline = MillisecondsNow() + kSettingsToolMilliseconds;
    for (const Desktop desktop : order) {
        std::string found;
        std::string text;
        switch (desktop) {
            case Desktop::kGnome:
                if (!GnomeWallpaper(deadline, &found)) continue;
                break;
            case Desktop::kMate:
                if (!SettingsToolPath("org.mate.background", "picture-filename", deadline, &found)) continue;
                break;
            case Desktop::kCinnamon:
                if (!SettingsToolPath("org.cinnamon.desktop.background", "picture-uri", deadline, &found)) continue;
                break;
            case Desktop::kXfce:
                if (config.empty() ||
                    !ReadSettingsFile(config + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml", &text) ||
                    !XfceWallpaper(text, place, &found))
                    continue;
                break;
            case Desktop::kPlasma:
                if (config.empty() || !ReadSettingsFile(config + "/plasma-org.kde.plasma.desktop-appletsrc", &text) ||
                    !PlasmaWallpaper(text, place.plasmaScreen, width, height, &found))
                    continue;
                break;
        }
        // A setting that names anything but a picture file we can show counts as none: the next desktop's, or
        // the picture folder, is better than an empty floor.
        if (IsPictureFile(found)) {
            *path = found;
            return true;
        }
    }
    return false;
}

}  // namespace qv
