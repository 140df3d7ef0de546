// Committing the hive: the file replaced in one rename, an unreadable one kept aside.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "settings/hive_posix.h"


namespace qv {
namespace hive {

void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Moves an unreadable hive to registry.reg.unreadable-N, never over an earlier one: the name is claimed with an
// exclusive create first, and the rename then replaces only that empty claim.
bool KeepUnreadableAside(const std::string& path) {
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        const std::string aside = path + kAsideSuffix + std::to_string(number);
        const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        close(fd);
        if (rename(path.c_str(), aside.c_str()) == 0) return true;
        const bool gone = (errno == ENOENT);
        unlink(aside.c_str());
        return gone;
    }
    return false;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Where a save may write: the hive's own path when a regular file or nothing is there, or, when the hive is a link
// (to a file kept in a folder of dotfiles, say), the regular file the link names, so that the link stays a link.
// Anything else - a pipe, a device, a folder, a link to one of those or a link that names nothing - is not ours to
// set aside or replace: renaming it would move someone's pipe or, for root, a device node. The save is refused and
// everything is left as it was.
bool FindSavePath(const std::string& hivePath, std::string* savePath) {
    struct stat info;
    if (lstat(hivePath.c_str(), &info) != 0) {
        *savePath = hivePath;
        return errno == ENOENT;
    }
    if (S_ISREG(info.st_mode)) {
        *savePath = hivePath;
        return true;
    }
    if (!S_ISLNK(info.st_mode)) return false;
    char* resolved = realpath(hivePath.c_str(), nullptr);
    if (resolved == nullptr) return false;
    *savePath = resolved;
    std::free(resolved);
    return IsRegularFile(*savePath);
}

// Writes the hive beside the old file and renames it over it, so that at every moment the file is either the
// old one or the new one, complete.
bool CommitHive(const SettingsKeyState& key) {
    const std::string& target = key.savePath;
    const std::string folder = target.substr(0, target.rfind('/'));
    // What is set aside must still be the regular file the key was created over.
    if (key.keepAside && (!IsRegularFile(target) || !KeepUnreadableAside(target))) return false;

    std::string bytes;
    for (const HiveLine& line : key.hive.lines) bytes += Raw(key.hive, line);

    std::string temporary = target + ".new-XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) return false;
    struct stat old;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace hive
}  // namespace qv
