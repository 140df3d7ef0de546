#include <windows.h>

#include <cstring>

#include "settings/folder.h"
#include "settings/settings.h"

namespace qv {

const char kFolderSeparator = '\\';
const int kPicturePatternCount = 4;
const char* const kPicturePatterns[kMaxPicturePatterns] = {"*.jpg", "*.gif", "*.bmp", "*.png", nullptr, nullptr};
const char kDefaultBGPath[] = "C:\\WINDOWS\\Web\\Wallpaper\\";

bool VisitFolderMatches(const char* folder, const char* pattern, FolderMatchVisitor visit, void* context) {
    char searchPath[kPathCapacity];
    const size_t folderLength = std::strlen(folder);
    const size_t patternLength = std::strlen(pattern);
    if (folderLength + patternLength >= sizeof(searchPath)) return false;
    std::memcpy(searchPath, folder, folderLength);
    std::memcpy(searchPath + folderLength, pattern, patternLength + 1);

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(searchPath, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder that is there but holds nothing that matches is a search that found nothing, not a failure.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if (!visit(entry.cFileName, context)) break;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return true;
}

// Within the length the system takes for a current folder: MAX_PATH with the terminator, a closing backslash
// included (added when missing).
bool CanEnterFolder(const char* path) {
    if (path == nullptr) return false;
    const size_t length = std::strlen(path);
    if (length == 0 || length + (path[length - 1] == '\\' ? 1 : 2) > MAX_PATH) return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetCurrentFolder(char* buffer) {
    if (buffer == nullptr) return false;
    // The answer counts the terminator only when the buffer was too small.
    const DWORD length = GetCurrentDirectoryA(kPathCapacity, buffer);
    return length > 0 && length < static_cast<DWORD>(kPathCapacity);
}

}  // namespace qv

namespace qv {

bool VisitSubfolders(const char* folder, FolderMatchVisitor visit, void* context) {
    char searchPath[kPathCapacity];
    const size_t folderLength = std::strlen(folder);
    if (folderLength + 1 >= sizeof(searchPath)) return false;
    std::memcpy(searchPath, folder, folderLength);
    std::memcpy(searchPath + folderLength, "*", 2);

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(searchPath, &entry);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const char* name = entry.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Junctions and folder links are reparse points: not entering them keeps the walk inside the folder and
        // out of loops.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (!visit(name, context)) break;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return true;
}

}  // namespace qv
