#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/folder.h"
#include "settings/settings.h"

namespace qv {

const char kFolderSeparator = '/';
const char kDefaultBGPath[] = "/usr/share/backgrounds/";
const int kPicturePatternCount = 6;
const char* const kPicturePatterns[kMaxPicturePatterns] = {"*.jpg", "*.gif", "*.bmp", "*.jpeg", "*.png", "*.webp"};

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The wildcards of the Windows file search: '*' any run of characters, '?' exactly one, letters compared without
// case, every other character (brackets and backslashes too) standing for itself.
bool WildcardMatches(const char* pattern, const char* name) {
    const char* starPattern = nullptr;  // just after the last '*' seen
    const char* starName = nullptr;     // where the text that '*' swallows ends so far
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern != '\0' && (*pattern == '?' || FoldCase(*pattern) == FoldCase(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

bool VisitFolderMatches(const char* folder, const char* pattern, FolderMatchVisitor visit, void* context) {
    DIR* dir = opendir(folder[0] != '\0' ? folder : ".");
    if (dir == nullptr) return false;
    // readdir hands out the entries in the file system's own order, which stays the same while the folder is
    // unchanged, so a count and a later walk to entry n agree.
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!WildcardMatches(pattern, name)) continue;
        if (!visit(name, context)) break;
    }
    closedir(dir);
    return true;
}

bool CanEnterFolder(const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode) && access(path, X_OK) == 0;
}

bool GetCurrentFolder(char* buffer) {
    if (buffer == nullptr) return false;
    return getcwd(buffer, kPathCapacity) != nullptr;
}

}  // namespace qv

namespace qv {

bool VisitSubfolders(const char* folder, FolderMatchVisitor visit, void* context) {
    DIR* dir = opendir(folder[0] != '\0' ? folder : ".");
    if (dir == nullptr) return false;
    const int descriptor = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Not following links keeps the walk inside the folder and out of loops.
        struct stat status;
        if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (!visit(name, context)) break;
    }
    closedir(dir);
    return true;
}

}  // namespace qv
