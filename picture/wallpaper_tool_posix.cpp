// The wallpaper as the desktops that keep it in their settings database tell it (GNOME, MATE, Cinnamon): their
// settings tool is run and its printed value read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "picture/wallpaper_posix.h"
#include "settings/settings.h"

extern char** environ;

namespace qv {
namespace {

constexpr size_t kUriCapacity = 2048;  // a setting longer than this is not a path we could use

constexpr int kSettingsToolMilliseconds = 2000;  // for all its answers: gsettings gives each in a few milliseconds
constexpr size_t kSettingsToolOutput = 2048;       // a setting longer than this is not a path we could use

long long MillisecondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

long long SettingsToolDeadline() { return MillisecondsNow() + kSettingsToolMilliseconds; }

// The tool prints a quoted text such as 'file:///home/me/Pictures/Lake%20view.jpg'. Only a local file URI that
// decodes to a path of at most 259 characters is taken.
bool ParseDesktopPictureUri(const char* output, char* path) {
    if (!output || !path) return false;
    size_t length = std::strlen(output);
    while (length > 0 && (output[length - 1] == '\n' || output[length - 1] == '\r' || output[length - 1] == ' '))
        --length;
    if (length < 2 || output[0] != '\'' || output[length - 1] != '\'') return false;
    // The text between the quotes, with the tool's backslash escapes undone.
    char uri[kUriCapacity];
    size_t u = 0;
    for (size_t i = 1; i + 1 < length; ++i) {
        char c = output[i];
        if (c == '\\') {
            if (i + 2 >= length) return false;
            c = output[++i];
        } else if (c == '\'') {
            return false;
        }
        if (u + 1 >= sizeof uri) return false;
        uri[u++] = c;
    }
    uri[u] = '\0';
    // A path as it is (MATE keeps its picture so).
    if (uri[0] == '/') {
        if (u >= static_cast<size_t>(kPathCapacity)) return false;
        std::memcpy(path, uri, u + 1);
        return true;
    }
    const char kScheme[] = "file://";
    if (std::strncmp(uri, kScheme, sizeof kScheme - 1) != 0) return false;
    const char* from = uri + sizeof kScheme - 1;
    if (*from != '/') return false;  // a file on another host
    size_t p = 0;
    while (*from != '\0') {
        char c = *from++;
        if (c == '%') {
            const int high = HexValue(from[0]);
            const int low = high < 0 ? -1 : HexValue(from[1]);
            if (low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            from += 2;
            if (c == '\0') return false;
        }
        if (p + 1 >= static_cast<size_t>(kPathCapacity)) return false;
        path[p++] = c;
    }
    path[p] = '\0';
    return true;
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

}  // namespace qv
