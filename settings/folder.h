#pragma once
#include <cstdint>

// Wildcard folder search and the process's current folder, as the system's file search sees them
// (case-insensitive, files and folders alike).

namespace qv {

extern const char kFolderSeparator;  // '\\' on Windows, '/' elsewhere

// The picture kinds a picture folder is searched for, in the order they are counted and drawn from: the kinds the
// platform's decoders read, so each platform's folder file names them ("*.jpg", "*.gif", "*.bmp", and on Windows,
// whose image codecs read PNG, "*.png" after them).
constexpr int kMaxPicturePatterns = 4;
extern const int kPicturePatternCount;  // at most kMaxPicturePatterns
extern const char* const kPicturePatterns[kMaxPicturePatterns];

// Number of entries a wildcard search of folder + pattern enumerates; 0 when it finds nothing, fails, or the
// joined path would not fit in 259 characters. folder ends in kFolderSeparator (an empty folder is the current
// one); pattern may hold the wildcards '*' and '?'.
int32_t CountFolderMatches(const char* folder, const char* pattern);

// Name (without folder) of entry n (0-based, in search order) matching pattern; false if there is none,
// n included when it is negative or not below the count.
bool FindNthMatch(const char* folder, const char* pattern, int32_t n, char* name /* 260 bytes */);

bool SetCurrentFolder(const char* path);
// The current folder without a trailing separator (a root keeps the one it is named with); false if it does
// not fit in 260 bytes.
bool GetCurrentFolder(char* buffer /* 260 bytes */);

// The search both of the above share, one per platform. Hands the name (without folder, terminated) of every
// entry that the system's wildcard search of folder + pattern returns to visit, in the search's own order, until
// visit answers false or the search ends; the same unchanged folder is enumerated in the same order every time.
// Answers false when the search could not start (no such folder, or it cannot be read). The caller has checked
// that folder + pattern fits in 259 characters.
using FolderMatchVisitor = bool (*)(const char* name, void* context);
bool VisitFolderMatches(const char* folder, const char* pattern, FolderMatchVisitor visit, void* context);

}  // namespace qv
