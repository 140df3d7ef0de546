/*
 * Gives one run its own settings by pointing the process's XDG_CONFIG_HOME at a temporary folder.
 * PrepareRunSettings finds the user's configuration, makes the folder, copies the stored file,
 * switches the variable over, and only then writes the given options through the settings calls.
 * RunSettings::folder records what has to be deleted, so a failure after the folder exists is
 * cleaned up through RemoveRunSettings as well.
 */
#include "player/run_settings_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/registry.h"
#include "settings/settings.h"

namespace {

constexpr size_t kMostHiveBytes = 4u << 20;  // the settings reader takes no larger file either

// The configuration folder as the settings reader finds it: $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    // The password database stands in when HOME is unset or relative.
    if (!home || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    // An empty result tells PrepareRunSettings there is no user folder, so it copies and links
    // nothing.
    return (home && home[0] == '/') ? std::string(home) + "/.config" : std::string();
}

// The user's file as it is, or nothing when there is none we can read (a fresh file is made then).
std::string ReadUserHive(const std::string& path) {
    std::string bytes;
    // O_NONBLOCK keeps a FIFO at this path from hanging the open; the fstat on the open descriptor
    // then lets only a regular file be read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char chunk[16384];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            // Tested before the append, so the buffer never grows past 4194305 bytes, one more
            // than kMostHiveBytes.
            if (got <= 0 || bytes.size() + static_cast<size_t>(got) > kMostHiveBytes + 1) break;
            bytes.append(chunk, static_cast<size_t>(got));
        }
    }
    close(fd);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    // close comes first in the test so that the descriptor is released even after a short write;
    // its own error counts as a failure too.
    return close(fd) == 0 && done == bytes.size();
}

// Empties and removes a folder we made; links are removed, never followed.
void RemoveTree(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            const std::string path = folder + "/" + entry->d_name;
            struct stat info {};
            // lstat sees the dconf link as a link. With stat it would look like a folder, and the
            // recursion would delete the user's own files behind it.
            if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                RemoveTree(path);
            } else {
                unlink(path.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

}  // namespace

bool PrepareRunSettings(const HostOptions& o, RunSettings* run) {
    if (!o.AnySetting()) return true;
    // Has to be worked out before the setenv below, which changes the variable this looks at.
    const std::string userConfig = UserConfigFolder();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quorvain-run-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(&pattern[0])) {
        std::fprintf(stderr, "quorvain: cannot make a folder for this run's settings: %s\n", std::strerror(errno));
        return false;
    }
    run->folder = pattern;
    const std::string hiveFolder = run->folder + "/quorvain";
    const std::string hive = hiveFolder + "/registry.reg";
    const std::string stored = userConfig.empty() ? std::string() : ReadUserHive(userConfig + "/quorvain/registry.reg");
    bool ok = mkdir(hiveFolder.c_str(), 0700) == 0 && (stored.empty() || WriteFile(hive, stored));
    // The desktop's own settings (read for the wallpaper) stay the user's.
    if (ok && !userConfig.empty()) symlink((userConfig + "/dconf").c_str(), (run->folder + "/dconf").c_str());
    ok = ok && setenv("XDG_CONFIG_HOME", run->folder.c_str(), 1) == 0;
    if (ok && qv::CreateSettingsKey(qv::kRegistryName)) {
        // Only the options given are written; the others keep whatever the copied file holds.
        if (o.rabbits.given) qv::WriteSettingDword("NumRabbits", static_cast<uint32_t>(o.rabbits.value));
        if (o.rabbitSize.given) qv::WriteSettingDword("RabbitSize", static_cast<uint32_t>(o.rabbitSize.value));
        if (o.footprints.given) qv::WriteSettingDword("NumFootprints", static_cast<uint32_t>(o.footprints.value));
        if (o.background.given) qv::WriteSettingDword("BGType", static_cast<uint32_t>(o.background.value));
        if (o.folderGiven) qv::WriteSettingString("BGPath", o.folder.c_str());
        qv::CloseSettingsKey();
    } else {
        ok = false;
    }
    struct stat written {};
    if (!ok || stat(hive.c_str(), &written) != 0) {
        // The message comes before the clean-up because RemoveRunSettings clears run->folder.
        std::fprintf(stderr, "quorvain: cannot write this run's settings in %s\n", run->folder.c_str());
        RemoveRunSettings(run);
        return false;
    }
    return true;
}

void RemoveRunSettings(RunSettings* run) {
    if (run->folder.empty()) return;
    RemoveTree(run->folder);
    run->folder.clear();
}
